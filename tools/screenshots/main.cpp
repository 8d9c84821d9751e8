// Usage: screenshots OUTPUT_DIR [schnittstellen | historie] — connects the real windows to
// simulated devices and saves PNGs; with "schnittstellen" or "historie" only that picture.
#include "core/history/historystore.h"
#include "core/link/networkportio.h"
#include "core/link/portnames.h"
#include "core/link/qtserialportio.h"
#include "core/link/ucom.h"
#include "gui/diag/servicerecorddialog.h"
#include "gui/diag/ulive.h"
#include "gui/diag/ulogfile.h"
#include "gui/diag/usimul.h"
#include "gui/diag/ustatus.h"
#include "gui/help/uinfo.h"
#include "gui/history/uhistory.h"
#include "gui/main/fmain1.h"
#include "gui/main/germantexts.h"
#include "gui/main/startup.h"
#include "gui/main/umehr.h"
#include "gui/main/uports.h"
#include "gui/setup/ueinst.h"
#include "gui/setup/urelais.h"
#include "simulatorprocess.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTableWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Shows the window and waits 0.3 s through WaitSeconds before grabbing it, so the picture is taken
// after the window has had time to lay out and paint. One "saved" or "FAILED" line is printed per
// file, and the result feeds main's ok flag.
bool save(QWidget *window, const QString &path) {
    window->show();
    WaitSeconds(0.3);
    const bool saved = window->grab().save(path);
    std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
    return saved;
}

// Connects the main window to a simulated device of the given type.
bool connectTo(Tform1 *form, SimulatorProcess &device, const QString &type) {
    // The simulator gets its type as "--type X1" or "--type X2". If the process cannot start,
    // nothing is sent and the connection counts as failed.
    if (!device.start({QStringLiteral("--type"), type}))
        return false;
    // These control lines go out before the connect click, so the window reads the serial number
    // and both values at its first connection.
    for (const char *line : {"set fnr 1234", "set al1ma 8", "set al2ma 16"})
        device.control(QLatin1String(line));
    // VTK290_PORTS carries the simulator's port path, so the connect click below finds the
    // simulated device. savePorts clears it again for its own picture.
    qputenv("VTK290_PORTS", device.portPath().toLocal8Bit());
    // Success is judged only by isConnected after the click, not by any return value of the click.
    form->BitBtnVerbindenClick();
    return form->isConnected();
}

// Shows a modal dialog, saves its picture and closes it again.
void saveDialog(QDialog *dialog, const QString &path) {
    // The timer has to be armed before exec, because exec blocks in its own event loop. The timer
    // fires inside that loop after 300 ms, and its reject ends exec. With the dialog as context
    // object, the lambda is dropped if the dialog goes away first.
    QTimer::singleShot(300, dialog, [dialog, path] {
        save(dialog, path);
        dialog->reject();
    });
    dialog->exec();
}

// Shows a modal window that works on its own after showing, saves it once `ready` holds (or
// after `limitSeconds`) and closes it. The check never blocks: the window's work runs in waits
// of its own that a blocking check would hold up.
template <typename Ready>
void saveWhenReady(QDialog *dialog, const QString &path, double limitSeconds, Ready ready) {
    // poll and clock live on this stack frame and the lambda captures them by reference. This
    // holds only because exec does not return until the lambda has rejected the dialog.
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, dialog, [&] {
        // At least one second always passes first. With limitSeconds 30 and a check that holds at
        // 4.2 s, the picture comes at that tick; if it never holds, it comes at the first tick
        // after 30 s.
        if (clock.elapsed() < 1000 || (!ready() && clock.elapsed() < limitSeconds * 1000))
            return;
        // The timer is stopped before saving, so no later tick can save or reject a second time
        // while save waits.
        poll.stop();
        save(dialog, path);
        dialog->reject();
    });
    poll.start(200);
    dialog->exec();
}

// The service record's pages as pictures (pdftoppm from poppler-utils).
bool savePdfPages(const QString &pdf, const QDir &out, const QString &stem) {
    // findExecutable searches PATH. Without pdftoppm, false is returned and main counts the PDF
    // pictures as failed.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (tool.isEmpty())
        return false;
    QProcess process;
    // The page images are rendered at 60 dpi. pdftoppm appends a page number to the prefix
    // out/stem, which is why the printed name ends in "-*.png".
    process.start(tool, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), pdf,
                         out.filePath(stem)});
    // A run longer than 60 s and a nonzero exit code both count as failure.
    const bool saved = process.waitForFinished(60000) && process.exitCode() == 0;
    std::printf("%s %s-*.png\n", saved ? "saved" : "FAILED", qPrintable(out.filePath(stem)));
    return saved;
}

