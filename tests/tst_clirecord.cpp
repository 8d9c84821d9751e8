#include "clirun.h"
#include "simulatorprocess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QtTest>
#include <memory>

// The service record from the command line: vtk290-cli's real process against the simulator,
// the PDF read back as text.
class TestCliRecord : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void recordFromDevice();
    void callRefused_data();
    void callRefused();

private:
    CliRun cli(const QStringList &args) { return m_cli.run(args); }

    std::unique_ptr<QTemporaryDir> m_dir;
    SimulatorProcess m_device;
    Cli m_cli;
};

namespace {

// The text of a PDF as pdftotext gives it, each line with its blanks folded; empty lines left out.
QStringList pdfLines(const QString &path) {
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
                  {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split('\n'))
        if (!line.simplified().isEmpty())
            lines << line.simplified().remove(QLatin1Char('\f'));
    return lines;
}

// The device's setup as the simulator is given it: hysteresis 0.5 / 1.0, relay 1 energised.
const QStringList DeviceSetup{"set al1hy 0.5", "set al2hy 1", "set druck -1", "set R1POL 1",
                              "set R2POL 0",   "set fehl 3",  "set mas 11.72"};

} // namespace

void TestCliRecord::initTestCase() {
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
             "pdftotext (poppler-utils) is missing");
}

void TestCliRecord::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_device.start({QStringLiteral("--type"), QStringLiteral("X1")}));
    for (const QString &line : DeviceSetup)
        QVERIFY2(m_device.control(line), qPrintable(line));
    m_cli.env = QProcessEnvironment::systemEnvironment();
    m_cli.env.insert(QStringLiteral("VTK290_PORTS"), m_device.portPath());
    // The history and the backups of the test's own; no screen for the record's drawing.
    m_cli.env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->filePath(QStringLiteral("data")));
    m_cli.env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    m_cli.env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_cli.env.remove(QStringLiteral("DISPLAY"));
    m_cli.env.remove(QStringLiteral("WAYLAND_DISPLAY"));
}

void TestCliRecord::cleanup() {
    m_device.stop();
}

// The record states the device, the values read when it is made, the device's setup, the last
// visit from the history with what changed since, and the technician's entries.
void TestCliRecord::recordFromDevice() {
    // An earlier visit that read the setup: the record's last visit.
    const QString earlier = m_dir->filePath(QStringLiteral("vorher.txt"));
    QCOMPARE(cli({QStringLiteral("setup"), QStringLiteral("get"), earlier}).code, 0);
    QVERIFY(m_device.control(QStringLiteral("set al2hy 2")));
    const CliRun readout = cli({QStringLiteral("readout"), QStringLiteral("--json")});
    QCOMPARE(readout.code, 0);
    const QJsonObject values = QJsonDocument::fromJson(readout.out.toUtf8()).object();
    const QString serial = QString::number(values.value(QLatin1String("serialNumber")).toInt())
                               .rightJustified(4, QLatin1Char('0'));

    const QString path = m_dir->filePath(QStringLiteral("bericht.pdf"));
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    const CliRun run = cli({"record", "-o", path, "--ergebnis", "nicht-in-ordnung", "--kunde",
                            "Stadtwerke Nord", "--techniker", "M. Keller", "--befund",
                            "Nullpunkt geprüft\nRelais 1 getauscht", "--auftrag", "A-4711"});
    const QDateTime end = QDateTime::currentDateTime().addSecs(1);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(run.out, QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5).startsWith("%PDF"));

    const QStringList lines = pdfLines(path);
    const QString all = lines.join(QLatin1Char('\n'));
    const QRegularExpression head(
        QStringLiteral("KT 290\\.X1 .*· F\\.Nr %1 · gelesen am (\\S+ \\S+)$")
            .arg(QRegularExpression::escape(serial)));
    const QRegularExpressionMatch match = head.match(lines.value(0));
    QVERIFY2(match.hasMatch(), qPrintable(all));
    const QDateTime readAt =
        QDateTime::fromString(match.captured(1), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    QVERIFY2(readAt >= start && readAt <= end, qPrintable(match.captured(1)));
    for (const char *row :
         {"Ergebnis nicht in Ordnung", "Kunde Stadtwerke Nord", "Techniker M. Keller",
          "Auftragsnummer A-4711", "Nullpunkt geprüft", "Relais 1 getauscht", "Ausgang 11,72mA",
          "Fehler Fehler 3: Brückensignal überschritten", "Relais 1 oberhalb SP1 erregt",
          "Hysterese Relais 1 / SP1 0,5 mA", "Hysterese Relais 2 / SP2 2,0 mA",
          "Funktion (Zug/Druck) Zug", "Hysterese Relais 2 / SP2 1,0 mA 2,0 mA",
          "Das Programm hat seit seinem Start kein Setup in dieses Gerät geschrieben.",
          "--- KT290 Status Anfang ---", "--- KT290 Status Ende ---"}) {
        const QString wanted = QString::fromUtf8(row);
        QVERIFY2(lines.contains(wanted), qPrintable(wanted + "\n\n" + all));
    }
    QVERIFY2(lines.contains("F.Nr " + serial), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("seither geänderte Felder des Setups:")), qPrintable(all));
    // The history knows the record with its result.
    const CliRun history = cli({QStringLiteral("history"), serial, QStringLiteral("--json")});
    QCOMPARE(history.code, 0);
    QVERIFY2(history.out.contains(QStringLiteral("\"result\": \"nicht in Ordnung\"")),
             qPrintable(history.out));
}

void TestCliRecord::callRefused_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    const QString pdf = QStringLiteral("FILE");
    QTest::newRow("no result") << QStringList{"record", "-o", pdf, "--kunde", "Stadtwerke"}
                               << "record braucht --ergebnis in-ordnung oder --ergebnis "
                                  "nicht-in-ordnung.";
    QTest::newRow("another result")
        << QStringList{"record", "-o", pdf, "--ergebnis", "gut"}
        << "--ergebnis ist in-ordnung oder nicht-in-ordnung, nicht \"gut\".";
    QTest::newRow("no file") << QStringList{"record", "--ergebnis", "in-ordnung"}
                             << "record braucht -o DATEI.pdf.";
}

// A call that lacks the result or the file is refused before the port is opened: no file,
// nothing sent.
void TestCliRecord::callRefused() {
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    const QString path = m_dir->filePath(QStringLiteral("bericht.pdf"));
    args.replaceInStrings(QStringLiteral("FILE"), path);
    const CliRun run = cli(args);
    QCOMPARE(run.code, 2);
    QCOMPARE(run.err.section(QLatin1Char('\n'), 0, 0), said);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(m_device.commands(), QStringList());
    QCOMPARE(m_device.openCount(), 0);
}

QTEST_GUILESS_MAIN(TestCliRecord)
#include "tst_clirecord.moc"
