/*
 * Runs the command-line tool as a child process against a simulator process and checks its exit
 * code, its standard output and error, the commands the simulator received and the files it left
 * in a temporary data folder. Each test gets a fresh simulator loaded with DeviceValues and a
 * fresh temporary folder whose "data" path is XDG_DATA_HOME both for the child and for this
 * process, so backups land in data/vtk290/backups. Window tests build a WindowRig on the
 * simulator's port, set fields through setupstate and click buttons while a MessageBoxCatcher
 * answers the boxes.
 */
#include "clirun.h"
#include "commandneeds.h"
#include "core/setup/setupfields.h"
#include "core/setup/setupfile.h"
#include "core/setup/setuptransfer.h"
#include "core/system/filewriter.h"
#include "gui/setup/setupactions.h"
#include "gui/setup/ueinst.h"
#include "gui/setup/urelais.h"
#include "ser2netprocess.h"
#include "setupstate.h"
#include "simulatedkt290.h"
#include "simulatorprocess.h"
#include "windowrig.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSerialPort>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

// vtk290-cli as a user runs it, against the simulator; and the backup and comparison before the
// main window writes a setup.
class TestCli : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void scan();
    void readoutJson();
    void readoutMatchesWindow_data();
    void readoutMatchesWindow();
    void report();
    void log();
    void setupGetThenPutSame();
    void setupDiffAndPut_data();
    void setupDiffAndPut();
    void exitCodes_data();
    void exitCodes();
    void setupFileRefused_data();
    void setupFileRefused();
    void backupReadsBackAsAnotherSetup_data();
    void backupReadsBackAsAnotherSetup();
    void portMessages_data();
    void portMessages();
    void serialNumberFirst_data();
    void serialNumberFirst();
    void callsWithoutDevice_data();
    void callsWithoutDevice();
    void scanAll();
    void backupsAndRestore();
    void trace();
    void windowWriteMakesBackup();
    void windowFailedBackupAsks();
    void windowCompareBeforeWrite();

private:
    CliRun cli(const QStringList &args, const std::function<void()> &whileRunning = {});
    QStringList setCommands() const;
    QString writeSetupFile(const QString &name, const SetupFields &fields);
    QStringList backups() const;
    // A main window connected to the simulator; the remembered comparison choice is forgotten
    // unless `keepSettings`.
    void openWindow(bool keepSettings = false);
    void clickAnswering(QPushButton *button, QMessageBox::StandardButton answer);

    // A new simulator per test, started in init() and stopped in cleanup(); its commands() and
    // openCount() are what most checks read.
    SimulatorProcess m_device;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_dataHome;
    // Holds the child's environment and working directory; init() resets the environment, and any
    // change a test makes lasts until the next init().
    Cli m_cli;
    std::unique_ptr<WindowRig> m_rig;
    Tform1 *m_form = nullptr;
    // The texts of the boxes clickAnswering saw; tests clear it between clicks to count the boxes
    // of one click.
    QStringList m_boxes;
    QList<QStringList> m_boxButtons; // each box's buttons, then its default
};

namespace {

using simulated::deviceSetup;
using simulated::DeviceValues;
using simulated::twoFieldsChanged;

// Only the zero potentiometer differs from the device: "-0,25 … +0,75 mV/V", centre 0.25.
SetupFields zeroPotiChanged() {
    // Built from the device's own setup so that exactly one field differs; setupDiffAndPut expects
    // the single set command "nullpo 0.25" for it.
    SetupFields fields = deviceSetup();
    fields.zeroIndex = 3;
    return fields;
}

// Only the left end of the V potentiometer differs.
SetupFields vPotiLeftChanged() {
    SetupFields fields = deviceSetup();
    fields.vPotiLeftItem = QStringLiteral("2,0 mV/V");
    return fields;
}

// The QSettings key that remembers the compare-before-write choice; openWindow() removes it unless
// asked to keep it, which the last step of windowCompareBeforeWrite relies on.
const QString CompareKey = QStringLiteral("compareBeforeWrite");

// Only the first word of a command is matched against these, so "al1hy 1.0" counts as a setup
// write while the setup print "spr" and questions such as "Name" or "fnr" do not; "swr1" is the
// command that ends a write.
const QStringList SetCommandNames{"R1POL", "R2POL", "al1hy",  "al2hy", "druck",
                                  "vpoa",  "vpoe",  "nullpo", "sich",  "swr1"};

// "label: value" lines as a map.
QMap<QString, QString> fieldsOf(const QString &text) {
    QMap<QString, QString> map;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The split is at the first colon only, so a value may hold colons of its own, e.g.
        // "Fehler: Fehler 3: …" gives key "Fehler". A line without a colon gives -1, and then key
        // and value are both the whole line. A repeated label keeps its last value.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        map.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return map;
}

// A network server whose serial port serves another connection: it takes each connection and
// closes it at once. Its own thread answers at once however busy the test's event loop is, and
// at a real-time priority where the system allows it, however busy the machine is: the program
// gives a server only a few round trips to close a connection it cannot serve.
class ClosingServer {
public:
    ClosingServer() {
        // Binding to port 0 lets the system pick a free port, which getsockname reads back. If any
        // step fails the constructor returns with m_port 0 and no thread, and the destructor still
        // runs cleanly because the thread is not joinable.
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_socket, 8) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            sched_param param{};
            param.sched_priority = sched_get_priority_min(SCHED_FIFO);
            // The lowest SCHED_FIFO priority is still above every normally scheduled thread.
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
            // accept blocks, so the stop flag is seen only after accept returns, either for a
            // connection or because the destructor shut the socket down.
            while (!m_stop) {
                const int connection = ::accept(m_socket, nullptr, nullptr);
                if (connection >= 0)
                    ::close(connection);
            }
        });
    }
    ~ClosingServer() {
        // The flag is set before the shutdown so the accept that the shutdown wakes ends the loop.
        // Without the shutdown, join would wait for one more connection. The socket is closed only
        // after the join, never under the running thread.
        m_stop = true;
        ::shutdown(m_socket, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_socket);
    }
    ClosingServer(const ClosingServer &) = delete;
    ClosingServer &operator=(const ClosingServer &) = delete;

    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port); }

private:
    int m_socket = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

void TestCli::init() {
    // A fresh temporary folder per test; the "data" path inside it is not created here, so the
    // BACKUP_BLOCKED case can put a file in its place.
    m_dir = std::make_unique<QTemporaryDir>();
    m_dataHome = m_dir->filePath(QStringLiteral("data"));
    QVERIFY(m_device.start({}));
    for (const char *line : DeviceValues)
        QVERIFY(m_device.control(QLatin1String(line)));
    // The child's environment starts again from this process's own in each test, so removals such
    // as VTK290_PORTS in scan() do not carry over.
    m_cli.env = QProcessEnvironment::systemEnvironment();
    m_cli.env.insert(QStringLiteral("VTK290_PORTS"), m_device.portPath());
    m_cli.env.insert(QStringLiteral("XDG_DATA_HOME"), m_dataHome);
    // Set for this process too: the window tests make their backups in-process and must write into
    // the same folder backups() lists.
    qputenv("XDG_DATA_HOME", m_dataHome.toLocal8Bit());
    m_boxes.clear();
}

void TestCli::cleanup() {
    // The rig, whose link may hold the simulator's port, goes while the simulator still runs.
    // XDG_DATA_HOME is left set and is overwritten by the next init().
    m_rig.reset();
    m_form = nullptr;
    m_device.stop();
    qunsetenv("VTK290_PORTS");
}

CliRun TestCli::cli(const QStringList &args, const std::function<void()> &whileRunning) {
    return m_cli.run(args, whileRunning);
}

// The commands that change the device's setup, in the order received.
QStringList TestCli::setCommands() const {
    QStringList sets;
    // Keeps the simulator's order and duplicates, e.g. "al1hy 1.0" passes because its first word
    // "al1hy" is listed, while "spr" and "Name" are dropped.
    for (const QString &command : m_device.commands()) {
        if (SetCommandNames.contains(command.section(QLatin1Char(' '), 0, 0)))
            sets << command;
    }
    return sets;
}

QString TestCli::writeSetupFile(const QString &name, const SetupFields &fields) {
    const QString path = m_dir->filePath(name);
    // The current time is written as the file's save time; an empty return on failure lets callers
    // check with QVERIFY(!path.isEmpty()).
    const QString error = FileWriter::save(
        path, SetupFile::encode(SetupFile::lines(fields, QDateTime::currentDateTime())));
    return error.isEmpty() ? path : QString();
}

QStringList TestCli::backups() const {
    const QDir dir(m_dataHome + QStringLiteral("/vtk290/backups"));
    QStringList paths;
    // Files only, in QDir's default name order; a missing folder gives an empty list, which is
    // what the tests expect when no backup was made.
    for (const QString &name : dir.entryList(QDir::Files))
        paths << dir.filePath(name);
    return paths;
}

void TestCli::openWindow(bool keepSettings) {
    // Forgetting the key puts the comparison option back to its default, which
    // windowCompareBeforeWrite expects to be unchecked.
    if (!keepSettings)
        QSettings(QStringLiteral("vtk290"), QStringLiteral("vtk290")).remove(CompareKey);
    // The simulator is the only entry in the port list, so "Verbinden" finds it; the check right
    // after the click expects the scan to have finished when click() returns.
    m_rig = WindowRig::make({{m_device.portPath()}});
    m_form = m_rig->form();
    m_form->BitBtnVerbinden->click();
    QVERIFY(m_form->conversation().isConnected());
}

// Clicks the button and answers every message box it shows with `answer` (or OK), noting the
// boxes' texts.
void TestCli::clickAnswering(QPushButton *button, QMessageBox::StandardButton answer) {
    // The catcher lives only for this click: the modal boxes run their own event loops, in which
    // its 50 ms timer fires, answers each box and lets click() return.
    MessageBoxCatcher catcher(50);
    catcher.answerWith(answer);
    button->click();
    for (const MessageBoxCatcher::Box &box : catcher.boxes) {
        m_boxes << box.text;
        // Each entry is the buttons' texts followed by "default: " and the default's text, e.g.
        // {"Schreiben", "Abbrechen", "default: Abbrechen"}.
        QStringList texts = box.buttons;
        if (!box.defaultButton.isEmpty())
            texts << QStringLiteral("default: ") + box.defaultButton;
        m_boxButtons << texts;
    }
}