// These entries serve twice: they fill the entries dialog's picture, and the record form chooser
// returns them so the PDF pages show the same entries.
const ServiceRecordForm ExampleEntries{QStringLiteral("Stadtwerke Nord"),
                                       QStringLiteral("Pumpwerk 3 / Druckmessung PT-12"),
                                       QStringLiteral("A-2026-4711"),
                                       QStringLiteral("M. Keller"),
                                       QStringLiteral("Nullpunkt und Schaltpunkte geprüft.\n"
                                                      "Hysterese Relais 1 auf 0,5 mA gestellt."),
                                       true};

// Two years of visits of one amplifier whose output drifts, with a hysteresis changed at the
// fourth visit, and a second amplifier seen once.
void fillExampleHistory(HistoryStore &store) {
    // Six visits 140 days apart reach day 700 from this start, roughly the two years the comment
    // above names.
    const QDateTime first(QDate(2024, 11, 4), QTime(9, 30));
    // Each setup starts from the default fields with only hysteresis 1 changed. It is stored in
    // the events as the JSON object that SetupValues returns.
    const auto setup = [](const char *hysteresis) {
        SetupFields fields = DefaultSetupFields();
        fields.hysteresis1Item = QString::fromUtf8(hysteresis);
        return SetupValues(fields, false);
    };
    const double outputs[] = {12.02, 12.05, 12.11, 12.16, 12.24, 12.31};
    for (int i = 0; i < int(std::size(outputs)); ++i) {
        const QDateTime at = first.addDays(i * 140);
        HistoryStore::VisitRecord visit;
        visit.typeText = QStringLiteral("KT 290.X2 - Strom-Schaltverstärker");
        visit.serialNumber = 1234;
        // Even visits went through the network address, odd ones through the serial port.
        visit.port = i % 2 ? QStringLiteral("/dev/ttyUSB0")
                           : QStringLiteral("rfc2217://192.168.10.40:4001");
        visit.begun = at;
        visit.ended = at.addSecs(600);
        // Visits 0 to 3 are found at "0,0 mA" and visits 4 and 5 at "0,5 mA". This matches the
        // write that visit 3 makes.
        const QJsonObject asFound = setup(i <= 3 ? "0,0 mA" : "0,5 mA");
        visit.events << HistoryStore::Event{QStringLiteral("setupRead"), at.addSecs(40),
                                            {{"setup", asFound}}};
        // Only the fourth visit (i == 3) gets a write event, at 90 s. Its before and after differ
        // only in hysteresis 1.
        if (i == 3)
            visit.events << HistoryStore::Event{
                QStringLiteral("setupWrite"),
                at.addSecs(90),
                {{"before", asFound},
                 {"after", setup("0,5 mA")},
                 {"sent", 5},
                 {"total", 5},
                 {"stored", true},
                 {"backup", "/home/service/.local/share/vtk290/backups/"
                            "KT290-1234-20260105-093130.txt"}}};
        // On the write visit the readout lands at 130 s, after the write at 90 s. Every other
        // visit reads at 20 s, ahead of the setup read at 40 s. Output rises from 12.02 to 12.31
        // across the visits.
        visit.events << HistoryStore::Event{QStringLiteral("readout"),
                                            at.addSecs(i == 3 ? 130 : 20),
                                            {{"input", 12.0},
                                             {"inputUnit", "mA"},
                                             {"output", outputs[i]},
                                             {"sp1", 8.0},
                                             {"sp2", 16.0}}};
        // At the first save that does not return Saved, filling stops. The later visits and the
        // second amplifier are then skipped, and the caller is not told.
        if (store.save({&visit}) != HistoryStore::Outcome::Saved)
            return;
    }
    // The second amplifier has a single visit on day 30, holding only a readout. Its save result
    // is not checked.
    HistoryStore::VisitRecord other;
    other.typeText = QStringLiteral("KT 290.X1 - DMS-Schaltverstärker");
    other.serialNumber = 77;
    other.port = QStringLiteral("/dev/ttyUSB0");
    other.begun = first.addDays(30);
    other.ended = other.begun.addSecs(300);
    other.events << HistoryStore::Event{QStringLiteral("readout"), other.begun.addSecs(20),
                                        {{"input", 0.705}, {"inputUnit", "mV/V"}}};
    store.save({&other});
}

} // namespace

