#include "core/system/interruptsignals.h"

#include <QMetaObject>

#include <atomic>

#include <windows.h>

// Windows: the console's control events. Ctrl+C and Ctrl+Break come as SIGINT does; closing the
// console window, a logoff and a shutdown as SIGHUP and SIGTERM do. The system calls the handler
// on a thread of its own; the event loop is told, and the program's end takes the same path as
// on the other systems.
namespace {

InterruptSignals *g_receiver = nullptr;
// A close, logoff or shutdown is being held in the handler until the program has ended.
std::atomic<bool> g_heldEnd{false};

QString eventName(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
        return QStringLiteral("Strg+C");
    case CTRL_BREAK_EVENT:
        return QStringLiteral("Strg+Pause");
    case CTRL_CLOSE_EVENT:
        return QStringLiteral("Konsolenfenster geschlossen");
    case CTRL_LOGOFF_EVENT:
        return QStringLiteral("Abmeldung");
    case CTRL_SHUTDOWN_EVENT:
        return QStringLiteral("Herunterfahren");
    default:
        return QStringLiteral("Konsolenereignis %1").arg(event);
    }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    InterruptSignals *receiver = g_receiver;
    if (!receiver)
        return FALSE;
    QMetaObject::invokeMethod(
        receiver, [receiver, event] { receiver->deliver(eventName(event)); },
        Qt::QueuedConnection);
    // Ctrl+C and Ctrl+Break are handled once told. After the other events the system ends the
    // process as soon as the handler returns: the handler waits here, so that the program stops
    // at its safe point and ends by itself (the system allows it a few seconds).
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    g_heldEnd = true;
    Sleep(INFINITE);
    return TRUE;
}

} // namespace

InterruptSignals::InterruptSignals(QObject *parent)
    : QObject(parent) {
    g_receiver = this;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

InterruptSignals::~InterruptSignals() {
    // The system calls the handlers under the lock that SetConsoleCtrlHandler takes: while the
    // handler holds an end back, removing it would wait for that lock forever, and the program
    // would never end. The process ends right after, handler and all.
    if (!g_heldEnd)
        SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_receiver = nullptr;
}