void TestCli::scan() {
    QVERIFY(m_device.control(QStringLiteral("set name KT290 Testgeraet 7")));
    const QString absent = m_dir->filePath(QStringLiteral("absent"));
    // The entries are joined with ':' here while other tests use ';'. The missing path still takes
    // COM1, so the simulator is named COM2 in the expected line.
    m_cli.env.insert(QStringLiteral("VTK290_PORTS"),
                     absent + QLatin1Char(':') + m_device.portPath());
    const CliRun run = cli({QStringLiteral("scan")});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, QStringLiteral("COM2\t%1\tKT290 Testgeraet 7\n").arg(m_device.portPath()));

    // The same port given by its path.
    m_cli.env.remove(QStringLiteral("VTK290_PORTS"));
    const CliRun byPath =
        cli({QStringLiteral("--port"), m_device.portPath(), QStringLiteral("scan")});
    QCOMPARE(byPath.code, 0);
    QVERIFY2(byPath.out.endsWith(QStringLiteral("\tKT290 Testgeraet 7\n")), qPrintable(byPath.out));
}

void TestCli::readoutJson() {
    const CliRun run = cli({QStringLiteral("readout"), QStringLiteral("--json")});
    QCOMPARE(run.code, 0);
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(json.value("type").toString(), QStringLiteral("KT 290.X1 - DMS-Schaltverstärker"));
    // Fallbacks that differ from the expected values (-1, false, true) make a missing key fail
    // instead of passing by default.
    QCOMPARE(json.value("serialNumber").toInt(-1), 42);
    QCOMPARE(json.value("setupLock").toBool(false), true);
    QCOMPARE(json.value("errorCode").toInt(-1), 3);
    QCOMPARE(json.value("errorText").toString(),
             QStringLiteral("Fehler 3: Brückensignal überschritten"));
    // The bridge signal corrected by the calibration resistor: 0.02 - (0.52 - 0.02) * 0.22.
    QVERIFY(json.value("input").isDouble());
    // 0.02 - 0.5 * 0.22 = -0.09. QCOMPARE on doubles compares fuzzily, so the tool's own rounding
    // of the same sum passes.
    QCOMPARE(json.value("input").toDouble(), 0.02 - 0.5 * 0.22);
    QCOMPARE(json.value("inputUnit").toString(), QStringLiteral("mV/V"));
    QCOMPARE(json.value("output").toDouble(), 12.5);
    QCOMPARE(json.value("sp1").toDouble(), 8.0);
    QCOMPARE(json.value("sp2").toDouble(), 16.25);
    QCOMPARE(json.value("relay1Closed").toBool(true), false);
    QCOMPARE(json.value("relay2Closed").toBool(false), true);
    QVERIFY(!json.value("softwareVersion").toString().isEmpty());
    QVERIFY(!json.value("hardwareVersion").toString().isEmpty());

    // A value the device does not give is null, and the read-out counts as incomplete.
    QVERIFY(m_device.control(QStringLiteral("set al2ma missing")));
    const CliRun partial = cli({QStringLiteral("readout"), QStringLiteral("--json")});
    QCOMPARE(partial.code, 4);
    // The message names the field without value.
    QVERIFY2(partial.err.contains(QStringLiteral("ohne Wert: SP2.")), qPrintable(partial.err));
    const QJsonObject partialJson = QJsonDocument::fromJson(partial.out.toUtf8()).object();
    QVERIFY(partialJson.value("sp2").isNull());
    QCOMPARE(partialJson.value("sp1").toDouble(), 8.0);
}

void TestCli::readoutMatchesWindow_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("relays");
    // `relays` is the value given to the simulator's P2 for each type.
    QTest::newRow("X1") << "X1"
                        << "2";
    QTest::newRow("X2") << "X2"
                        << "1";
}

void TestCli::readoutMatchesWindow() {
    QFETCH(QString, type);
    QFETCH(QString, relays);
    // The type and the relay value are set before the tool runs, and the window is opened later on
    // the same simulator, so both read the same device.
    QVERIFY(m_device.control(QStringLiteral("type ") + type));
    QVERIFY(m_device.control(QStringLiteral("set P2 ") + relays));
    QVERIFY(m_device.control(QStringLiteral("set mvv0 7.25")));
    const CliRun run = cli({QStringLiteral("readout")});
    QCOMPARE(run.code, 0);
    const QMap<QString, QString> shown = fieldsOf(run.out);

    openWindow();
    // isVisibleTo() answers for a window that was never shown, so the panel in use tells which set
    // of labels to read.
    const bool strainGauge = m_form->Panel1->isVisibleTo(m_form);
    const auto relay = [](QWidget *closed, QWidget *open) {
        // Both images hidden or both shown gives an empty value, which must match the tool's empty
        // value; otherwise a hidden "closed" image means "offen". For example, ImageNc1 hidden
        // with ImageNo1 shown gives "offen".
        return closed->isHidden() == open->isHidden()
                   ? QString()
                   : QLatin1String(closed->isHidden() ? "offen" : "geschlossen");
    };
    const QMap<QString, QString> window{
        {"Typ", m_form->StaticTextTyp->text()},
        {"Hardwareversion", m_form->StaticTextHwVersion->text()},
        {"Softwareversion", m_form->StaticTextSwVersion->text()},
        {"F.Nr", m_form->StaticTextFnr->text()},
        {"Setupsperre", m_form->StaticTextSetupsperre->text()},
        {"Fehler", m_form->LabelFehler->isVisibleTo(m_form) ? m_form->LabelFehler->text()
                                                            : QStringLiteral("keiner")},
        {"Eingang", (strainGauge ? m_form->StaticTextMv : m_form->StaticTextMv02)->text()},
        {"Ausgang", (strainGauge ? m_form->StaticTextMa : m_form->StaticTextMa02)->text()},
        {"SP1", (strainGauge ? m_form->StaticTextSp1 : m_form->StaticTextSP102)->text()},
        {"SP2", (strainGauge ? m_form->StaticTextSp2 : m_form->StaticTextSP202)->text()},
        {"Relais 1", strainGauge ? relay(m_form->ImageNc1, m_form->ImageNo1)
                                 : relay(m_form->ImageNc102, m_form->ImageNo102)},
        {"Relais 2", strainGauge ? relay(m_form->ImageNc2, m_form->ImageNo2)
                                 : relay(m_form->ImageNc202, m_form->ImageNo202)},
    };
    // Comparing the key lists first makes a label missing from, or added to, the tool's output
    // fail even when every value shown matches.
    QCOMPARE(shown.keys(), window.keys());
    for (auto it = window.cbegin(); it != window.cend(); ++it)
        QCOMPARE(shown.value(it.key()), it.value().trimmed());
}

void TestCli::report() {
    const CliRun run = cli({QStringLiteral("report")});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains(QStringLiteral("Brückensignal überschritten")), qPrintable(run.out));
    QStringList lines = run.out.split(QLatin1Char('\n'));
    // Output that ends with a newline leaves one empty last element, which is taken off before the
    // lines are counted and encoded.
    QCOMPARE(lines.takeLast(), QString());
    QVERIFY(lines.size() > 10);

    // The same lines in a file, as "Speichern unter" writes it.
    const QString path = m_dir->filePath(QStringLiteral("status.txt"));
    const CliRun saved = cli({QStringLiteral("report"), QStringLiteral("-o"), path});
    QCOMPARE(saved.code, 0);
    QCOMPARE(saved.out, QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains("\xfc"));      // "ü" in Windows-1252
    QVERIFY(!bytes.contains("\xc3\xbc")); // not UTF-8
    // The file must be exactly these lines as SetupFile::encode writes them, the same encoding and
    // line ends the setup files use.
    QCOMPARE(bytes, SetupFile::encode(lines));
}

void TestCli::log() {
    // The simulator's log entries are separated by '|'; each must come out as a whole line of its
    // own, in any order.
    QVERIFY(m_device.control(
        QStringLiteral("set log 12.03. 08:15 Netz ein|12.03. 08:16 Fehler 3 Brueckensignal|"
                       "12.03. 09:00 Setup gespeichert")));
    const CliRun run = cli({QStringLiteral("log")});
    QCOMPARE(run.code, 0);
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const char *entry : {"12.03. 08:15 Netz ein", "12.03. 08:16 Fehler 3 Brueckensignal",
                              "12.03. 09:00 Setup gespeichert"})
        QVERIFY2(lines.contains(QLatin1String(entry)), qPrintable(run.out));
}

void TestCli::setupGetThenPutSame() {
    const QString path = m_dir->filePath(QStringLiteral("geraet.txt"));
    QCOMPARE(cli({QStringLiteral("setup"), QStringLiteral("get"), path}).code, 0);
    const SetupFile::Loaded loaded = SetupFile::load(path);
    QCOMPARE(loaded.error, QString());
    // The bytes "Datei" → "Speichern" writes for that setup, but for the time line.
    QStringList expected = SetupFile::lines(deviceSetup(), QDateTime());
    QStringList written = loaded.text.split(QStringLiteral("\r\n"));
    QCOMPARE(written.takeLast(), QString());
    QVERIFY(written.at(1).startsWith(QStringLiteral("gespeichert am ")));
    written.removeAt(1);
    expected.removeAt(1);
    QCOMPARE(written, expected);

    // The put still talks to the device (the command count grows), but an unchanged setup sends no
    // set command and leaves no backup.
    const int before = m_device.commands().size();
    const CliRun put = cli({QStringLiteral("setup"), QStringLiteral("put"), path});
    QCOMPARE(put.code, 0);
    QVERIFY2(put.err.contains(QStringLiteral("unterscheiden sich nicht")), qPrintable(put.err));
    QCOMPARE(put.out, QString());
    QVERIFY(before < m_device.commands().size());
    QCOMPARE(setCommands(), QStringList());
    QCOMPARE(backups(), QStringList());
}

