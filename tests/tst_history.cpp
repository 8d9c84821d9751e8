#include "clirun.h"
#include "core/device/deviceconversation.h"
#include "core/history/historyrecorder.h"
#include "core/history/historystore.h"
#include "core/link/ucom.h"
#include "core/setup/currentsetup.h"
#include "core/setup/setuptransfer.h"
#include "fakeserialport.h"
#include "core/system/filewriter.h"
#include "core/setup/setupfile.h"
#include "gui/history/uhistory.h"
#include "simulatedkt290.h"
#include "simulatorprocess.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QPushButton>
#include <QtTest>

#include <cstdio>

// The device history: visits and their events kept across openings under the device that
// answered, its schema and the migration of older files, and the faults it must survive without
// losing what it holds or holding up the device: a damaged file, a full disk, a write-protected
// medium, another program holding the file, two programs starting together, a program killed
// while it writes.
class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void visitsKept();
    void schemaVersion_data();
    void schemaVersion();
    void version1Migrated();
    void damagedFileMovedAside();
    void fullDisk();
    void readOnlyMedium();
    void heldByOther();
    void recorderSaysWhenOpened();
    void twoProgramsStartTogether();
    void killedWhileWriting();
    void eventsUnderTheDevice_data();
    void eventsUnderTheDevice();
    void visitsThroughTheCommandLine();
    void putWhileHeld();
    void backupsTakenIn();
    void windowProgramTakesInBackups();
    void lastEndedVisit();
    void window();

private:
    // The simulator with the tests' values, vtk290-cli pointed at it with a data folder of the
    // test's, and a setup file that differs in two fields: its path (empty when any failed).
    QString startDevice(SimulatorProcess &device, Cli &program);

    QString m_file;
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

const QDateTime Start(QDate(2026, 3, 2), QTime(9, 15, 0));

// Runs SQL on the file through a connection of its own, as the other program would.
QVariant sql(const QString &file, const QString &statement) {
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("x"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(statement) && query.next())
                result = query.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("x"));
    return result;
}

bool run(const QString &program, const QStringList &args) {
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A tmpfs of this size at `folder` (cleanup() takes it away again).
bool mountSmallDisk(const QString &folder, const QString &size) {
    return QDir().mkpath(folder) &&
           run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                         QStringLiteral("-o"), QStringLiteral("size=") + size,
                                         QStringLiteral("vtk290-test"), folder});
}

} // namespace

QString TestHistory::startDevice(SimulatorProcess &device, Cli &program) {
    if (!device.start({}))
        return {};
    for (const char *line : simulated::DeviceValues) {
        if (!device.control(QLatin1String(line)))
            return {};
    }
    program.env.insert(QStringLiteral("VTK290_PORTS"), device.portPath());
    program.env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->filePath(QStringLiteral("daten")));
    const QString path = m_dir->filePath(QStringLiteral("neu.txt"));
    return FileWriter::save(path, SetupFile::encode(SetupFile::lines(
                                      simulated::twoFieldsChanged(), {})))
                   .isEmpty()
               ? path
               : QString();
}

void TestHistory::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_file = m_dir->filePath(QStringLiteral("history.sqlite"));
}

void TestHistory::cleanup() {
    run(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir->filePath(QStringLiteral("disk"))});
}

namespace {

const QString TypeX1 = QStringLiteral("KT 290.X1 - DMS-Schaltverstärker");
const QString TypeX2 = QStringLiteral("KT 290.X2 - Strom-Schaltverstärker");

HistoryStore::VisitRecord visitOf(int serial, const QString &type, const QDateTime &begun,
                                  QList<HistoryStore::Event> events = {}) {
    HistoryStore::VisitRecord visit;
    visit.serialNumber = serial;
    visit.typeText = type;
    visit.port = QStringLiteral("/dev/ttyUSB0");
    visit.begun = begun;
    visit.events = std::move(events);
    return visit;
}

QJsonObject setupWithHysteresis(const char *hysteresis) {
    SetupFields fields = simulated::deviceSetup();
    fields.hysteresis1Item = QString::fromUtf8(hysteresis);
    return SetupValues(fields, true);
}

} // namespace