int main(int argc, char *argv[]) {
    // The pictures are the same with or without a desktop.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows' remembered choices and the record's entries stay out of the user's own.
    QTemporaryDir scratch;
    // Both environment variables are set before QApplication is built. The scratch directory is
    // deleted when main returns, together with the config, history and PDF inside it.
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());
    useGermanDates();
    QApplication app(argc, argv);
    loadGermanTexts(app);
    // The first argument is the output directory, "." when it is missing.
    const QDir out(QCoreApplication::arguments().value(1, QStringLiteral(".")));
    ComLink link(std::make_unique<QtSerialPortIo>(), std::make_unique<NetworkPortIo>());
    link.setPortLocations(PortNames::locations());
    WindowSet windows;
    // createWindows fills the WindowSet. Of its windows, only form1 is deleted here, at every
    // return after this point.
    createWindows(link, windows);
    Tform1 *form = windows.form1;
    form->show();

    // "Schnittstellen": two amplifiers behind serial device servers, the rest as the system lists
    // its ports. Only shown, not stored.
    const auto savePorts = [&] {
        // Clearing the variable makes the dialog list the system's ports rather than any inherited
        // simulator path. No simulator has started yet when this runs in main.
        qunsetenv("VTK290_PORTS");
        TfPorts ports(form);
        ports.ComboPorts[0]->lineEdit()->setText(QStringLiteral("rfc2217://192.168.10.40:4001"));
        ports.ComboPorts[1]->lineEdit()->setText(QStringLiteral("tcp://192.168.10.41:4002"));
        saveDialog(&ports, out.filePath(QStringLiteral("schnittstellen.png")));
    };
    // "Gerätehistorie": an example history, the output current over the visits.
    const auto saveHistory = [&] {
        // The history database is new in the scratch directory on each run. If it fails to open,
        // there is no picture and the result is false.
        HistoryStore store(scratch.filePath(QStringLiteral("history.sqlite")));
        if (!store.open())
            return false;
        fillExampleHistory(store);
        TfHistory history(store, form);
        // The indices depend on the order in which TfHistory fills its combo boxes. Visit A is set
        // to the last entry.
        history.ComboBoxValue->setCurrentIndex(1);
        history.ComboBoxVisitA->setCurrentIndex(int(history.ComboBoxVisitA->count()) - 1);
        // The visit with the write: as found and as left, and the write's details.
        history.GridVisits->setCurrentCell(2, 0);
        return save(&history, out.filePath(QStringLiteral("geraetehistorie.png")));
    };
    // Any other second argument, or none, produces every picture.
    const QString only = QCoreApplication::arguments().value(2);
    if (only == QLatin1String("schnittstellen") || only == QLatin1String("historie")) {
        // savePorts returns nothing, so the comma expression counts it as saved.
        const bool saved = only == QLatin1String("historie") ? saveHistory() : (savePorts(), true);
        delete form;
        return saved ? 0 : 1;
    }
    savePorts();
    // A history failure ends the run before any simulator starts.
    if (!saveHistory())
        return 1;

    bool ok = true;
    // Each type gets its own SimulatorProcess, which ends with this loop iteration.
    for (const QString &type : {QStringLiteral("X1"), QStringLiteral("X2")}) {
        SimulatorProcess device;
        // Each call comes before "&& ok", so every picture is still attempted after an earlier
        // failure.
        ok = connectTo(form, device, type) && ok;
        ok = save(form, out.filePath(QStringLiteral("main-%1.png").arg(type.toLower()))) && ok;
        if (type == QLatin1String("X1")) {
            // The widest reading: a negative input signal.
            for (const char *line : {"set mvv0 -10", "set mvv0cal -10"})
                device.control(QLatin1String(line));
            // The refresh click makes the window read the negative value just set.
            form->BitBtnAktualisierenClick(form->BitBtnAktualisieren);
            ok = save(form, out.filePath(QStringLiteral("main-negative.png"))) && ok;
            // Both values return to auto before the dialogs, so those pictures show normal
            // readings.
            for (const char *line : {"set mvv0 auto", "set mvv0cal auto"})
                device.control(QLatin1String(line));
            saveDialog(windows.frelais, out.filePath(QStringLiteral("schaltpunkte.png")));
            saveDialog(windows.feinst, out.filePath(QStringLiteral("einstellbereiche.png")));
            // The status picture waits up to 60 s for isBuilding to turn false.
            saveWhenReady(windows.fstatus, out.filePath(QStringLiteral("status.png")), 60,
                          [&windows] { return !windows.fstatus->isBuilding(); });
            // The service record of that report: its form, then its pages.
            ServiceRecordDialog entries(ExampleEntries, form);
            saveDialog(&entries, out.filePath(QStringLiteral("servicebericht-angaben.png")));
            const QString pdf = scratch.filePath(QStringLiteral("servicebericht.pdf"));
            // Both choosers replace their prompts, so Speichernunter1Click writes the PDF into
            // scratch with the example entries and no dialog.
            windows.fstatus->setSaveFileNameChooser([pdf] { return pdf; });
            windows.fstatus->setRecordFormChooser(
                [](const ServiceRecordForm &) { return std::optional(ExampleEntries); });
            windows.fstatus->Speichernunter1Click();
            ok = savePdfPages(pdf, out, QStringLiteral("servicebericht")) && ok;
            // The simulation window works on the model the main window currently shows.
            windows.fsimul->setModel(form->shownModel());
            saveWhenReady(windows.fsimul, out.filePath(QStringLiteral("simulation.png")), 30,
                          [&windows] { return windows.fsimul->Button1->isEnabled(); });
            saveWhenReady(windows.flogfile, out.filePath(QStringLiteral("logfile.png")), 30,
                          [&windows] { return !windows.flogfile->Memo1->document()->isEmpty(); });
            // A minute of an input that swings across both switch points.
            for (const char *line :
                 {"set mvv0 0.5", "set mvv0cal 1.0", "wave 0.8 40", "set al2ma 12"})
                device.control(QLatin1String(line));
            // Held for a moment after 15 s, and a few cycles without the output's answer (a
            // gap) after 35 s: the marks and the broken lines.
            int stage = 0;
            // Stage 0 waits for a 15 s span and then pauses. Stages 1 to 11 count paused ticks,
            // and at 12, about 2.2 s later at 200 ms per tick, it resumes. From a 35 s span the
            // output goes missing for 15 ticks, about 3 s, stages 13 to 27, and at 28 it returns
            // to auto.
            saveWhenReady(windows.flive, out.filePath(QStringLiteral("live.png")), 100,
                          [&windows, &scratch, &device, &stage] {
                              Tflive *live = windows.flive;
                              const LiveSampler *sampler = live->sampler();
                              // The time is the span from the first to the last sample, and 0
                              // while there is no sampler or no sample.
                              const qint64 seconds = sampler && !sampler->samples().isEmpty()
                                                         ? sampler->samples().first().time.secsTo(
                                                               sampler->samples().last().time)
                                                         : 0;
                              if (stage == 0 && seconds >= 15) {
                                  stage = 1;
                                  live->ButtonAnhaltenClick();
                              } else if (stage >= 1 && stage < 12 && live->isPaused()) {
                                  if (++stage == 12)
                                      live->ButtonAnhaltenClick();
                              } else if (stage == 12 && seconds >= 35) {
                                  stage = 13;
                                  device.control(QStringLiteral("set mas missing"));
                              } else if (stage >= 13 && stage < 28) {
                                  if (++stage == 28)
                                      device.control(QStringLiteral("set mas auto"));
                              }
                              // Saved, so that closing asks nothing.
                              return seconds >= 60 && live->saveCsv(scratch.filePath("live.csv"));
                          });
            // The wave stops and al2ma goes back to 16, the value connectTo set.
            for (const char *line : {"wave 0 1", "set al2ma 16"})
                device.control(QLatin1String(line));
            saveDialog(windows.fmehr, out.filePath(QStringLiteral("mehr.png")));
            saveDialog(windows.aboutBox, out.filePath(QStringLiteral("info.png")));
            // The open dialog starts in the output directory, so its picture shows that folder.
            form->openDialog()->setDirectory(out.absolutePath());
            saveDialog(form->openDialog(), out.filePath(QStringLiteral("oeffnen.png")));
        }
        if (type == QLatin1String("X2")) {
            // A current input on the output's mA axis, for half a minute.
            for (const char *line : {"set mvv0 12.3", "wave 3 30"})
                device.control(QLatin1String(line));
            // After 30 s of samples the CSV is saved and the picture taken. The limit is 60 s.
            saveWhenReady(windows.flive, out.filePath(QStringLiteral("live-x2.png")), 60,
                          [&windows, &scratch] {
                              const LiveSampler *sampler = windows.flive->sampler();
                              return sampler && !sampler->samples().isEmpty() &&
                                     sampler->samples().first().time.secsTo(
                                         sampler->samples().last().time) >= 30 &&
                                     windows.flive->saveCsv(scratch.filePath("live-x2.csv"));
                          });
            // The wave stops before the window disconnects and the device ends.
            device.control(QStringLiteral("wave 0 1"));
        }
        // The same click that connectTo uses, made again here while this iteration's simulator
        // still runs.
        form->BitBtnVerbindenClick();
    }
    delete form;
    // The exit code is 1 if any picture, connection or PDF page failed.
    return ok ? 0 : 1;
}