void TestCli::setupDiffAndPut_data() {
    QTest::addColumn<SetupFields>("file");
    // Each difference is three entries, so "two fields" with six entries expects two rows after
    // the heading row.
    QTest::addColumn<QStringList>("differences"); // field, device value, file value
    QTest::addColumn<QStringList>("written");
    QTest::newRow("two fields") << twoFieldsChanged()
                                << QStringList{"Hysterese Relais 1 / SP1", "0,0 mA", "1,0 mA",
                                               "Funktion (Zug/Druck)",     "Druck",  "Zug"}
                                << QStringList{"al1hy 1.0", "druck -1"};
    QTest::newRow("zero potentiometer only")
        << zeroPotiChanged() << QStringList{"0 - Poti", "-0,50 … +0,50 mV/V", "-0,25 … +0,75 mV/V"}
        << QStringList{"nullpo 0.25"};
}

// "setup diff" lists the fields that differ (exit 1); "setup put --dry-run" shows them and writes
// nothing, not even a backup; "setup put" writes them with one setup print for the comparison
// and the backup, and one for the read-back.
void TestCli::setupDiffAndPut() {
    QFETCH(SetupFields, file);
    QFETCH(QStringList, differences);
    QFETCH(QStringList, written);
    const QString path = writeSetupFile(QStringLiteral("neu.txt"), file);
    QVERIFY(!path.isEmpty());

    const CliRun diff = cli({QStringLiteral("setup"), QStringLiteral("diff"), path});
    QCOMPARE(diff.code, 1);
    QCOMPARE(diff.err, QString());
    const QStringList rows = diff.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One heading row plus one row per difference, e.g. 1 + 6 / 3 = 3 rows for "two fields".
    QCOMPARE(rows.size(), 1 + differences.size() / 3);
    // The loop starts at 1 to skip the heading: row i is checked against the triple starting at 3
    // * (i - 1), so row 1 uses entries 0, 1 and 2.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QString &row = rows.at(i);
        QVERIFY2(row.startsWith(differences.at(3 * (i - 1))), qPrintable(row));
        QVERIFY2(row.contains(differences.at(3 * (i - 1) + 1)), qPrintable(row));
        QVERIFY2(row.endsWith(differences.at(3 * (i - 1) + 2)), qPrintable(row));
    }
    QCOMPARE(setCommands(), QStringList());
    // The type comes from the type questions alone, without the calibration resistor; the F.Nr
    // tells the history whose setup was read.
    QCOMPARE(m_device.commands(), QStringList({"Name", "inpmv", "fnr", "spr"}));

    const CliRun dryRun =
        cli({QStringLiteral("setup"), QStringLiteral("put"), path, QStringLiteral("--dry-run")});
    QCOMPARE(dryRun.code, 0);
    // A dry run prints exactly the differences diff printed, yet exits 0 where diff exits 1.
    QCOMPARE(dryRun.out, diff.out);
    QVERIFY2(dryRun.err.contains(QStringLiteral("Nichts wurde geschrieben.")),
             qPrintable(dryRun.err));
    QCOMPARE(setCommands(), QStringList()); // "swr1" included
    QCOMPARE(backups(), QStringList());

    const qsizetype before = m_device.commands().size();
    const CliRun put = cli({QStringLiteral("setup"), QStringLiteral("put"), path});
    QCOMPARE(put.code, 0);
    // Standard output holds the differences and nothing else.
    QCOMPARE(put.out, diff.out);
    for (const QString &command : written)
        QVERIFY2(setCommands().contains(command), qPrintable(setCommands().join(", ")));
    QCOMPARE(setCommands().last(), QStringLiteral("swr1"));
    // One setup print serves the comparison and the backup; one more reads the setup back.
    const QStringList sent = m_device.commands().mid(before);
    // The first set command follows the four questions directly, so the setup print the comparison
    // used also served the backup, and only the read-back print comes after the write.
    QCOMPARE(sent.mid(0, 5), QStringList({"Name", "inpmv", "fnr", "spr", "R1POL 0"}));
    QCOMPARE(sent.count(QStringLiteral("spr")), 2);
    QCOMPARE(sent.last(), QStringLiteral("spr"));
    // The write never asks "kalr", which the type questions make unnecessary.
    QCOMPARE(sent.filter(QStringLiteral("kalr")), QStringList());
    // The device holds the file's setup now.
    const CliRun same = cli({QStringLiteral("setup"), QStringLiteral("diff"), path});
    QCOMPARE(same.code, 0);
    QCOMPARE(same.out, QString());
    QCOMPARE(same.err, QStringLiteral("Gerät und Datei unterscheiden sich nicht.\n"));

    // The backup holds what the device had before.
    const QStringList saved = backups();
    QCOMPARE(saved.size(), 1);
    // The backup is named after the F.Nr padded to four digits (42 gives "0042"), then an
    // eight-digit and a six-digit group of digits.
    QVERIFY2(QRegularExpression(QStringLiteral("/KT290-0042-\\d{8}-\\d{6}\\.txt$"))
                 .match(saved.first())
                 .hasMatch(),
             qPrintable(saved.first()));
    // The backup's path is told on standard error.
    QVERIFY2(put.err.contains(QStringLiteral("gesichert in %1\n").arg(saved.first())),
             qPrintable(put.err));
    const SetupFile::Loaded backup = SetupFile::load(saved.first());
    // The backup, read back field by field, must equal the device's setup as it was before the
    // put.
    QCOMPARE(SetupDifferences(SetupFieldsFromText(backup.text), deviceSetup(), true),
             QList<SetupDifference>());
}

