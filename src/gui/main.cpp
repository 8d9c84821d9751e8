#include "core/device/deviceconversation.h"
#include "core/device/programend.h"
#include "core/history/historyrecorder.h"
#include "core/history/historystore.h"
#include "core/link/allgem.h"
#include "core/link/localportio.h"
#include "core/link/networkportio.h"
#include "core/link/portnames.h"
#include "core/link/ucom.h"
#include "core/setup/currentsetup.h"
#include "core/setup/setuptransfer.h"
#include "core/system/instancecheck.h"
#include "core/system/interruptsignals.h"
#include "gui/diag/ustatus.h"
#include "gui/main/fmain1.h"
#include "gui/main/germantexts.h"
#include "gui/main/sessionend.h"
#include "gui/main/startup.h"
#include "gui/setup/setupactions.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

void tell(const QString &text) {
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char *argv[]) {
    useGermanDates();
    QApplication app(argc, argv);
    loadGermanTexts(app);
    QApplication::setApplicationName(QStringLiteral("vtk290"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/vtk290.svg")));

    ComLink link(MakeLocalPortIo(), std::make_unique<NetworkPortIo>());
    link.setPortLocations(PortNames::locations());
    DeviceConversation conversation(link);
    CurrentSetup setup;
    SetupTransfer transfer(conversation, setup);
    // The device history; one that cannot be written is said, without holding up the device
    // work. It is opened once the window has been drawn, after the other windows are made.
    HistoryStore history;
    HistoryRecorder recorder(conversation, transfer, history);
    // The main window first, the others once it shows.
    WindowSet windows;
    createMainWindow(conversation, setup, transfer, windows, [&history, &recorder](WindowSet &made) {
        QTimer::singleShot(0, &recorder, &HistoryRecorder::start);
        made.fstatus->setHistory(&history);
        QObject::connect(made.fstatus, &Tfstatus::reportSaved, &recorder,
                         [&recorder](const QString &path, const QString &result) {
                             // A result is chosen for the signed service record only.
                             recorder.recordReport(path,
                                                   result.isEmpty() ? QStringLiteral("report")
                                                                    : QStringLiteral("record"),
                                                   result);
                         });
    });
    const auto show = [&windows](QMessageBox::Icon icon, const QString &text) {
        auto *box = new QMessageBox(icon, ApplicationTitle(), text, QMessageBox::Ok, windows.form1);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    QObject::connect(&recorder, &HistoryRecorder::problemFound, windows.form1,
                     [&show](const QString &problem) { show(QMessageBox::Warning, problem); });
    QObject::connect(&recorder, &HistoryRecorder::backupsTakenIn, windows.form1,
                     [&show](const QString &said) { show(QMessageBox::Information, said); });
    windows.form1->setHistory(&history);
    QObject::connect(&recorder, &HistoryRecorder::opened, windows.form1,
                     [&windows, &history] { windows.form1->setHistory(&history); });
    // The second-copy question, asked by the main window once it is up.
    InstanceCheck instanceCheck;
    windows.form1->setInstanceCheck(&instanceCheck);
    InterruptSignals interruptions;
    QObject::connect(&interruptions, &InterruptSignals::interrupted, windows.form1,
                     &Tform1::interrupt);
    WatchSessionEnd(*windows.form1);
    windows.form1->show();
    int result = QApplication::exec();
    if (const QString unsaved = recorder.finish(HistoryRecorder::WindowEndWaitMs);
        !unsaved.isEmpty())
        tell(unsaved);
    // After an interruption: the state the device was left in, and the shell's exit code.
    const ProgramEnd &end = windows.form1->programEnd();
    if (end.wasInterrupted()) {
        result = ProgramEnd::InterruptedExitCode;
        tell(end.endText([&windows] {
            windows.complete();
            return windows.setupActions->cutOffText();
        }));
    }
    delete windows.form1;
    return result;
}
