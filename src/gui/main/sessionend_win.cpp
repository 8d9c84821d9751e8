#include "gui/main/sessionend.h"

#include "core/device/programend.h"
#include "gui/main/fmain1.h"

#include <QGuiApplication>
#include <QSessionManager>

#include <windows.h>

// Windows asks every program whether the session may end (WM_QUERYENDSESSION, which Qt hands
// on as commitDataRequest) and ends the process soon after a yes. The window is closed as
// "Beenden" closes it; while it waits for the device, the answer is no, with the reason the
// status bar gives, and the program ends by itself once the device is left in a safe state.
void WatchSessionEnd(Tform1 &form) {
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager &manager) {
                         if (!form.isVisible())
                             return;
                         form.close();
                         if (!form.isVisible())
                             return;
                         manager.cancel();
                         QString reason = form.programEnd().waitingText();
                         if (reason.isEmpty())
                             reason = QStringLiteral("vtk290 beendet die Arbeit mit dem Gerät …");
                         ShutdownBlockReasonCreate(reinterpret_cast<HWND>(form.winId()),
                                                   reinterpret_cast<const wchar_t *>(reason.utf16()));
                     });
}