// The exit codes these rows use: 0 done, 2 refused call, 3 no device, 4 incomplete answer or
// write, 5 a file or backup problem, 6 a read-back that differs. The upper-case words in args and
// controls are placeholders or test switches that exitCodes() handles itself.
void TestCli::exitCodes_data() {
    QTest::addColumn<QStringList>("controls");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // Refused before the port is opened: the simulator sees nothing.
    QTest::addColumn<bool>("quiet");
    // A set command the write must send.
    QTest::addColumn<QString>("sent");

    // The changed setup without a time; changedWith edits a copy of its bytes, e.g.
    // "Alarm1hysterese : 1.0" becomes ": 99", so `changed` stays the same for later rows.
    const QByteArray changed = SetupFile::encode(SetupFile::lines(twoFieldsChanged(), {}));
    const auto changedWith = [&changed](const char *from, const char *to) {
        QByteArray bytes = changed;
        return bytes.replace(from, to);
    };
    SetupFields incomplete = twoFieldsChanged();
    // With relay 2's hysteresis cleared, the file's line for it has no value, which the row
    // expects to be named in the refusal.
    incomplete.hysteresis2Item.clear();
    const QStringList put{"setup", "put", "FILE"};
    const QStringList none;
    const QByteArray noFile;

    QTest::newRow("usage: no command")
        << none << none << noFile << 2 << "Kein Befehl" << true << "";
    QTest::newRow("usage: unknown option") << none << QStringList{"--schnell", "scan"} << noFile
                                           << 2 << "Unbekannte Option" << true << "";
    QTest::newRow("usage: setup without file")
        << none << QStringList{"setup", "get"} << noFile << 2 << "genau eine Datei" << true << "";
    QTest::newRow("usage: -o for readout")
        << none << QStringList{"readout", "-o", "FILE"} << noFile << 2
        << "Die Option -o gehört nicht zu readout." << true << "";
    QTest::newRow("usage: --dry-run for setup get")
        << none << QStringList{"setup", "get", "FILE", "--dry-run"} << noFile << 2
        << "Die Option --dry-run gehört nicht zu setup get." << true << "";
    QTest::newRow("usage: --port for backups")
        << none << QStringList{"backups", "--port", "COM1"} << noFile << 2
        << "Die Option --port gehört nicht zu backups." << true << "";
    QTest::newRow("usage: help names one command")
        << none << QStringList{"help", "readout", "scan"} << noFile << 2
        << "help nennt höchstens einen Befehl." << true << "";
    QTest::newRow("usage: value for a switch")
        << none << QStringList{"--json=ja", "readout"} << noFile << 2 << "--json nimmt keinen Wert."
        << true << "";
    QTest::newRow("no device: --port=PATH absent")
        << none << QStringList{"--port=ABSENT", "scan"} << noFile << 3
        << "Die Schnittstelle ABSENT gibt es nicht." << true << "";
    QTest::newRow("bad file: named after --")
        << none << QStringList{"setup", "diff", "--", "-fehlt"} << noFile << 5
        << "kann nicht gelesen werden: die Datei gibt es nicht" << true << "";
    QTest::newRow("usage: restore without backup or file")
        << none << QStringList{"setup", "restore"} << noFile << 2 << "--latest oder eine Datei"
        << true << "";
    QTest::newRow("no device: port path absent")
        << none << QStringList{"--port", "ABSENT", "scan"} << noFile << 3
        << "Die Schnittstelle ABSENT gibt es nicht." << true << "";
    QTest::newRow("no device: silent device")
        << QStringList{"fault silent"} << QStringList{"readout"} << noFile << 3
        << "Kein KT 290 gefunden" << false << "";
    QTest::newRow("no device: another device answers")
        << QStringList{"set name Waage 3000"} << QStringList{"readout"} << noFile << 3
        << "antwortet ein anderes Gerät: \"Waage 3000\"" << false << "";
    QTest::newRow("no answer: no setup print")
        << QStringList{"set spr missing"} << QStringList{"setup", "get", "FILE"} << noFile << 4
        << "Setup nicht gesendet" << false << "";
    QTest::newRow("no answer: no log") << QStringList{"mute log 3"} << QStringList{"log"} << noFile
                                       << 4 << "Logbuch nicht gesendet" << false << "";
    QTest::newRow("no answer: read-out value missing")
        << QStringList{"set mas missing"} << QStringList{"readout"} << noFile << 4
        << "nicht vollständig geantwortet; ohne Wert: Ausgang." << false << "";
    QTest::newRow("no answer: report part missing")
        << QStringList{"set rar missing", "mute spr 2"} << QStringList{"report"} << noFile << 4
        << "im Bericht ohne Antwort: Bürde, Setup." << false << "";
    QTest::newRow("bad file: missing")
        << none << QStringList{"setup", "diff", "FILE"} << noFile << 5
        << "kann nicht gelesen werden: die Datei gibt es nicht" << true << "";
    QTest::newRow("bad file: a folder") << none << QStringList{"setup", "diff", "FOLDER"} << noFile
                                        << 5 << "ist ein Ordner" << true << "";
    QTest::newRow("bad file: no setup") << none << put << QByteArray("Einkaufszettel\r\n") << 5
                                        << "enthält kein Setup" << true << "";
    QTest::newRow("bad file: incomplete setup")
        << none << put << SetupFile::encode(SetupFile::lines(incomplete, {})) << 5
        << "Hysterese Relais 2 / SP2 (Alarm2hysterese): ohne Wert" << true << "";
    QTest::newRow("bad file: report folder missing")
        << none << QStringList{"report", "-o", "NODIR/status.txt"} << noFile << 5
        << "kann nicht geschrieben werden: den Ordner" << true << "";
    QTest::newRow("bad file: log folder missing")
        << none << QStringList{"log", "-o", "NODIR/log.txt"} << noFile << 5
        << "kann nicht geschrieben werden: den Ordner" << true << "";
    QTest::newRow("bad file: setup get folder missing")
        << none << QStringList{"setup", "get", "NODIR/g.txt"} << noFile << 5
        << "kann nicht geschrieben werden: den Ordner" << true << "";
    QTest::newRow("backup folder not writable")
        << QStringList{"BACKUP_BLOCKED"} << put << changed << 5 << "Sicherung" << true << "";
    QTest::newRow("backup folder not writable, --no-backup")
        << QStringList{"BACKUP_BLOCKED"} << QStringList{"setup", "put", "FILE", "--no-backup"}
        << changed << 0 << "Ohne Sicherung (--no-backup)" << false << "al1hy 1.0";
    QTest::newRow("no data folder") << QStringList{"NO_DATA_HOME"} << put << changed << 5
                                    << "weder XDG_DATA_HOME noch HOME" << true << "";
    QTest::newRow("no data folder, --no-backup")
        << QStringList{"NO_DATA_HOME"} << QStringList{"setup", "put", "FILE", "--no-backup"}
        << changed << 0 << "Ohne Sicherung (--no-backup)" << false << "al1hy 1.0";
    QTest::newRow("value outside its list: hysteresis")
        << none << put << changedWith("Alarm1hysterese : 1.0", "Alarm1hysterese : 99") << 5
        << "Alarm1hysterese): 99 ist nicht erlaubt; erlaubt sind 0.0, 0.1, 0.5, 1.0, 2.0." << true
        << "";
    // setup diff checks the file as setup put does: no difference shown for a file it refuses.
    QTest::newRow("value outside its list: setup diff")
        << none << QStringList{"setup", "diff", "FILE"}
        << changedWith("Alarm1hysterese : 1.0", "Alarm1hysterese : 99") << 5
        << "Alarm1hysterese): 99 ist nicht erlaubt; erlaubt sind 0.0, 0.1, 0.5, 1.0, 2.0." << true
        << "";
    // A direction below the allowed ones is refused with exit 5, while 5, above them, is taken as
    // the window takes it: a warning, exit 0 and "druck 1" sent.
    QTest::newRow("value outside its list: direction below")
        << none << put << changedWith("Druckrichtung   : -1", "Druckrichtung   : -4") << 5
        << "Druckrichtung): -4 ist nicht erlaubt; erlaubt sind -1, 0, 1." << false << "";
    QTest::newRow("value outside its list: direction beyond, as the window")
        << none << put << changedWith("Druckrichtung   : -1", "Druckrichtung   : 5") << 0
        << "Warnung: Funktion (Zug/Druck) (Druckrichtung): 5 ist nicht erlaubt (erlaubt sind "
           "-1, 0, 1); geschrieben wird 1"
        << false << "druck 1";
    QTest::newRow("read-back differs") << QStringList{"ignore al1hy"} << put << changed << 6
                                       << "anderes Setup gespeichert" << false << "";
    // The strain-gauge fields are read back too.
    QTest::newRow("read-back differs: zero potentiometer")
        << QStringList{"ignore nullpo"} << put
        << SetupFile::encode(SetupFile::lines(zeroPotiChanged(), {})) << 6 << "0 - Poti" << false
        << "nullpo 0.25";
    QTest::newRow("read-back differs: V potentiometer")
        << QStringList{"ignore vpoa"} << put
        << SetupFile::encode(SetupFile::lines(vPotiLeftChanged(), {})) << 6 << "V - Poti links"
        << false << "vpoa 2.0";
    // "when C: L" sends the control line L once the device has received a command C.
    QTest::newRow("cut off: device vanishes while writing")
        << QStringList{"when R1POL: fault vanish"} << put << changed << 4
        << "nicht vollständig geschrieben: nach" << false << "";
    QTest::newRow("no answer: relays missing")
        << QStringList{"set P2 missing"} << QStringList{"readout"} << noFile << 4
        << "ohne Wert: Relais 1, Relais 2." << false << "";
    QTest::newRow("no answer: F.Nr missing")
        << QStringList{"set fnr missing"} << QStringList{"readout"} << noFile << 4
        << "ohne Wert: F.Nr." << false << "";
}

void TestCli::exitCodes() {
    QFETCH(QStringList, controls);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, file);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(bool, quiet);
    QFETCH(QString, sent);

    // For "when R1POL: fault vanish", mid(5) gives "R1POL: fault vanish", so the trigger is
    // "R1POL" and the triggered line is "fault vanish".
    QString trigger;
    QString triggered;
    for (const QString &control : controls) {
        if (control.startsWith(QLatin1String("when "))) {
            trigger = control.mid(5).section(QStringLiteral(": "), 0, 0);
            triggered = control.section(QStringLiteral(": "), 1);
        } else if (control == QLatin1String("BACKUP_BLOCKED")) {
            // The data folder is a file: no backup folder can be made in it.
            QFile blocker(m_dataHome);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else if (control == QLatin1String("NO_DATA_HOME")) {
            // With both removed the child has nothing to place its data folder in.
            m_cli.env.remove(QStringLiteral("XDG_DATA_HOME"));
            m_cli.env.remove(QStringLiteral("HOME"));
        } else {
            QVERIFY(m_device.control(control));
        }
    }
    const QString path = m_dir->filePath(QStringLiteral("setup.txt"));
    // Rows without file bytes leave the path absent, which the missing-file case needs and the
    // check for code 2 relies on.
    if (!file.isEmpty())
        QCOMPARE(FileWriter::save(path, file), QString());
    const QString absentPort = m_dir->filePath(QStringLiteral("absent-port"));
    // Every placeholder becomes a path inside the test's folder: NODIR names a folder that does
    // not exist and FOLDER the test's folder itself.
    for (QString &arg : args) {
        arg.replace(QStringLiteral("FILE"), path);
        arg.replace(QStringLiteral("NODIR"), m_dir->filePath(QStringLiteral("absent")));
        arg.replace(QStringLiteral("ABSENT"), absentPort);
        arg.replace(QStringLiteral("FOLDER"), m_dir->path());
    }
    message.replace(QStringLiteral("ABSENT"), absentPort);

    bool triggerSent = false;
    // The trigger fires once: as soon as any command received starts with it (so "R1POL 0" matches
    // "R1POL"), the triggered line is sent, and triggerSent keeps it from being sent again.
    const CliRun run = cli(args, [&] {
        if (trigger.isEmpty() || triggerSent)
            return;
        for (const QString &command : m_device.commands()) {
            if (command.startsWith(trigger)) {
                triggerSent = m_device.control(triggered);
                break;
            }
        }
    });
    QVERIFY2(run.code == code,
             qPrintable(QStringLiteral("exit %1: %2").arg(run.code).arg(run.err)));
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // A row with a trigger must really have fired it, so a write that stopped earlier cannot pass
    // as cut off.
    QCOMPARE(triggerSent, !trigger.isEmpty());
    // Only a write that ended as it should says that the device holds the file's setup.
    QVERIFY2(!run.err.contains(QStringLiteral("stimmt mit der Datei überein")) || code == 0,
             qPrintable(run.err));
    // Messages go to standard error: a refused call, a missing device or file leaves standard
    // output empty.
    if (code == 2 || code == 3 || code == 5)
        QCOMPARE(run.out, QString());
    if (quiet) {
        // Quiet rows are refused before any port is touched: the simulator neither received a
        // command nor had its port opened.
        QCOMPARE(m_device.commands(), QStringList());
        QCOMPARE(m_device.openCount(), 0);
    }
    // A refused call writes no file; a write refused for its file or its backup leaves no
    // backup behind.
    if (code == 2 && file.isEmpty())
        QVERIFY(!QFile::exists(path));
    if (code == 5)
        QCOMPARE(backups(), QStringList());
    // A refused write sends no set command; an accepted one ends with "swr1"; one cut off has
    // begun but not ended.
    const bool begun = code == 0 || code == 6 || !trigger.isEmpty();
    if (args.value(0) == QLatin1String("setup") && args.value(1) == QLatin1String("put"))
        QCOMPARE(!setCommands().isEmpty(), begun);
    if (begun)
        QCOMPARE(setCommands().last() == QLatin1String("swr1"), trigger.isEmpty());
    if (!sent.isEmpty())
        QVERIFY2(setCommands().contains(sent), qPrintable(setCommands().join(QLatin1Char('|'))));
}

