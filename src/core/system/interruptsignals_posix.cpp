/*
 * Turns SIGINT, SIGTERM and SIGHUP into deliver() calls on the event loop through a non-blocking
 * pipe. The handler writes the signal's number, and a QSocketNotifier on the read end delivers it.
 * The pipe and notifier are file-level state shared by the handler and the object.
 */
#include "core/system/interruptsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler only writes the signal's number into a pipe; the event loop reads it.
int g_pipe[2] = {-1, -1};
QSocketNotifier *g_notifier = nullptr;
constexpr int Handled[] = {SIGINT, SIGTERM, SIGHUP};

// Only write() is called here, as it may run inside a signal handler.
extern "C" void onSignal(int signalNumber) {
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

QString signalName(int signalNumber) {
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QString::number(signalNumber);
    }
}

} // namespace

InterruptSignals::InterruptSignals(QObject *parent)
    : QObject(parent) {
    // Without a pipe no handler is installed, and the signals keep their default effect.
    if (::pipe(g_pipe) != 0)
        return;
    // Non-blocking ends: a full pipe drops the byte instead of stalling the handler, and the read
    // loop stops once the pipe is empty.
    for (const int fd : g_pipe)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(g_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // Several signals that arrived before one activation are each delivered in order.
        while (::read(g_pipe[0], &byte, 1) == 1)
            deliver(signalName(byte));
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : Handled)
        ::sigaction(signalNumber, &action, nullptr);
}

InterruptSignals::~InterruptSignals() {
    // The default actions return before the pipe closes, so the handler never writes to a closed
    // descriptor.
    for (const int signalNumber : Handled)
        std::signal(signalNumber, SIG_DFL);
    delete g_notifier;
    g_notifier = nullptr;
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