void TestHistory::visitsKept() {
    {
        HistoryStore store(m_file);
        QVERIFY2(store.open(), qPrintable(store.problem()));
        auto first = visitOf(42, TypeX1, Start,
                             {{"readout", Start.addMSecs(2345), {{"input", 0.705}}}});
        first.ended = Start.addSecs(60);
        auto other = visitOf(77, TypeX2, Start.addDays(1));
        other.events << HistoryStore::Event{"readout", Start.addDays(1), {}};
        // The same F.Nr on another model is another device.
        auto sameNumber = visitOf(42, TypeX2, Start.addDays(1));
        sameNumber.events << HistoryStore::Event{"readout", Start.addDays(1), {}};
        QCOMPARE(store.save({&first, &other, &sameNumber}), HistoryStore::Outcome::Saved);
        QVERIFY(first.events.isEmpty() && first.endSaved);
        auto second = visitOf(42, TypeX1, Start.addDays(2),
                              {{"setupWrite", Start.addDays(2).addSecs(5), {{"sent", 9}}}});
        QCOMPARE(store.save({&second}), HistoryStore::Outcome::Saved);
    }
    // Opened again, by the other program as well.
    HistoryStore store(m_file);
    QVERIFY(store.open());
    const QList<HistoryStore::Device> devices = store.devices();
    QCOMPARE(devices.size(), 3);
    QCOMPARE(devices[0].serialNumber, 42);
    QCOMPARE(devices[0].typeText, TypeX1);
    QCOMPARE(devices[0].visits, 2);
    QCOMPARE(devices[0].lastSeen, Start.addDays(2));
    QCOMPARE(store.devices(42).size(), 2);

    const QList<HistoryStore::Visit> visits = store.visits(devices[0].id);
    QCOMPARE(visits.size(), 2);
    QCOMPARE(visits[0].port, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(visits[0].ended, Start.addSecs(60));
    QCOMPARE(visits[0].events.size(), 1);
    QCOMPARE(visits[0].events[0].at, Start.addMSecs(2345)); // milliseconds kept
    QCOMPARE(visits[0].events[0].data.value("input").toDouble(), 0.705);
    QVERIFY(!visits[1].ended.isValid()); // never ended: the program was killed, say
    QCOMPARE(visits[1].events[0].data.value("sent").toInt(), 9);
    // Kept in UTC, whatever the local time.
    QCOMPARE(sql(m_file, "SELECT begun FROM visits ORDER BY id LIMIT 1").toString(),
             Start.toUTC().toString(Qt::ISODateWithMs));
    QVERIFY(store.problem().isEmpty());
}

void TestHistory::schemaVersion_data() {
    QTest::addColumn<int>("version"); // of the file found
    QTest::addColumn<bool>("opens");
    QTest::newRow("no file") << -1 << true;
    QTest::newRow("an empty file of an older program") << 0 << true;
    QTest::newRow("this version") << HistoryStore::SchemaVersion << true;
    QTest::newRow("a newer version") << HistoryStore::SchemaVersion + 1 << false;
}

// Older files are migrated to this version; a newer one is left as it is.
void TestHistory::schemaVersion() {
    QFETCH(int, version);
    QFETCH(bool, opens);
    if (version == HistoryStore::SchemaVersion) {
        HistoryStore made(m_file);
        QVERIFY(made.open());
    } else if (version >= 0) {
        sql(m_file, QStringLiteral("PRAGMA user_version=%1").arg(version));
    }
    const QByteArray before = version > HistoryStore::SchemaVersion ? [&] {
        QFile file(m_file);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }() : QByteArray();

    HistoryStore store(m_file);
    QCOMPARE(store.open(), opens);
    QCOMPARE(sql(m_file, QStringLiteral("PRAGMA user_version")).toInt(),
             opens ? HistoryStore::SchemaVersion : version);
    auto visit = visitOf(42, TypeX1, Start, {{"readout", Start, {}}});
    if (opens) {
        QCOMPARE(store.save({&visit}), HistoryStore::Outcome::Saved);
        QVERIFY(store.problem().isEmpty());
    } else {
        QVERIFY2(store.problem().contains(QStringLiteral("neueren Version")),
                 qPrintable(store.problem()));
        QCOMPARE(store.save({&visit}), HistoryStore::Outcome::Failed);
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
}

// A file of the first version with visits: F.Nr texts become numbers, devices without F.Nr a
// device for each visit, local times UTC, setups of German rows the device's numbers; the
// backups it holds are not taken in again.
void TestHistory::version1Migrated() {
    QFile fixture(QFINDTESTDATA("data/history-v1.sql"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
        db.setDatabaseName(m_file);
        QVERIFY(db.open());
        for (const QByteArray &statement : fixture.readAll().split(';')) {
            if (!statement.trimmed().isEmpty())
                QVERIFY2(QSqlQuery(db).exec(QString::fromUtf8(statement)), statement.constData());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v1"));

    HistoryStore store(m_file);
    QVERIFY2(store.open(), qPrintable(store.problem()));
    QCOMPARE(sql(m_file, "PRAGMA user_version").toInt(), HistoryStore::SchemaVersion);
    const QList<HistoryStore::Device> devices = store.devices();
    QCOMPARE(devices.size(), 3); // 0042 and two visits without F.Nr
    const QList<HistoryStore::Device> numbered = store.devices(42);
    QCOMPARE(numbered.size(), 1);
    QCOMPARE(numbered[0].visits, 2);
    int unknown = 0;
    for (const HistoryStore::Device &device : devices)
        unknown += device.serialNumber ? 0 : 1;
    QCOMPARE(unknown, 2);

    const QList<HistoryStore::Visit> visits = store.visits(numbered[0].id);
    // The local time it was, now in UTC.
    QCOMPARE(visits[0].begun, QDateTime(QDate(2025, 1, 10), QTime(10, 15, 0, 250)));
    QCOMPARE(visits[0].begun.timeSpec(), Qt::UTC);
    QCOMPARE(visits[0].events[0].kind, QStringLiteral("setupRead"));
    QCOMPARE(visits[0].events[0].data["setup"].toObject()["hysteresis1"].toDouble(), 0.5);
    const auto found = visits[1].setupAsFound();
    const auto left = visits[1].setupAsLeft();
    QVERIFY(found && left);
    QCOMPARE(found->fields.hysteresis1Item, QStringLiteral("0,5 mA"));
    QCOMPARE(left->fields.hysteresis1Item, QStringLiteral("1,0 mA"));
    QCOMPARE(left->fields.relay2DeEnergised, false);
    QCOMPARE(left->fields.pressureIndex, 0);
    QCOMPARE(left->fields.zeroIndex, 1);
    QCOMPARE(left->fields.vPotiRightItem, QStringLiteral("0,83 mV/V"));
    QCOMPARE(visits[1].events[0].data["readBackDifferences"].toArray(),
             QJsonArray{"hysteresis2"});
    QCOMPARE(sql(m_file, "SELECT COUNT(*) FROM backups").toInt(), 2);
}

// A damaged file keeps its bytes under another name; a new history is made and said.
void TestHistory::damagedFileMovedAside() {
    const QByteArray garbage = QByteArray("SQLite format 3") + QByteArray(4000, '\x5a');
    {
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    HistoryStore store(m_file);
    QVERIFY2(store.open(), qPrintable(store.problem()));
    QVERIFY2(store.notice().contains(QStringLiteral("beschädigt")), qPrintable(store.notice()));
    const QStringList aside =
        QDir(m_dir->path()).entryList({QStringLiteral("history-beschaedigt-*.sqlite")});
    QCOMPARE(aside.size(), 1);
    QVERIFY(store.notice().contains(aside.first()));
    QFile kept(m_dir->filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), garbage);
    auto visit = visitOf(42, TypeX1, Start, {{"readout", Start, {}}});
    QCOMPARE(store.save({&visit}), HistoryStore::Outcome::Saved);
}

// A disk that takes nothing more: the events are refused with the reason in German and kept for
// a later try; what the history held before is still there.
void TestHistory::fullDisk() {
    const QString disk = m_dir->filePath(QStringLiteral("disk"));
    QVERIFY2(mountSmallDisk(disk, QStringLiteral("256k")),
             "a small tmpfs could not be mounted (this test needs root)");
    const QString file = disk + QStringLiteral("/history.sqlite");
    HistoryStore store(file);
    QVERIFY(store.open());
    auto visit = visitOf(42, TypeX1, Start, {{"readout", Start, {{"input", 1.0}}}});
    QCOMPARE(store.save({&visit}), HistoryStore::Outcome::Saved);
    {
        QFile filler(disk + QStringLiteral("/füllung"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) {
        }
    }
    const QString big(20000, QLatin1Char('x'));
    HistoryStore::Outcome outcome = HistoryStore::Outcome::Saved;
    for (int i = 0; i < 20 && outcome == HistoryStore::Outcome::Saved; ++i) {
        visit.events << HistoryStore::Event{"report", Start.addSecs(i), {{"text", big}}};
        outcome = store.save({&visit});
    }
    QCOMPARE(outcome, HistoryStore::Outcome::Failed);
    QCOMPARE(store.writeReason(), QStringLiteral("kein Platz mehr auf dem Datenträger"));
    QCOMPARE(visit.events.size(), 1); // kept
    QFile::remove(disk + QStringLiteral("/füllung"));
    QCOMPARE(store.save({&visit}), HistoryStore::Outcome::Saved);
    QCOMPARE(sql(file, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(store.visits(store.devices().first().id).first().events.first().kind,
             QStringLiteral("readout"));
}

// A history on a write-protected medium is read; what would be written is refused, said as such.
void TestHistory::readOnlyMedium() {
    const QString disk = m_dir->filePath(QStringLiteral("disk"));
    QVERIFY2(mountSmallDisk(disk, QStringLiteral("1m")),
             "a small tmpfs could not be mounted (this test needs root)");
    const QString file = disk + QStringLiteral("/history.sqlite");
    {
        HistoryStore store(file);
        QVERIFY(store.open());
        auto visit = visitOf(42, TypeX1, Start, {{"readout", Start, {{"output", 12.5}}}});
        QCOMPARE(store.save({&visit}), HistoryStore::Outcome::Saved);
    }
    QVERIFY(run(QStringLiteral("mount"),
                {QStringLiteral("-o"), QStringLiteral("remount,ro"), disk}));
    HistoryStore store(file);
    QVERIFY2(store.open(), qPrintable(store.problem()));
    QVERIFY(store.isReadOnly());
    QCOMPARE(store.devices().size(), 1);
    QCOMPARE(store.visits(store.devices().first().id).first().lastReadout()["output"].toDouble(),
             12.5);
    auto visit = visitOf(42, TypeX1, Start, {{"readout", Start, {}}});
    QCOMPARE(store.save({&visit}), HistoryStore::Outcome::Failed);
    QCOMPARE(store.writeReason(), QStringLiteral("schreibgeschützt"));
}

// Another program holds the file: a write gives up at once and keeps its events; the next one
// after the other let go writes them.
void TestHistory::heldByOther() {
    HistoryStore store(m_file);
    QVERIFY(store.open());
    auto visit = visitOf(42, TypeX1, Start, {{"readout", Start, {}}});
    {
        QSqlDatabase other =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(m_file);
        QVERIFY(other.open());
        QSqlQuery hold(other);
        QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(store.save({&visit}), HistoryStore::Outcome::Held);
        QVERIFY2(waited.elapsed() < 500, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(store.writeReason(), QStringLiteral("von einem anderen Programm gesperrt"));
        QCOMPARE(visit.events.size(), 1);
        QVERIFY(hold.exec(QStringLiteral("COMMIT")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    QCOMPARE(store.save({&visit}), HistoryStore::Outcome::Saved);
    QCOMPARE(store.devices().size(), 1);
}

// The window's menu item for the history follows the recorder's word that it opened the file:
// once, when the start opened it.
void TestHistory::recorderSaysWhenOpened() {
    ComLink link(std::make_unique<FakeSerialPort>());
    DeviceConversation conversation(link);
    CurrentSetup setup;
    SetupTransfer transfer(conversation, setup);
    HistoryStore store(m_file);
    HistoryRecorder recorder(conversation, transfer, store);
    QSignalSpy opened(&recorder, &HistoryRecorder::opened);
    QVERIFY(!store.isOpen());
    recorder.start();
    QVERIFY(store.isOpen());
    QCOMPARE(opened.size(), 1);
    recorder.start();
    QCOMPARE(opened.size(), 1);
}

// Two programs starting on a fresh history with backups to take in: the schema made once, every
// backup one visit, each program's own event kept. Several rounds, since the race is one of
// timing.
void TestHistory::twoProgramsStartTogether() {
    for (int round = 0; round < 4; ++round) {
        QTemporaryDir data;
        const QString backups = data.filePath(QStringLiteral("vtk290/backups"));
        QVERIFY(QDir().mkpath(backups));
        const QByteArray backup = SetupFile::encode(SetupFile::lines(simulated::deviceSetup(), {}));
        for (int i = 0; i < 40; ++i) {
            QFile file(backups + QStringLiteral("/KT290-%1-20250101-1200%2.txt")
                                     .arg(100 + i, 4, 10, QLatin1Char('0'))
                                     .arg(i % 60, 2, 10, QLatin1Char('0')));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(backup);
        }
        QList<std::shared_ptr<QProcess>> programs;
        for (int serial : {1, 2}) {
            auto program = std::make_shared<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
            env.insert(QStringLiteral("VTK290_HISTORY_STARTER"), QString::number(serial));
            program->setProcessEnvironment(env);
            programs << program;
        }
        for (const auto &program : programs)
            program->start(QCoreApplication::applicationFilePath(), {});
        for (const auto &program : programs) {
            QVERIFY(program->waitForFinished(20000));
            QVERIFY2(program->exitCode() == 0, program->readAllStandardError().constData());
        }
        const QString file = data.filePath(QStringLiteral("vtk290/history.sqlite"));
        QCOMPARE(sql(file, "SELECT COUNT(*) FROM visits").toInt(), 42);
        QCOMPARE(sql(file, "SELECT COUNT(DISTINCT path) FROM backups").toInt(), 40);
        QCOMPARE(sql(file, "SELECT COUNT(*) FROM events WHERE kind = 'readout'").toInt(), 2);
    }
}

// A writer killed at any moment leaves a consistent file with every event it had committed.
void TestHistory::killedWhileWriting() {
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VTK290_HISTORY_WRITER"), m_file);
    writer.setProcessEnvironment(env);
    writer.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(writer.waitForStarted());
    QByteArray committed;
    QDeadlineTimer deadline(20000);
    while (committed.count('\n') < 300 && !deadline.hasExpired() && writer.waitForReadyRead(5000))
        committed += writer.readAllStandardOutput();
    writer.kill();
    writer.waitForFinished();
    committed += writer.readAllStandardOutput();
    const QList<QByteArray> lines = committed.split('\n');
    const int last = lines.size() >= 2 ? lines[lines.size() - 2].toInt() : 0;
    QVERIFY2(last >= 300, committed.right(200).constData());

    QCOMPARE(sql(m_file, QStringLiteral("PRAGMA integrity_check")).toString(),
             QStringLiteral("ok"));
    HistoryStore store(m_file);
    QVERIFY(store.open());
    const QList<HistoryStore::Visit> visits = store.visits(store.devices(42).first().id);
    QCOMPARE(visits.size(), 1);
    QVERIFY2(visits[0].events.size() >= last,
             qPrintable(QStringLiteral("%1 < %2").arg(visits[0].events.size()).arg(last)));
    for (int i = 0; i < last; ++i)
        QCOMPARE(visits[0].events[i].data.value("n").toInt(), i + 1);
}

void TestHistory::eventsUnderTheDevice_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("device");  // simulator controls before the run, ';' between
    QTest::addColumn<QString>("trigger"); // a command the device receives, then…
    QTest::addColumn<QString>("action");  // …"unplug" or "SIGINT"; empty: none
    QTest::addColumn<QStringList>("kinds");
    QTest::newRow("report") << QStringList{"report"} << "" << "" << ""
                            << QStringList{"report"};
    QTest::newRow("setup get, current input") << QStringList{"setup", "get", "@setup.txt"}
                                              << "type X2" << "" << "" << QStringList{"setupRead"};
    QTest::newRow("setup diff") << QStringList{"setup", "diff", "@file"} << "" << "" << ""
                                << QStringList{"setupRead"};
    QTest::newRow("lost mid read-out") << QStringList{"readout"} << "" << "^mas$" << "unplug"
                                       << QStringList{"lost", "readout"};
    QTest::newRow("Ctrl+C mid read-out") << QStringList{"readout"} << "" << "^mas$" << "SIGINT"
                                         << QStringList{"readout", "interrupted"};
    QTest::newRow("write cut by a lost device")
        << QStringList{"setup", "put", "@file"} << "" << "^al1hy " << "unplug"
        << QStringList{"setupWrite", "lost"};
}

// Through the real program and the simulator: whatever happens, the events land under the device
// that answered (type and F.Nr 42), in one visit that ends.
void TestHistory::eventsUnderTheDevice() {
    QFETCH(QStringList, args);
    QFETCH(QString, device);
    QFETCH(QString, trigger);
    QFETCH(QString, action);
    QFETCH(QStringList, kinds);
    SimulatorProcess simulator;
    Cli program;
    const QString file = startDevice(simulator, program);
    QVERIFY(!file.isEmpty());
    for (const QString &line : device.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        QVERIFY(simulator.control(line));
    args.replaceInStrings(QStringLiteral("@file"), file);
    args.replaceInStrings(QStringLiteral("@"), m_dir->path() + QLatin1Char('/'));
    QProcess *process = program.start(args);
    if (!action.isEmpty()) {
        const QRegularExpression pattern(trigger);
        QDeadlineTimer deadline(60000);
        const auto reached = [&] {
            for (const QString &command : simulator.commands())
                if (pattern.match(command).hasMatch())
                    return true;
            return false;
        };
        while (!reached() && !deadline.hasExpired())
            QTest::qWait(5);
        QVERIFY(reached());
        if (action == QLatin1String("unplug"))
            QVERIFY(simulator.control(action));
        else
            QCOMPARE(QProcess::execute("kill", {"-INT", QString::number(process->processId())}),
                     0);
    }
    const CliRun run = program.finish(process);
    QVERIFY2(run.code >= 0, qPrintable(run.err));
    QVERIFY2(!run.err.contains(QStringLiteral("Gerätehistorie")), qPrintable(run.err));

    // As a script reads it: the one device that answered, nothing under an empty F.Nr.
    const QJsonArray listed =
        QJsonDocument::fromJson(program.run({"history", "--json"}).out.toUtf8()).array();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed[0]["serialNumber"].toInt(-1), 42);
    QCOMPARE(listed[0]["visits"].toInt(), 1);
    QCOMPARE(QJsonDocument::fromJson(program.run({"history", "42", "--json"}).out.toUtf8())
                 .array()
                 .at(0)["events"]
                 .toArray()
                 .size(),
             kinds.size());

    HistoryStore store(m_dir->filePath(QStringLiteral("daten/vtk290/history.sqlite")));
    QVERIFY(store.open());
    const QList<HistoryStore::Device> devices = store.devices();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices[0].serialNumber, 42);
    QCOMPARE(devices[0].typeText, device.isEmpty() ? TypeX1 : TypeX2);
    const QList<HistoryStore::Visit> visits = store.visits(devices[0].id);
    QCOMPARE(visits.size(), 1);
    QVERIFY(visits[0].ended.isValid());
    QCOMPARE(visits[0].port, simulator.portPath());
    QStringList found;
    for (const HistoryStore::Event &event : visits[0].events)
        found << event.kind;
    QCOMPARE(found, kinds);
    if (kinds == QStringList{"setupRead"}) {
        // Only the model's own fields.
        const QJsonObject setup = visits[0].events[0].data["setup"].toObject();
        QCOMPARE(SetupValuesStrainGauge(setup), device.isEmpty());
        QVERIFY(setup.contains("hysteresis1"));
    }
    if (found.contains("setupWrite")) {
        const QJsonObject write = visits[0].events[0].data;
        QVERIFY(!write["stored"].toBool());
        QVERIFY(write["sent"].toInt() < write["total"].toInt());
    }
}

// Three runs of vtk290-cli against the simulator, the output changed and a setup written in
// between: three visits of one device, the setup as found and as left, the values of each; two
// devices without F.Nr stay two devices; the F.Nr asked for as a number.
void TestHistory::visitsThroughTheCommandLine() {
    SimulatorProcess device;
    Cli program;
    const QString setupPath = startDevice(device, program);
    QVERIFY(!setupPath.isEmpty());
    const auto cli = [&](const QStringList &args) {
        const CliRun run = program.run(args);
        return run.code == 0 ? std::optional(run.out.toUtf8()) : std::nullopt;
    };
    const auto json = [&](const QStringList &args) {
        return QJsonDocument::fromJson(cli(args).value_or(QByteArray())).array();
    };

    QVERIFY(cli({"readout"}));
    QVERIFY(device.control(QStringLiteral("set mas 14.25")));
    QVERIFY(cli({"setup", "put", setupPath}));
    QVERIFY(cli({"readout"}));

    const QJsonArray devices = json({"history", "--json"});
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices[0]["serialNumber"].toInt(-1), 42);
    QCOMPARE(devices[0]["visits"].toInt(), 3);
    const QJsonArray visits = json({"history", "42", "--json"});
    QCOMPARE(visits.size(), 3);
    QCOMPARE(json({"history", "0042", "--json"}), visits);
    QCOMPARE(program.run({"history", "abc"}).code, 2);
    const auto events = [&](int visit) {
        QStringList kinds;
        for (const QJsonValue &event : visits[visit]["events"].toArray())
            kinds << event["kind"].toString();
        return kinds;
    };
    QCOMPARE(events(0), QStringList{"readout"});
    QCOMPARE(events(1), QStringList{"setupWrite"});
    QCOMPARE(events(2), QStringList{"readout"});
    QCOMPARE(visits[0]["events"][0]["data"]["output"].toDouble(), 12.5);
    QCOMPARE(visits[2]["events"][0]["data"]["output"].toDouble(), 14.25);
    for (const QJsonValue &visit : visits) {
        QVERIFY(!visit["ended"].isNull());
        // Local time with its offset ("Z" where local time is UTC).
        QVERIFY2(QDateTime::fromString(visit["begun"].toString(), Qt::ISODateWithMs).timeSpec() !=
                     Qt::LocalTime,
                 qPrintable(visit["begun"].toString()));
    }

    // As found and as left: the two fields the file changes, and the whole write stored.
    const QJsonObject write = visits[1]["events"][0]["data"].toObject();
    QCOMPARE(write["sent"].toInt(), write["total"].toInt());
    QVERIFY(write["stored"].toBool());
    QVERIFY(QFileInfo::exists(write["backup"].toString()));
    const QJsonObject before = write["before"].toObject();
    const QJsonObject after = write["after"].toObject();
    QStringList changed;
    for (auto field = before.begin(); field != before.end(); ++field) {
        if (after[field.key()] != field.value())
            changed << field.key();
    }
    QCOMPARE(changed, (QStringList{"hysteresis1", "pressureDirection"}));
    QCOMPARE(after["hysteresis1"].toDouble(), 1.0);
    QCOMPARE(after["pressureDirection"].toInt(), -1);
    const CliRun text = program.run({"history", "42"});
    QVERIFY(text.out.contains(QStringLiteral("Setup geschrieben")));

    // Amplifiers without F.Nr, one after the other, two of one model: a device each, with its
    // own type. (A read-out without an answer to "fnr" is not whole: its exit code says so.)
    QVERIFY(device.control(QStringLiteral("set fnr missing")));
    QCOMPARE(program.run({"readout"}).code, 4);
    QCOMPARE(program.run({"readout"}).code, 4);
    QVERIFY(device.control(QStringLiteral("type X2")));
    QCOMPARE(program.run({"readout"}).code, 4);
    QStringList unknown;
    for (const QJsonValue &known : json({"history", "--json"}))
        if (known["serialNumber"].isNull())
            unknown << known["type"].toString() + QLatin1Char('/') +
                           QString::number(known["visits"].toInt());
    QCOMPARE(unknown, (QStringList{TypeX2 + "/1", TypeX1 + "/1", TypeX1 + "/1"}));
}

// A history held by another program while a setup is put: the put does not wait for it, and
// its events are in the file once the other program lets go before the put ends.
void TestHistory::putWhileHeld() {
    SimulatorProcess device;
    Cli program;
    const QString setupPath = startDevice(device, program);
    QVERIFY(!setupPath.isEmpty());
    QCOMPARE(program.run({"readout"}).code, 0);
    const QString file = m_dir->filePath(QStringLiteral("daten/vtk290/history.sqlite"));

    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("o"));
    other.setDatabaseName(file);
    QVERIFY(other.open());
    QSqlQuery hold(other);
    QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
    bool held = true;
    QElapsedTimer took;
    took.start();
    // Let go once the device has stored the setup; the read back is still to come.
    const CliRun put = program.run({"setup", "put", setupPath}, [&] {
        if (held && device.commands().contains(QStringLiteral("swr1"))) {
            QVERIFY(hold.exec(QStringLiteral("COMMIT")));
            held = false;
        }
    });
    const qint64 elapsed = took.elapsed();
    hold.finish();
    other.close();
    QSqlDatabase::removeDatabase(QStringLiteral("o"));
    QCOMPARE(put.code, 0);
    QVERIFY(!held);
    // Held for the first set commands. A program that waited for the file (3 s for an event)
    // would show it as a pause in the device's traffic, or as time of its own before the port
    // opened or after it closed; on the device's clock, so that a slow machine's pacing does not
    // count.
    double opened = -1;
    double closed = -1;
    for (const QString &line : device.transcript()) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.value(1) == QLatin1String("OPEN"))
            opened = parts[0].toDouble();
        else if (parts.value(1) == QLatin1String("CLOSE"))
            closed = parts[0].toDouble();
    }
    QVERIFY(opened >= 0 && closed > opened);
    const qint64 outside = elapsed - qint64((closed - opened) * 1000);
    QVERIFY2(outside < 2500, qPrintable(QString::number(outside)));
    double longestPause = 0;
    double last = opened;
    for (const auto &[at, byte] : device.bytes()) {
        if (at < opened)
            continue;
        longestPause = std::max(longestPause, at - last);
        last = at;
    }
    longestPause = std::max(longestPause, closed - last);
    QVERIFY2(longestPause < 2.5, qPrintable(QString::number(longestPause)));
    QVERIFY2(!put.err.contains(QStringLiteral("Nicht in die Gerätehistorie")), qPrintable(put.err));
    QCOMPARE(sql(file, "SELECT COUNT(*) FROM events WHERE kind = 'setupWrite'").toInt(), 1);
    QCOMPARE(sql(file, "SELECT COUNT(*) FROM visits WHERE ended IS NULL").toInt(), 0);
}

// The backups in the folder that the history does not know become visits, at the first start
// and at later ones for newer backups; said once each; never twice.
void TestHistory::backupsTakenIn() {
    const QString dataHome = m_dir->filePath(QStringLiteral("daten"));
    const QString backups = dataHome + QStringLiteral("/vtk290/backups");
    QVERIFY(QDir().mkpath(backups));
    QStringList lines = SetupFile::lines(simulated::deviceSetup(), {});
    lines << QStringLiteral(" Gerätetyp       : ") + TypeX2;
    const auto addBackup = [&](const char *name) {
        return FileWriter::save(backups + QLatin1Char('/') + QLatin1String(name),
                                SetupFile::encode(lines))
            .isEmpty();
    };
    QVERIFY(addBackup("KT290-0042-20250101-120000.txt"));
    QVERIFY(addBackup("KT290-0042-20250301-080000.txt"));
    Cli program;
    program.timeoutMs = 30000;
    program.env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    const auto history = [&](const QStringList &args, QString *said = nullptr) {
        const CliRun run = program.run(QStringList{"history", "--json"} + args);
        if (said)
            *said = run.err;
        return QJsonDocument::fromJson(run.out.toUtf8()).array();
    };
    QString said;
    QCOMPARE(history({}, &said).at(0)["visits"].toInt(), 2);
    QVERIFY2(said.contains(QStringLiteral("2 Sicherungen")), qPrintable(said));
    QCOMPARE(history({}, &said).at(0)["visits"].toInt(), 2);
    QVERIFY2(!said.contains(QStringLiteral("Sicherung")), qPrintable(said));
    QVERIFY(addBackup("KT290-0042-20250401-080000.txt"));
    const QJsonArray devices = history({}, &said);
    QVERIFY2(said.contains(QStringLiteral("Eine Sicherung")), qPrintable(said));
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices[0]["type"].toString(), TypeX2);
    QCOMPARE(devices[0]["visits"].toInt(), 3);
    const QJsonArray visits = history({"42"});
    QCOMPARE(visits[0]["events"][0]["kind"].toString(), QStringLiteral("backup"));
    // A current-input model's setup: its own fields only.
    const QJsonObject setup = visits[0]["events"][0]["data"]["setup"].toObject();
    QVERIFY(setup.contains("hysteresis1"));
    QVERIFY(!SetupValuesStrainGauge(setup));
}

// The window program opens the history once its window is up and takes the backups in.
void TestHistory::windowProgramTakesInBackups() {
    const QString dataHome = m_dir->filePath(QStringLiteral("daten"));
    const QString backups = dataHome + QStringLiteral("/vtk290/backups");
    QVERIFY(QDir().mkpath(backups));
    QStringList lines = SetupFile::lines(simulated::deviceSetup(), {});
    lines << QStringLiteral(" Gerätetyp       : ") + TypeX2;
    QVERIFY(FileWriter::save(backups + QStringLiteral("/KT290-0042-20250101-120000.txt"),
                             SetupFile::encode(lines))
                .isEmpty());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("VTK290_PORTS"), m_dir->filePath(QStringLiteral("kein-port")));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VTK290_PATH), QStringList());
    QVERIFY(program.waitForStarted(5000));
    const QString file = dataHome + QStringLiteral("/vtk290/history.sqlite");
    const auto takenIn = [&file] {
        int count = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                        QStringLiteral("look"));
            db.setDatabaseName(file);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            QSqlQuery query(db);
            if (QFile::exists(file) && db.open() &&
                query.exec(QStringLiteral("SELECT count(*) FROM backups")) && query.next())
                count = query.value(0).toInt();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("look"));
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(takenIn(), 1, 20000);
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
}

// "Letzter Besuch" of the service record: the last visit that ended before the record with a
// setup as left; one still running, one after the record and another device's do not count.
void TestHistory::lastEndedVisit() {
    HistoryStore store(m_file);
    QVERIFY(store.open());
    const char *hystereses[] = {"0,0 mA", "0,5 mA", "1,0 mA", "2,0 mA"};
    QList<HistoryStore::VisitRecord> visits;
    for (int i = 0; i < 4; ++i) {
        auto visit = visitOf(42, TypeX1, Start.addDays(i),
                             {{"setupRead", Start.addDays(i), {{"setup", setupWithHysteresis(
                                                                              hystereses[i])}}}});
        if (i != 2)
            visit.ended = Start.addDays(i).addSecs(60);
        visits << visit;
    }
    visits << visitOf(42, TypeX2, Start.addDays(2),
                      {{"setupRead", Start.addDays(2), {{"setup", setupWithHysteresis("0,1 mA")}}}});
    visits.last().ended = Start.addDays(2).addSecs(60);
    QList<HistoryStore::VisitRecord *> all;
    for (auto &visit : visits)
        all << &visit;
    QCOMPARE(store.save(all), HistoryStore::Outcome::Saved);
    const auto last = store.lastEndedVisit(TypeX1, 42, Start.addDays(3));
    QVERIFY(last);
    QCOMPARE(last->setupAsLeft()->fields.hysteresis1Item, QStringLiteral("0,5 mA"));
    QVERIFY(!store.lastEndedVisit(TypeX1, 42, Start.addSecs(30)));
    QCOMPARE(store.lastEndedVisit(TypeX1, 42, Start.addDays(9))->setupAsLeft()->fields
                 .hysteresis1Item,
             QStringLiteral("2,0 mA"));
}

// "Gerätehistorie": the devices, a device's visits the newest first; the chosen visit's setup as
// found and as left with the changed field marked, its events in order with the write's details;
// two visits compared; the chosen value over the visits.
void TestHistory::window() {
    HistoryStore store(m_file);
    QVERIFY(store.open());
    const double outputs[] = {12.02, 12.11, 12.31};
    for (int i = 0; i < 3; ++i) {
        const QDateTime at = Start.addDays(100 * i);
        auto visit = visitOf(42, TypeX1, at,
                             {{"setupRead", at, {{"setup", setupWithHysteresis(i == 0 ? "0,0 mA"
                                                                                        : "0,5 mA")}}}});
        // The write of the last visit is listed at its start, before the read-out after it.
        if (i == 2)
            visit.events << HistoryStore::Event{"setupWrite",
                                                at.addSecs(10),
                                                {{"before", setupWithHysteresis("0,5 mA")},
                                                 {"after", setupWithHysteresis("2,0 mA")},
                                                 {"sent", 3},
                                                 {"total", 9},
                                                 {"stored", false},
                                                 {"backup", "/daten/backups/KT290-0042.txt"}}};
        visit.events << HistoryStore::Event{"readout", at.addSecs(i == 2 ? 5 : 20),
                                            {{"output", outputs[i]}, {"input", 4.0 + i}}};
        visit.ended = at.addSecs(60);
        QCOMPARE(store.save({&visit}), HistoryStore::Outcome::Saved);
    }
    auto other = visitOf(77, TypeX2, Start.addDays(1), {{"readout", Start.addDays(1), {}}});
    QCOMPARE(store.save({&other}), HistoryStore::Outcome::Saved);

    TfHistory history(store);
    QCOMPARE(history.GridDevices->rowCount(), 2);
    QCOMPARE(history.GridDevices->item(0, 0)->text(), QStringLiteral("0042"));
    QCOMPARE(history.GridDevices->item(0, 3)->text(), QStringLiteral("3"));
    QCOMPARE(history.GridVisits->rowCount(), 3);
    QCOMPARE(history.GridVisits->item(0, 4)->text(), QStringLiteral("12,31mA"));

    // The newest visit: as found 0,5 mA; the cut write stored nothing, so it was left so.
    QStringList events;
    for (int i = 0; i < history.TreeEvents->topLevelItemCount(); ++i)
        events << history.TreeEvents->topLevelItem(i)->text(1);
    QCOMPARE(events, (QStringList{"Setup gelesen", "Auslesen", "Setup geschrieben"}));
    QTreeWidgetItem *write = history.TreeEvents->topLevelItem(2);
    QVERIFY2(write->text(2).contains(QStringLiteral("nach 3 von 9 Befehlen unterbrochen")),
             qPrintable(write->text(2)));
    QCOMPARE(write->childCount(), 2);
    QCOMPARE(write->child(0)->text(2), QStringLiteral("/daten/backups/KT290-0042.txt"));
    QCOMPARE(write->child(1)->text(1), QStringLiteral("Hysterese Relais 1 / SP1"));
    QCOMPARE(write->child(1)->text(2), QStringLiteral("0,5 mA → 2,0 mA"));
    history.TreeEvents->setCurrentItem(write->child(0));
    QCOMPARE(history.chosenBackup(), QStringLiteral("/daten/backups/KT290-0042.txt"));
    QVERIFY(history.ButtonBackupFolder->isEnabled());

    // The visit whose as-found setup differs from the one it left (the first against the second
    // visit's read): one visit with a stored write shows as found and as left side by side.
    const auto setupRow = [&](const QString &field) {
        for (int row = 0; row < history.GridSetup->rowCount(); ++row)
            if (history.GridSetup->item(row, 0)->text() == field)
                return QStringList{history.GridSetup->item(row, 1)->text(),
                                   history.GridSetup->item(row, 2)->text(),
                                   history.GridSetup->item(row, 3)->text()};
        return QStringList();
    };
    QCOMPARE(setupRow("Hysterese Relais 1 / SP1"), (QStringList{"0,5 mA", "0,5 mA", ""}));
    QCOMPARE(setupRow("V - Poti rechts"), (QStringList{"0,83 mV/V", "0,83 mV/V", ""}));

    // The last visit against the one before: the same setup; against the first: the hysteresis.
    QCOMPARE(history.GridDifferences->item(0, 0)->text(),
             QStringLiteral("Das Setup ist bei beiden Besuchen gleich."));
    history.ComboBoxVisitA->setCurrentIndex(2);
    QCOMPARE(history.GridDifferences->rowCount(), 1);
    QCOMPARE(history.GridDifferences->item(0, 1)->text(), QStringLiteral("0,0 mA"));
    QCOMPARE(history.GridDifferences->item(0, 2)->text(), QStringLiteral("0,5 mA"));

    history.ComboBoxValue->setCurrentIndex(1); // Ausgang
    QList<qreal> values;
    for (const QPointF &point : history.driftPoints())
        values << point.y();
    QCOMPARE(values, (QList<qreal>{12.02, 12.11, 12.31}));
    history.GridDevices->setCurrentCell(1, 0);
    QCOMPARE(history.GridVisits->rowCount(), 1);
    QVERIFY(history.driftPoints().isEmpty());
}

// The writer that killedWhileWriting kills: events without end, each number printed once it is
// committed.
int writeUntilKilled(const QString &file) {
    HistoryStore store(file);
    if (!store.open())
        return 1;
    auto visit = visitOf(42, TypeX1, Start);
    for (int n = 1;; ++n) {
        visit.events << HistoryStore::Event{"readout", Start, {{"n", n}, {"text", QString(500, 'x')}}};
        if (store.save({&visit}) != HistoryStore::Outcome::Saved)
            return 1;
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
}

// One of the two programs of twoProgramsStartTogether: opens the history, takes in the backups
// and keeps one event of its own device.
int startTogether(int serial) {
    HistoryStore store;
    for (int i = 0; i < 100 && !store.open(); ++i)
        QThread::msleep(20);
    if (!store.isOpen())
        return 2;
    std::optional<int> taken;
    for (int i = 0; i < 100 && !(taken = store.takeInBackups()); ++i)
        QThread::msleep(20);
    auto visit = visitOf(serial, TypeX1, QDateTime::currentDateTime(),
                         {{"readout", QDateTime::currentDateTime(), {}}});
    HistoryStore::Outcome outcome = HistoryStore::Outcome::Held;
    for (int i = 0; i < 100 && outcome == HistoryStore::Outcome::Held; ++i) {
        if ((outcome = store.save({&visit})) == HistoryStore::Outcome::Held)
            QThread::msleep(20);
    }
    return taken && outcome == HistoryStore::Outcome::Saved ? 0 : 3;
}

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (const QString file = qEnvironmentVariable("VTK290_HISTORY_WRITER"); !file.isEmpty())
        return writeUntilKilled(file);
    if (const int serial = qEnvironmentVariableIntValue("VTK290_HISTORY_STARTER"))
        return startTogether(serial);
    TestHistory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history.moc"