void TestCli::setupFileRefused_data() {
    // The three columns: label, named and defect.
    QTest::addColumn<QString>("label");  // the field's label in the file
    QTest::addColumn<QString>("named");  // how the refusal names it: "field (key)"
    QTest::addColumn<QString>("defect"); // "missing", "empty" or the value put in
    QTest::addColumn<bool>("strainGauge");
    struct Field {
        const char *label;
        const char *named;
        const char *outside; // a value next to the allowed ones, which the window would take
        bool strainGauge;
    };
    // Nine fields, each given three defects, make 27 rows named "label defect", e.g.
    // "Alarm1hysterese 0.04".
    static constexpr Field Fields[] = {
        {"Relais1polatität", "Relais 1 oberhalb SP1 (Relais1pol)", "7", false},
        {"Relais2polatität", "Relais 2 oberhalb SP2 (Relais2pol)", "0.5", false},
        {"Alarm1hysterese", "Hysterese Relais 1 / SP1 (Alarm1hysterese)", "0.04", false},
        {"Alarm2hysterese", "Hysterese Relais 2 / SP2 (Alarm2hysterese)", "2.01", false},
        {"Sicherheitsmodus", "Sicherheitsmodus (Sicherheitsmodus)", "7", false},
        {"Druckrichtung", "Funktion (Zug/Druck) (Druckrichtung)", "0.4", true},
        {"Nullpotimitte", "0 - Poti (Nullpotimitte)", "0.1", true},
        {"20mA Poti links", "V - Poti links (20mA Poti links)", "2.04", true},
        {"20mA Poti rechts", "V - Poti rechts (20mA Poti rechts)", "1.04", true},
    };
    for (const Field &field : Fields) {
        for (const char *defect : {"missing", "empty", field.outside})
            QTest::addRow("%s %s", field.label, defect)
                << QString::fromUtf8(field.label) << QString::fromUtf8(field.named)
                << QString::fromUtf8(defect) << field.strainGauge;
    }
}

// A setup file that lacks a field, leaves it empty or gives it a value none of its list items
// has is refused by setup diff, setup put and setup restore alike (exit 5, the field named), the
// fields every model has before the port is opened, the strain-gauge ones once the type
// questions have told the model: no setup print is asked for, no set command sent.
void TestCli::setupFileRefused() {
    QFETCH(QString, label);
    QFETCH(QString, named);
    QFETCH(QString, defect);
    QFETCH(bool, strainGauge);
    QStringList lines = SetupFile::lines(twoFieldsChanged(), QDateTime::currentDateTime());
    // Matches the label, any spaces, a colon and a value without spaces; "missing" removes the
    // whole match and the other defects replace only the value, e.g. "Alarm1hysterese : 1.0"
    // becomes "Alarm1hysterese : 0.04".
    const QRegularExpression labelled(QRegularExpression::escape(label) +
                                      QStringLiteral(" *: (\\S+)"));
    bool found = false;
    for (QString &line : lines) {
        const QRegularExpressionMatch match = labelled.match(line);
        if (!match.hasMatch())
            continue;
        found = true;
        if (defect == QLatin1String("missing"))
            line.remove(match.capturedStart(), match.capturedLength());
        else
            line.replace(match.capturedStart(1), match.capturedLength(1),
                         defect == QLatin1String("empty") ? QString() : defect);
    }
    // A label no longer in the written file fails here instead of testing an unchanged file.
    QVERIFY(found);
    const QString path = m_dir->filePath(QStringLiteral("setup.txt"));
    QCOMPARE(FileWriter::save(path, SetupFile::encode(lines)), QString());
    // A missing and an empty value are reported alike, as without value, followed in both cases by
    // the allowed values.
    const QString said =
        defect == QLatin1String("missing") || defect == QLatin1String("empty")
            ? named + QStringLiteral(": ohne Wert; erlaubt sind ")
            : named + QStringLiteral(": %1 ist nicht erlaubt; erlaubt sind ").arg(defect);

    for (const QStringList &args :
         {QStringList{"setup", "diff", path}, QStringList{"setup", "put", path},
          QStringList{"setup", "restore", path}}) {
        const CliRun run = cli(args);
        // The command line is put before its error text so a failure shows which of the three
        // calls it was.
        const QString shown = args.join(QLatin1Char(' ')) + QStringLiteral(": ") + run.err;
        QVERIFY2(run.code == 5, qPrintable(QString::number(run.code) + QLatin1Char(' ') + shown));
        QVERIFY2(run.err.contains(said), qPrintable(shown));
        QCOMPARE(run.out, QString());
        QVERIFY2(!run.err.contains(QStringLiteral("stimmt mit der Datei überein")),
                 qPrintable(shown));
        QCOMPARE(setCommands(), QStringList());
        // The strain-gauge fields can only be judged once the type questions have answered, so the
        // port was opened but no setup print asked; the others are refused without opening the
        // port at all.
        if (strainGauge)
            QVERIFY2(!m_device.commands().contains(QStringLiteral("spr")),
                     qPrintable(m_device.commands().join(QLatin1Char(' '))));
        else
            QCOMPARE(m_device.openCount(), 0);
    }
    QCOMPARE(backups(), QStringList());
}

void TestCli::backupReadsBackAsAnotherSetup_data() {
    QTest::addColumn<QString>("control");
    // The device's zero centre has no item: its backup file says "0.0", which reads back as
    // "-0,50 … +0,50 mV/V", another setup than the device's.
    QTest::newRow("zero centre beyond the items") << "set nullpo 3";
    QTest::newRow("zero centre missing from the print") << "set nullpo missing";
}

// A backup counts only once it reads back field by field as the setup it keeps: one that does
// not is removed and the write stops before any set command (vtk290-cli asks for --no-backup).
void TestCli::backupReadsBackAsAnotherSetup() {
    QFETCH(QString, control);
    // The simulator's state is set before the setup file is written and put.
    QVERIFY(m_device.control(control));
    const QString path = writeSetupFile(QStringLiteral("neu.txt"), twoFieldsChanged());
    const CliRun put = cli({QStringLiteral("setup"), QStringLiteral("put"), path});
    QVERIFY2(put.code == 5, qPrintable(QString::number(put.code) + QLatin1Char(' ') + put.err));
    QVERIFY2(put.err.contains(
                 QStringLiteral("lässt sich nicht zurücklesen: sie enthält nicht das gesicherte "
                                "Setup")),
             qPrintable(put.err));
    QVERIFY2(put.err.contains(QStringLiteral("Nichts wurde geschrieben.")), qPrintable(put.err));
    QVERIFY2(put.out.contains(QStringLiteral("Hysterese Relais 1 / SP1")), qPrintable(put.out));
    // The device was asked for its setup print, so a backup was written from it; it is gone again
    // and no set command followed, while standard output still lists the differences.
    QVERIFY(m_device.commands().contains(QStringLiteral("spr")));
    QCOMPARE(setCommands(), QStringList());
    QCOMPARE(backups(), QStringList());
}

void TestCli::portMessages_data() {
    // VTK290_PORTS, its entries written with DEVICE (the simulator), ABSENT (a path that is not
    // there), FILE, FOLDER, REFUSED (a server port nobody listens on), CLOSING (a server that
    // closes each connection at once); empty: the device alone.
    QTest::addColumn<QString>("ports");
    QTest::addColumn<QStringList>("args");
    // "fault …" lines go to the simulator; INTERRUPT sends SIGINT once the device got "Name";
    // RELATIVE_DATA_HOME gives a relative XDG_DATA_HOME and a HOME of the test's.
    QTest::addColumn<QStringList>("setting");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("said");    // on standard error
    QTest::addColumn<QStringList>("notSaid"); // nowhere on standard error
    QTest::addColumn<QString>("out");         // the start of standard output
    // The scan's whole explanation, line by line, on standard error; the window's "Verbinden"
    // shows the same: the last line as its message, the others under it. Empty: not asked.
    QTest::addColumn<QStringList>("explained");

    const QStringList scan{"scan"};
    const QStringList none;
    const QString connectDevice =
        "Kein KT 290 gefunden. Verbinden Sie den Computer mit dem KT 290 und schließen Sie den "
        "KT 290 an die Spannungsversorgung an.";
    const QString noPortOpened =
        "Kein KT 290 gefunden. Die Schnittstelle wird von einem andren Programm belegt. Beenden "
        "Sie das andere Programm und versuchen Sie es neu.";
    const QString serverUnreachable =
        "Kein KT 290 gefunden. Der Schnittstellen-Server ist nicht erreichbar.";
    // Entries are numbered in list order, so the missing path is COM1 and the simulator COM2; the
    // not-found message must not appear once a device is found.
    QTest::newRow("absent entry before the device")
        << "ABSENT;DEVICE" << scan << none << 0
        << QStringList{"Die Schnittstelle COM1 (ABSENT) gibt es nicht."}
        << QStringList{"Kein KT 290"} << "COM2\tDEVICE\tKT290" << QStringList{};
    QTest::newRow("refused server before the device")
        << "REFUSED;DEVICE" << scan << none << 0 << QStringList{"REFUSED: Verbindung abgelehnt"}
        << QStringList{"Kein KT 290"} << "COM2\tDEVICE\tKT290" << QStringList{};
    QTest::newRow("a file and a folder before the device")
        << "FILE;FOLDER;DEVICE" << scan << none << 0
        << QStringList{"Die Datei FILE ist keine serielle Schnittstelle.",
                       "Der Ordner FOLDER ist keine serielle Schnittstelle."}
        << QStringList{"darf nicht", "lässt sich nicht"} << "COM3\tDEVICE\tKT290" << QStringList{};
    // Each failed entry gets its own line, then the closing summary. In these rows a failed server
    // entry makes the summary serverUnreachable, while a missing path or a file alone gives
    // noPortOpened.
    QTest::newRow("every failed entry, no device")
        << "ABSENT;REFUSED;FILE" << scan << none << 3
        << QStringList{"Die Schnittstelle COM1 (ABSENT) gibt es nicht.",
                       "REFUSED: Verbindung abgelehnt",
                       "Die Datei FILE ist keine serielle Schnittstelle.", "Kein KT 290 gefunden."}
        << QStringList{} << ""
        << QStringList{"Die Schnittstelle COM1 (ABSENT) gibt es nicht.",
                       "REFUSED: Verbindung abgelehnt",
                       "Die Datei FILE ist keine serielle Schnittstelle.", serverUnreachable};
    // The name set differs by one space from the answer the scan accepts (see trace()), so the
    // simulator counts as another device.
    QTest::newRow("free port, another device answers")
        << "DEVICE" << scan << QStringList{"set name KT 290 V1.03"} << 3 << none << none << ""
        << QStringList{"An COM1 (DEVICE) antwortet ein anderes Gerät: \"KT 290 V1.03\"",
                       connectDevice};
    QTest::newRow("missing path, then another device")
        << "ABSENT;DEVICE" << scan << QStringList{"set name KT 290 V1.03"} << 3 << none << none
        << ""
        << QStringList{"Die Schnittstelle COM1 (ABSENT) gibt es nicht.",
                       "An COM2 (DEVICE) antwortet ein anderes Gerät: \"KT 290 V1.03\"",
                       connectDevice};
    QTest::newRow("missing path alone")
        << "ABSENT" << scan << none << 3 << none << none << ""
        << QStringList{"Die Schnittstelle COM1 (ABSENT) gibt es nicht.", noPortOpened};
    // HOLD opens the simulator's port from this process first, so the tool finds it busy.
    QTest::newRow("busy port")
        << "DEVICE" << scan << QStringList{"HOLD"} << 3 << none << none << ""
        << QStringList{"Die Schnittstelle COM1 (DEVICE) ist belegt: ein anderes Programm hat sie "
                       "geöffnet.",
                       "Kein KT 290 gefunden. Die Schnittstelle COM1 ist belegt: ein anderes "
                       "Programm hat sie geöffnet. Beenden Sie das andere Programm und versuchen "
                       "Sie es neu."};
    QTest::newRow("refused server alone")
        << "REFUSED" << scan << none << 3 << none << none << ""
        << QStringList{"REFUSED: Verbindung abgelehnt", serverUnreachable};
    QTest::newRow("a file alone") << "FILE" << scan << none << 3 << none << none << ""
                                  << QStringList{"Die Datei FILE ist keine serielle Schnittstelle.",
                                                 noPortOpened};
    // A server that accepts and closes at once is reported as its port being taken, not as a local
    // port another program opened.
    QTest::newRow("server that closes at once")
        << "CLOSING" << scan << none << 3
        << QStringList{"CLOSING: Port des Servers belegt", "Kein KT 290 gefunden."}
        << QStringList{"ein anderes Programm hat sie geöffnet"} << ""
        << QStringList{"CLOSING: Port des Servers belegt", serverUnreachable};
    QTest::newRow("--port a file")
        << "" << QStringList{"--port", "FILE", "readout"} << none << 3
        << QStringList{"Die Datei FILE ist keine serielle Schnittstelle."}
        << QStringList{"antwortet kein KT 290", "darf nicht"} << "" << QStringList{};
    QTest::newRow("interrupted scan that found no device")
        << "" << scan << QStringList{"fault silent", "INTERRUPT"} << 130
        << QStringList{"Abgebrochen, bevor ein KT 290 gefunden wurde."}
        << QStringList{"Jeder Befehl hat das Gerät"} << "" << QStringList{};
    // The relative "daten" must be ignored: the backup goes under HOME/.local/share, and
    // portMessages checks that no "daten" folder appeared in the working directory.
    QTest::newRow("relative XDG_DATA_HOME ignored")
        << "" << QStringList{"setup", "put", "CHANGED"} << QStringList{"RELATIVE_DATA_HOME"} << 0
        << QStringList{"Das Setup des Geräts ist gesichert in HOME/.local/share/vtk290/backups/"
                       "KT290-0042-"}
        << QStringList{} << "Feld" << QStringList{};
}

// What vtk290-cli says of each port it could not use: every entry of the port list that failed,
// also when a later one holds the device, in the words of its kind; a scan that found no device
// is explained by the window in the same lines.
void TestCli::portMessages() {
    QFETCH(QString, ports);
    QFETCH(QStringList, args);
    QFETCH(QStringList, setting);
    QFETCH(int, code);
    QFETCH(QStringList, said);
    QFETCH(QStringList, notSaid);
    QFETCH(QString, out);
    QFETCH(QStringList, explained);
    // Made for every row, so that CLOSING can be replaced by its address; rows that do not list it
    // never connect.
    ClosingServer closing;
    const QString file = m_dir->filePath(QStringLiteral("passwd"));
    // An ordinary file, to be offered as a port that is not a serial port.
    QCOMPARE(FileWriter::save(file, QByteArray("root:x:0:0:root:/root:/bin/bash\n")), QString());
    const QString home = m_dir->filePath(QStringLiteral("home"));
    const QString changed = writeSetupFile(QStringLiteral("neu.txt"), twoFieldsChanged());
    const QList<QPair<QString, QString>> names{
        {QStringLiteral("DEVICE"), m_device.portPath()},
        {QStringLiteral("ABSENT"), m_dir->filePath(QStringLiteral("ttyUSB7"))},
        {QStringLiteral("FILE"), file},
        {QStringLiteral("FOLDER"), m_dir->path()},
        {QStringLiteral("REFUSED"),
         QStringLiteral("tcp://127.0.0.1:%1").arg(Ser2NetProcess::freePort())},
        {QStringLiteral("CLOSING"), closing.address()},
        {QStringLiteral("CHANGED"), changed},
        {QStringLiteral("HOME"), home}};
    // Every placeholder in a text becomes its path or address, so ports, arguments and expected
    // messages all use the same values.
    const auto named = [&names](QString text) {
        for (const auto &[name, value] : names)
            text.replace(name, value);
        return text;
    };
    if (!ports.isEmpty())
        m_cli.env.insert(QStringLiteral("VTK290_PORTS"), named(ports));
    for (QString &arg : args)
        arg = named(arg);
    bool interrupt = false;
    // Another program holding the device's port.
    QSerialPort holder(m_device.portPath());
    for (const QString &line : setting) {
        if (line == QLatin1String("INTERRUPT")) {
            interrupt = true;
        } else if (line == QLatin1String("HOLD")) {
            QVERIFY(holder.open(QIODevice::ReadWrite));
        } else if (line == QLatin1String("RELATIVE_DATA_HOME")) {
            m_cli.env.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("daten"));
            m_cli.env.insert(QStringLiteral("HOME"), home);
            // The working directory is the test's folder, so a relative "daten" would appear there
            // if the tool used it.
            m_cli.workingDirectory = m_dir->path();
        } else {
            QVERIFY(m_device.control(line));
        }
    }

    CliRun run;
    if (interrupt) {
        // Ctrl+C while the silent device is asked for its name.
        QProcess *process = m_cli.start(args);
        QVERIFY(QTest::qWaitFor(
            [this] { return m_device.commands().contains(QStringLiteral("Name")); }, 30000));
        QCOMPARE(::kill(pid_t(process->processId()), SIGINT), 0);
        run = m_cli.finish(process);
    } else {
        run = cli(args);
    }
    // m_cli lives across tests and init() does not reset the working directory, so it is cleared
    // here.
    m_cli.workingDirectory.clear();
    QVERIFY2(run.code == code, qPrintable(QString::number(run.code) + QLatin1Char(' ') + run.err));
    for (const QString &text : said)
        QVERIFY2(run.err.contains(named(text)), qPrintable(named(text) + "\n---\n" + run.err));
    for (const QString &text : notSaid)
        QVERIFY2(!run.err.contains(named(text)), qPrintable(named(text) + "\n---\n" + run.err));
    // Messages go to standard error: without a device standard output stays empty.
    if (out.isEmpty())
        QCOMPARE(run.out, QString());
    else
        QVERIFY2(run.out.startsWith(named(out)), qPrintable(run.out));
    if (setting.contains(QStringLiteral("RELATIVE_DATA_HOME")))
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("daten"))));
    if (explained.isEmpty())
        return;

    QStringList lines;
    for (const QString &line : explained)
        lines << named(line);
    // The whole of standard error must be exactly the explanation lines, in order.
    QCOMPARE(run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts), lines);
    // The window gets the same list as the tool, split on ';', and the rig sets it in the
    // environment while it lives.
    m_rig = WindowRig::make({named(ports).split(QLatin1Char(';'))});
    // Answers with accept(), and records the one box "Verbinden" shows.
    MessageBoxCatcher boxes(50);
    m_rig->form()->BitBtnVerbinden->click();
    QCOMPARE(boxes.boxes.size(), 1);
    const MessageBoxCatcher::Box &box = boxes.boxes.first();
    QCOMPARE(box.title, QStringLiteral("Fehler"));
    QCOMPARE(box.icon, QMessageBox::Information);
    // The last line is the box's text and the lines before it its informative text; e.g. for
    // "missing path alone" the text is noPortOpened and the line under it names COM1's missing
    // path.
    QCOMPARE(box.text, lines.last());
    QCOMPARE(box.informativeText.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             lines.mid(0, lines.size() - 1));
}

// Every command that works on the device (and every one the table marks as needing its F.Nr)
// has the F.Nr asked right after the device was found, before its own first question: the
// history puts whatever the command does to that F.Nr. (The read-out asks it among its own.)
void TestCli::serialNumberFirst_data() {
    QTest::addColumn<QStringList>("args"); // SETUP: a setup file, DIR: the test's folder
    // Rows are added in QMap key order, so their order follows the command names alphabetically.
    QMap<QString, QStringList> calls{
        {"scan", {"scan"}},
        {"report", {"report"}},
        {"record", {"record", "-o", "DIR/bericht.pdf", "--ergebnis", "in-ordnung"}},
        {"log", {"log"}},
        {"setup get", {"setup", "get", "DIR/geraet.txt"}},
        {"setup diff", {"setup", "diff", "SETUP"}},
        {"setup put", {"setup", "put", "SETUP", "--dry-run"}},
        {"setup restore", {"setup", "restore", "SETUP", "--dry-run"}},
    };
    // A command new in the table without a call here has an empty row, which fails.
    for (const QString &name : CommandsAskingSerialNumber())
        calls.insert(name, calls.value(name));
    for (auto it = calls.cbegin(); it != calls.cend(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.value();
}

void TestCli::serialNumberFirst() {
    QFETCH(QStringList, args);
    QVERIFY2(!args.isEmpty(), "no call of this command in the test's list");
    const QString setup = writeSetupFile(QStringLiteral("neu.txt"), twoFieldsChanged());
    for (QString &arg : args)
        arg.replace(QStringLiteral("SETUP"), setup).replace(QStringLiteral("DIR"), m_dir->path());
    const CliRun run = cli(args);
    // Exit 1 is accepted because setup diff finds the two changed fields.
    QVERIFY2(run.code == 0 || run.code == 1,
             qPrintable(QString::number(run.code) + QLatin1Char(' ') + run.err));
    const QStringList commands = m_device.commands();
    const qsizetype serial = commands.indexOf(QStringLiteral("fnr"));
    // fnr must be asked, and not first, since the scan's "Name" at least precedes it.
    QVERIFY2(serial > 0, qPrintable(commands.join(QLatin1Char(' '))));
    // Before it: the name of the scan and the type questions, nothing of the command's own.
    for (const QString &command : commands.mid(0, serial))
        QVERIFY2(QStringList({"Name", "inpmv", "inpv"}).contains(command),
                 qPrintable(commands.join(QLatin1Char(' '))));
    QCOMPARE(setCommands(), QStringList());
}

// Answered without the device: the port is never opened.
void TestCli::callsWithoutDevice_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");      // a pattern standard output matches
    QTest::addColumn<QString>("notShown"); // what the help of that command does not offer

    // The version must be four dot-separated numbers and the only line of standard output.
    const QString version = QStringLiteral("^vtk290-cli \\d+\\.\\d+\\.\\d+\\.\\d+\\n$");
    QTest::newRow("--version") << QStringList{"--version"} << version << "";
    QTest::newRow("-V after a command") << QStringList{"readout", "-V"} << version << "";
    QTest::newRow("help") << QStringList{"help"}
                          << "^Aufruf: vtk290-cli .*\\n  130  unterbrochen \\(Strg\\+C, SIGTERM, "
                             "SIGHUP\\).*Befehl ab\\n$"
                          << "";
    QTest::newRow("help setup put") << QStringList{"help", "setup", "put"}
                                    << "^Aufruf: vtk290-cli setup put DATEI \\[--port "
                                       "COMn\\|PFAD\\|ADRESSE\\] .*--dry-run.*--no-backup"
                                    << "--json";
    QTest::newRow("help setup: every setup command")
        << QStringList{"help", "setup"}
        << "^Aufruf: vtk290-cli setup get .*Aufruf: vtk290-cli setup diff .*"
           "Aufruf: vtk290-cli setup put .*Aufruf: vtk290-cli setup restore "
        << "--json";
    QTest::newRow("readout --help")
        << QStringList{"readout", "--help"} << "^Aufruf: vtk290-cli readout .*--json"
        << "-o DATEI";
}

void TestCli::callsWithoutDevice() {
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(QString, notShown);
    const CliRun run = cli(args);
    QCOMPARE(run.code, 0);
    QCOMPARE(run.err, QString());
    QVERIFY2(QRegularExpression(out, QRegularExpression::DotMatchesEverythingOption)
                 .match(run.out)
                 .hasMatch(),
             qPrintable(run.out));
    if (!notShown.isEmpty())
        QVERIFY2(!run.out.contains(notShown), qPrintable(run.out));
    // These calls must not open the simulator's port.
    QCOMPARE(m_device.openCount(), 0);
}

// A bench of two amplifiers, a silent port, a busy one and one that does not exist: every port
// is asked and named.
void TestCli::scanAll() {
    SimulatorProcess second;
    SimulatorProcess silent;
    SimulatorProcess busy;
    // The second simulator is of type X2 with F.Nr 7, which the expected line shows padded as
    // "0007".
    QVERIFY(second.start({QStringLiteral("--type"), QStringLiteral("X2")}));
    QVERIFY(second.control(QStringLiteral("set fnr 7")));
    QVERIFY(silent.start({}));
    QVERIFY(silent.control(QStringLiteral("fault silent")));
    QVERIFY(busy.start({}));
    QSerialPort holder(busy.portPath());
    // The busy port is held by this process for the whole test, so the scan must report it busy
    // rather than open it.
    QVERIFY(holder.open(QIODevice::ReadWrite));
    const QString absent = m_dir->filePath(QStringLiteral("absent"));
    const QStringList paths{m_device.portPath(), second.portPath(), silent.portPath(),
                            busy.portPath(), absent};
    m_cli.env.insert(QStringLiteral("VTK290_PORTS"), paths.join(QLatin1Char(';')));

    const CliRun run = cli({QStringLiteral("scan"), QStringLiteral("--all")});
    QCOMPARE(run.code, 0);
    // Five entries from the list plus three more slots without a path make eight lines, matching
    // the eight JSON elements checked below.
    const QStringList expected{
        QStringLiteral("COM1\t%1\tKT 290: KT 290.X1 - DMS-Schaltverstärker, F.Nr 0042")
            .arg(paths[0]),
        QStringLiteral("COM2\t%1\tKT 290: KT 290.X2 - Strom-Schaltverstärker, F.Nr 0007")
            .arg(paths[1]),
        QStringLiteral("COM3\t%1\tkeine Antwort").arg(paths[2]),
        QStringLiteral("COM4\t%1\tbelegt").arg(paths[3]),
        QStringLiteral("COM5\t%1\tnicht vorhanden").arg(paths[4]),
        QStringLiteral("COM6\t-\tnicht vorhanden"),
        QStringLiteral("COM7\t-\tnicht vorhanden"),
        QStringLiteral("COM8\t-\tnicht vorhanden"),
    };
    QCOMPARE(run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    // No calibration resistor, no setup: the type questions and the F.Nr only.
    QCOMPARE(second.commands(), QStringList({"Name", "inpmv", "inpv", "fnr"}));
    // The count is the holder's own opening alone: the scan never opened the busy port.
    QCOMPARE(busy.openCount(), 1); // the holder's own

    const CliRun json =
        cli({QStringLiteral("scan"), QStringLiteral("--all"), QStringLiteral("--json")});
    QCOMPARE(json.code, 0);
    const QJsonArray ports = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QCOMPARE(ports.size(), 8);
    QCOMPARE(ports[1].toObject().value("status").toString(), QStringLiteral("kt290"));
    QCOMPARE(ports[1].toObject().value("serialNumber").toInt(), 7);
    QCOMPARE(ports[1].toObject().value("path").toString(), paths[1]);
    QCOMPARE(ports[2].toObject().value("status").toString(), QStringLiteral("silent"));
    QCOMPARE(ports[3].toObject().value("status").toString(), QStringLiteral("busy"));
    QCOMPARE(ports[4].toObject().value("status").toString(), QStringLiteral("absent"));

    // Without --all the first amplifier is the one.
    const CliRun first = cli({QStringLiteral("scan")});
    QCOMPARE(first.code, 0);
    QCOMPARE(first.out, QStringLiteral("COM1\t%1\tKT290 V1.03\n").arg(paths[0]));
}

// Backups listed newest first; the newest of the connected device put back through a write that
// is itself backed up.
void TestCli::backupsAndRestore() {
    const QString folder = m_dataHome + QStringLiteral("/vtk290/backups");
    QVERIFY(QDir().mkpath(folder));
    // A backup is made the way the tool writes one: a setup file, with an extra type line added
    // only when a type is given.
    const auto backup = [&folder](const QString &name, const SetupFields &fields,
                                  const QString &type) {
        QStringList lines = SetupFile::lines(fields, QDateTime::currentDateTime());
        if (!type.isEmpty())
            lines << QStringLiteral(" Gerätetyp       : ") + type;
        const QString path = folder + QLatin1Char('/') + name;
        return FileWriter::save(path, SetupFile::encode(lines)).isEmpty() ? path : QString();
    };
    const QString x1 = QStringLiteral("KT 290.X1 - DMS-Schaltverstärker");
    const QString older = backup("KT290-0042-20260101-100000.txt", deviceSetup(), x1);
    const QString newer = backup("KT290-0042-20260102-100000.txt", twoFieldsChanged(), x1);
    // This backup has no type line, so the listing shows it as "unbekannt".
    const QString other = backup("KT290-0007-20260103-100000.txt", deviceSetup(), {});
    QVERIFY(!older.isEmpty() && !newer.isEmpty() && !other.isEmpty());
    // Named like a backup, the newest of F.Nr 42 even, but holding no setup: not a backup.
    QVERIFY(FileWriter::save(folder + QStringLiteral("/KT290-0042-20260104-100000.txt"),
                             QByteArray("Einkaufsliste\r\n"))
                .isEmpty());

    const CliRun all = cli({QStringLiteral("backups")});
    QCOMPARE(all.code, 0);
    // The three real backups, newest first; the file without a setup is left out although its name
    // sorts last.
    QCOMPARE(all.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             QStringList({"2026-01-03 10:00:00\t0007\tunbekannt\t" + other,
                          "2026-01-02 10:00:00\t0042\t" + x1 + "\t" + newer,
                          "2026-01-01 10:00:00\t0042\t" + x1 + "\t" + older}));
    const CliRun json =
        cli({QStringLiteral("backups"), QStringLiteral("42"), QStringLiteral("--json")});
    QCOMPARE(json.code, 0);
    const QJsonArray listed = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed[0].toObject().value("path").toString(), newer);
    QCOMPARE(listed[0].toObject().value("serialNumber").toInt(), 42);
    QCOMPARE(listed[0].toObject().value("type").toString(), x1);
    QCOMPARE(listed[0].toObject().value("time").toString(), QStringLiteral("2026-01-02T10:00:00"));
    // Listing backups must not open the device's port.
    QCOMPARE(m_device.openCount(), 0);

    // The newest backup of F.Nr 42 goes back, not the newer one of another device.
    const CliRun restore =
        cli({QStringLiteral("setup"), QStringLiteral("restore"), QStringLiteral("--latest")});
    QCOMPARE(restore.code, 0);
    QVERIFY2(restore.err.contains(QStringLiteral("Zurückgespielt wird %1\n").arg(newer)),
             qPrintable(restore.err));
    // The restored backup's changed fields were written as set commands.
    QVERIFY(setCommands().contains(QStringLiteral("al1hy 1.0")));
    QVERIFY(setCommands().contains(QStringLiteral("druck -1")));
    // The restore's own backup is the newest now and holds what the device had before.
    const QJsonArray after =
        QJsonDocument::fromJson(
            cli({QStringLiteral("backups"), QStringLiteral("42"), QStringLiteral("--json")})
                .out.toUtf8())
            .array();
    // The restore's own backup is now first of the three and must hold the device's setup from
    // before the restore.
    QCOMPARE(after.size(), 3);
    const QString made = after[0].toObject().value("path").toString();
    QVERIFY2(restore.err.contains(QStringLiteral("gesichert in %1\n").arg(made)),
             qPrintable(restore.err));
    QCOMPARE(after[0].toObject().value("type").toString(), x1);
    QCOMPARE(SetupDifferences(SetupFieldsFromText(SetupFile::load(made).text), deviceSetup(), true),
             QList<SetupDifference>());
    // Diff exits 0 against the restored file, so the device now holds exactly that setup.
    QCOMPARE(cli({QStringLiteral("setup"), QStringLiteral("diff"), newer}).code, 0);

    // Another device's backup goes in as asked (a replaced amplifier), with a warning.
    const CliRun foreign = cli({QStringLiteral("setup"), QStringLiteral("put"), other});
    QCOMPARE(foreign.code, 0);
    QVERIFY2(foreign.err.contains(QStringLiteral("F.Nr 0007")) &&
                 foreign.err.contains(QStringLiteral("F.Nr 0042")),
             qPrintable(foreign.err));
    // The restore of the device's own backup gave no warning, unlike the foreign one above.
    QVERIFY(!restore.err.contains(QStringLiteral("Warnung")));
}

void TestCli::trace() {
    const CliRun run = cli({QStringLiteral("--trace"), QStringLiteral("scan")});
    QCOMPARE(run.code, 0);
    // The trace goes to standard error alone: standard output keeps the scan's single line.
    QCOMPARE(run.out.count(QLatin1Char('\n')), 1);
    const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Each character of the command as it was sent, then the echo and answer as received.
    const QRegularExpression line(QStringLiteral("^ *(\\d+\\.\\d{3}) ([<>]) (.*)$"));
    QString sent;
    QString received;
    double last = 0;
    for (const QString &text : lines) {
        const QRegularExpressionMatch match = line.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        QVERIFY(match.captured(1).toDouble() >= last);
        last = match.captured(1).toDouble();
        (match.captured(2) == QLatin1String(">") ? sent : received) += match.captured(3);
    }
    // (A line-clearing CR may go before the first question.) The device found is identified.
    QVERIFY2(sent.endsWith(QStringLiteral("Name\\rinpmv\\rfnr\\r")), qPrintable(sent));
    QVERIFY2(received.contains(QStringLiteral("Name\\r\\nKT290 V1.03\\r\\n")),
             qPrintable(received));
}

void TestCli::windowWriteMakesBackup() {
    openWindow();
    // Two fields are changed through the window's setters, and the count of differences below
    // confirms that.
    setupstate::setSwitchPoints(*m_rig->windows.setup, true, true, 1.0, 0.0, false);
    setupstate::setRanges(*m_rig->windows.setup, -1, 0.0, 0.8333, 2.5);
    QCOMPARE(SetupDifferences(deviceSetup(), m_rig->windows.setup->fields(), true).size(), 2);

    clickAnswering(m_form->BitBtnDownload, QMessageBox::Ok);
    // With the comparison option forgotten and the backup working, writing shows no box at all.
    QCOMPARE(m_boxes, QStringList());
    const QStringList commands = m_device.commands();
    const qsizetype print = commands.lastIndexOf(QStringLiteral("spr"));
    QVERIFY(print >= 0);
    // The last setup print is followed directly by the first set command, so the window makes its
    // backup from that print and asks for no print after writing.
    QCOMPARE(commands.at(print + 1), QStringLiteral("R1POL 0"));
    QVERIFY(setCommands().contains(QStringLiteral("al1hy 1.0")));

    const QStringList saved = backups();
    QCOMPARE(saved.size(), 1);
    QVERIFY(saved.first().contains(QStringLiteral("/KT290-0042-")));
    QCOMPARE(SetupDifferences(SetupFieldsFromText(SetupFile::load(saved.first()).text),
                              deviceSetup(), true),
             QList<SetupDifference>());
}

void TestCli::windowFailedBackupAsks() {
    openWindow();
    setupstate::setSwitchPoints(*m_rig->windows.setup, true, true, 1.0, 0.0, false);
    QFile blocker(m_dataHome);
    // The data path becomes a file while `blocker` is open, so no backup folder can be made and
    // the window must ask.
    QVERIFY(blocker.open(QIODevice::WriteOnly));

    // The question's default is "Nein".
    MessageBoxCatcher watcher(50);
    watcher.answerWithDefault();
    m_form->BitBtnDownload->click();
    // Stopped before its records are read, so nothing more is answered or added.
    watcher.stop();
    m_boxes << watcher.texts;
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes.first().contains(QStringLiteral("ohne Sicherung")),
             qPrintable(m_boxes.first()));
    // The window writes nothing when the question is answered with its default.
    QCOMPARE(watcher.boxes.last().defaultAnswer, QMessageBox::No);
    QCOMPARE(setCommands(), QStringList());

    // "Ja" writes all the same.
    m_boxes.clear();
    // The same blocked backup asks again; answering Yes writes without a backup.
    clickAnswering(m_form->BitBtnDownload, QMessageBox::Yes);
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY(setCommands().contains(QStringLiteral("al1hy 1.0")));
}

void TestCli::windowCompareBeforeWrite() {
    openWindow();
    // The comparison option starts unchecked because openWindow() removed the remembered choice.
    QVERIFY(!m_form->VorDemSchreibenVergleichen1->isChecked());
    m_form->VorDemSchreibenVergleichen1->setChecked(true);

    // The device's own setup: nothing to write.
    setupstate::setSwitchPoints(*m_rig->windows.setup, true, true, 0.0, 0.0, false);
    setupstate::setRanges(*m_rig->windows.setup, 1, 0.0, 0.8333, 2.5);
    clickAnswering(m_form->BitBtnDownload, QMessageBox::Ok);
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes.first().contains(
                 QStringLiteral("mit dem Eingestellten überein. Es wurde nichts geschrieben")),
             qPrintable(m_boxes.first()));
    QCOMPARE(setCommands(), QStringList());
    QCOMPARE(backups(), QStringList());

    // Only the zero potentiometer differs: shown as well.
    setupstate::setRanges(*m_rig->windows.setup, 1, 0.25, 0.8333, 2.5);
    m_boxes.clear();
    // Cancel here meets the box's own rejecting button; nothing is written.
    clickAnswering(m_form->BitBtnDownload, QMessageBox::Cancel);
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes.first()
                 .split(QLatin1Char('\n'))
                 .contains(QStringLiteral("0 - Poti: -0,50 … +0,50 mV/V → -0,25 … +0,75 mV/V")),
             qPrintable(m_boxes.first()));
    QCOMPARE(setCommands(), QStringList());

    // Two fields differ: shown, and not written on "Abbrechen".
    setupstate::setSwitchPoints(*m_rig->windows.setup, true, true, 1.0, 0.0, false);
    setupstate::setRanges(*m_rig->windows.setup, -1, 0.0, 0.8333, 2.5);
    m_boxes.clear();
    m_boxButtons.clear();
    clickAnswering(m_form->BitBtnDownload, QMessageBox::Cancel);
    QCOMPARE(m_boxes.size(), 1);
    // The buttons say what they do; the default writes nothing.
    QCOMPARE(m_boxButtons.first(), QStringList({"Schreiben", "Abbrechen", "default: Abbrechen"}));
    const QStringList shown = m_boxes.first().split(QLatin1Char('\n'));
    QVERIFY(shown.contains(QStringLiteral("Hysterese Relais 1 / SP1: 0,0 mA → 1,0 mA")));
    QVERIFY(shown.contains(QStringLiteral("Funktion (Zug/Druck): Druck → Zug")));
    // Exactly two lines of the form "label: old → new", so no other field is shown as changed.
    QCOMPARE(shown.filter(QRegularExpression(QStringLiteral("^[^:]+: .+ → .+$"))).size(), 2);
    QCOMPARE(setCommands(), QStringList());

    // "Schreiben" writes.
    m_boxes.clear();
    clickAnswering(m_form->BitBtnDownload, QMessageBox::Ok);
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY(setCommands().contains(QStringLiteral("druck -1")));
    // The confirmed write made one backup, the first of this test.
    QCOMPARE(backups().size(), 1);

    // A file without relay 1's polarity line opens with relay 1 "stromlos", as the window's
    // rule has it; the comparison shows that change for a device whose relay 1 is energised.
    QVERIFY(m_device.control(QStringLiteral("set R1POL 1")));
    QStringList lines = SetupFile::lines(twoFieldsChanged(), QDateTime::currentDateTime());
    QVERIFY(lines[4].startsWith(QStringLiteral(" Relais1polatität: 0   ")));
    // The file's relay 1 line is overwritten with a relay 2 line, so the file no longer has a
    // relay 1 line.
    lines[4] = QStringLiteral(" Relais2polatität: 0");
    const QString withoutRelay1 = m_dir->filePath(QStringLiteral("ohne-relais1.txt"));
    QCOMPARE(FileWriter::save(withoutRelay1, SetupFile::encode(lines)), QString());
    QVERIFY(m_rig->windows.setup->applyText(SetupFile::load(withoutRelay1).text,
                                            CurrentSetup::Origin::File, withoutRelay1));
    m_boxes.clear();
    const QStringList setsBefore = setCommands();
    clickAnswering(m_form->BitBtnDownload, QMessageBox::Cancel);
    QCOMPARE(m_boxes.size(), 1);
    const QStringList relayShown = m_boxes.first().split(QLatin1Char('\n'));
    QVERIFY2(relayShown.contains(QStringLiteral("Relais 1 oberhalb SP1: erregt → stromlos")),
             qPrintable(m_boxes.first()));
    QCOMPARE(relayShown.filter(QRegularExpression(QStringLiteral("^[^:]+: .+ → .+$"))).size(), 1);
    QCOMPARE(setCommands(), setsBefore);

    // Remembered between runs.
    m_rig.reset();
    m_form = nullptr;
    openWindow(true);
    QVERIFY(m_form->VorDemSchreibenVergleichen1->isChecked());
}

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
