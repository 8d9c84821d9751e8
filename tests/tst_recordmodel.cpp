/*
 * Tests ServiceRecordModel without a device or window. writesAndVisits turns a table of writes
 * into SetupTransfer::Written entries, writing a backup file for each that asks for one. It adds a
 * report whose setup print comes from deviceSetup and, if the row asks, a last
 * HistoryStore::Visit, then checks what build returns. readings hands takeReadings a filled
 * ReadoutView, or none, and checks the rows or the note it leaves. deviceSetup and backedUpSetup
 * differ in the first hysteresis only, so every before/after table expects "hysteresis1" as its
 * only changed key.
 */
#include "core/device/devicereadout.h"
#include "core/diag/servicerecordmodel.h"
#include "core/setup/setupfields.h"
#include "core/setup/setupfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <QtTest>

// What a service record states, decided without a device or a window: which writes of the run
// count, the setup before and after the last one, the last visit and what changed since, and
// the values read when the record is made.
class TestRecordModel : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs each _data slot before its test slot, once per row added there, and the test
    // slot reads that row's columns with QFETCH.
    void writesAndVisits_data();
    void writesAndVisits();
    void readings_data();
    void readings();
};

namespace {

// The record's own serial and the default for every WriteCase. A write carrying "0077" stands for
// another device's write.
const QString Serial = QStringLiteral("0042");
const QString DeviceType = QStringLiteral("KT 290.X1 - DMS-Schaltverstärker");
// Both the report time and the time stamp put into every printed setup and backup file. It has no
// time spec, unlike visitBegun, which is UTC.
const QDateTime ReportAt(QDate(2026, 12, 11), QTime(9, 30, 0));

// The device's setup in its print of the report: hysteresis 0.5 / 1.0, relay 1 energised.
SetupFields deviceSetup() {
    // Fields not set here keep DefaultSetupFields' values, and backedUpSetup shares them, so those
    // rows are equal before and after.
    SetupFields fields = DefaultSetupFields();
    fields.hysteresis1Item = QStringLiteral("0,5 mA");
    fields.hysteresis2Item = QStringLiteral("1,0 mA");
    fields.relay1DeEnergised = false;
    return fields;
}

// The setup as the backups before the writes kept it: only the first hysteresis differs.
SetupFields backedUpSetup() {
    // Derived from deviceSetup so hysteresis1Item ("2,0 mA" against "0,5 mA") is the only field
    // that differs.
    SetupFields fields = deviceSetup();
    fields.hysteresis1Item = QStringLiteral("2,0 mA");
    return fields;
}

// The report's setup print is SetupFile's lines for the fields, stamped ReportAt and joined with
// CR LF.
QString print(const SetupFields &fields) {
    return SetupFile::lines(fields, ReportAt).join(QStringLiteral("\r\n"));
}

// A write of the run, seconds before (negative) or after the report.
struct WriteCase {
    // Added to ReportAt. In the "another device" row, +30 puts a write after the report.
    int secondsFromReport;
    int sent;
    bool stored;
    bool backup;
    QString serial = Serial;
};

// SameSetup records deviceSetup as the last visit. ChangedSetup also alters hysteresis2Item and
// pressureIndex, which should yield the keys "hysteresis2" and "pressureDirection".
enum class Visit { None, SameSetup, ChangedSetup };

} // namespace

void TestRecordModel::writesAndVisits_data() {
    QTest::addColumn<QList<WriteCase>>("writes");
    QTest::addColumn<Visit>("visit");
    QTest::addColumn<bool>("printed");
    // The writes the record lists, "sent/total" with "+" for stored and "b" for a backup.
    QTest::addColumn<QStringList>("listed");
    // Which of them the before/after table belongs to (-1: none), and the fields it marks.
    QTest::addColumn<int>("tableOf");
    QTest::addColumn<QStringList>("changedKeys");
    QTest::addColumn<bool>("beforeKnown");
    QTest::addColumn<QStringList>("sinceVisitKeys");

    const QStringList none;
    QTest::newRow("no write, no last visit")
        << QList<WriteCase>{} << Visit::None << true << none << -1 << none << false << none;
    QTest::newRow("one whole write with its backup")
        << QList<WriteCase>{{-60, 9, true, true}} << Visit::None << true << QStringList{"9/9+b"}
        << 0 << QStringList{"hysteresis1"} << true << none;
    // Traced: listed {"9/9+b", "4/9b"} and tableOf 1, so the table's time is the second, cut
    // write's time (60 s before the report), not the whole one's.
    QTest::newRow("a whole write, then one cut: the cut one is the last")
        << QList<WriteCase>{{-120, 9, true, true}, {-60, 4, false, true}} << Visit::None << true
        << QStringList{"9/9+b", "4/9b"} << 1 << QStringList{"hysteresis1"} << true << none;
    QTest::newRow("a write without backup: nothing before")
        << QList<WriteCase>{{-60, 9, true, false}} << Visit::None << true << QStringList{"9/9+"}
        << 0 << none << false << none;
    // Only one of the two writes is listed, and neither gets a before/after table.
    QTest::newRow("another device's write and one after the report")
        << QList<WriteCase>{{-90, 9, true, true, QStringLiteral("0077")}, {30, 9, true, true}}
        << Visit::None << true << QStringList{"9/9+b"} << -1 << none << false << none;
    QTest::newRow("last visit, setup changed since")
        << QList<WriteCase>{} << Visit::ChangedSetup << true << none << -1 << none << false
        << QStringList{"hysteresis2", "pressureDirection"};
    QTest::newRow("last visit, same setup")
        << QList<WriteCase>{} << Visit::SameSetup << true << none << -1 << none << false << none;
    // Without a print the "after" column is empty, so nothing counts as changed. The visit is
    // ignored even though its setup differs.
    QTest::newRow("no setup print: no setup, no last visit, nothing after")
        << QList<WriteCase>{{-60, 9, true, true}} << Visit::ChangedSetup << false
        << QStringList{"9/9+b"} << 0 << none << true << none;
}

void TestRecordModel::writesAndVisits() {
    QFETCH(QList<WriteCase>, writes);
    QFETCH(Visit, visit);
    QFETCH(bool, printed);
    QFETCH(QStringList, listed);
    QFETCH(int, tableOf);
    QFETCH(QStringList, changedKeys);
    QFETCH(bool, beforeKnown);
    QFETCH(QStringList, sinceVisitKeys);

    // Holds the backup files and is removed, with them, when the test returns.
    QTemporaryDir dir;
    QList<SetupTransfer::Written> written;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const WriteCase &w = writes.at(i);
        QString backup;
        if (w.backup) {
            // The serial and index i in the name keep each write's backup distinct.
            backup = dir.filePath(QStringLiteral("KT290-%1-%2.txt").arg(w.serial).arg(i));
            QFile file(backup);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The backup carries backedUpSetup in setup-file encoding: these are the "before"
            // values the table must show.
            file.write(SetupFile::encode(SetupFile::lines(backedUpSetup(), ReportAt)));
        }
        written << SetupTransfer::Written{
            backup, ReportAt.addSecs(w.secondsFromReport), w.serial, w.sent, 9, w.stored};
    }
    ServiceRecordReport report;
    report.deviceType = DeviceType;
    report.serialNumber = Serial;
    report.reportAt = ReportAt;
    report.strainGauge = true;
    report.lines = {QStringLiteral("--- KT290 Status Anfang ---")};
    if (printed)
        report.setupPrint = print(deviceSetup());
    std::optional<HistoryStore::Visit> last;
    const QDateTime visitBegun(QDate(2025, 3, 2), QTime(9, 15), Qt::UTC);
    if (visit != Visit::None) {
        SetupFields then = deviceSetup();
        if (visit == Visit::ChangedSetup) {
            then.hysteresis2Item = QStringLiteral("0,1 mA");
            then.pressureIndex = 0;
        }
        // The visit's single "setupRead" entry, 10 s after its start, carries the setup that
        // "since last visit" is compared with.
        last = HistoryStore::Visit{1,
                                   QStringLiteral("/dev/ttyS0"),
                                   visitBegun,
                                   visitBegun.addSecs(600),
                                   {{QStringLiteral("setupRead"),
                                     visitBegun.addSecs(10),
                                     {{QStringLiteral("setup"), SetupValues(then, true)}}}}};
    }

    // The call under test; everything below checks its result.
    const ServiceRecordContent content = ServiceRecordModel::build(report, written, last);

    QStringList shown;
    // Turns each listed write into the column's short form. For example, sent 9, total 9, stored,
    // with a backup gives "9/9+b".
    for (const ServiceRecordWrite &w : content.writes)
        shown << QStringLiteral("%1/%2%3%4")
                     .arg(w.sent)
                     .arg(w.total)
                     .arg(QLatin1String(w.stored ? "+" : ""),
                          QLatin1String(w.backupPath.isEmpty() ? "" : "b"));
    QCOMPARE(shown, listed);
    QCOMPARE(content.setup.isEmpty(), !printed);
    // The report's lines pass through to the record unchanged.
    QCOMPARE(content.reportLines, report.lines);

    if (tableOf < 0) {
        QVERIFY(!content.writtenAt.isValid());
        QVERIFY(content.changes.isEmpty());
    } else {
        QCOMPARE(content.writtenAt, written.at(tableOf).at);
        // Every field of the model, each before and after found by its key.
        QCOMPARE(content.changes.size(), 9);
        QStringList changed;
        const auto backupRows = SetupKeyedRows(backedUpSetup(), true);
        const auto deviceRows = SetupKeyedRows(deviceSetup(), true);
        for (qsizetype i = 0; i < content.changes.size(); ++i) {
            const ServiceRecordChange &change = content.changes.at(i);
            QCOMPARE(change.field, SetupFieldName(change.key));
            // "Before" comes from the backup only when one existed. "After" comes only from the
            // report's print.
            QCOMPARE(change.before, beforeKnown ? backupRows.at(i).value : QString());
            QCOMPARE(change.after, printed ? deviceRows.at(i).value : QString());
            // A field counts only when both sides are known and differ. One-sided rows are listed
            // but never marked.
            if (!change.before.isEmpty() && !change.after.isEmpty() && change.changed())
                changed << change.key;
        }
        QCOMPARE(changed, changedKeys);
    }

    // A last visit is only reported when there is a print to compare it with.
    if (visit == Visit::None || !printed) {
        QVERIFY(!content.lastVisitAt.isValid());
        QVERIFY(content.sinceLastVisit.isEmpty());
    } else {
        QCOMPARE(content.lastVisitAt, visitBegun.toLocalTime());
        QStringList since;
        for (const ServiceRecordChange &change : content.sinceLastVisit) {
            QCOMPARE(change.field, SetupFieldName(change.key));
            // sinceLastVisit holds changed fields only, in the order the row expects.
            QVERIFY(change.changed());
            since << change.key;
        }
        QCOMPARE(since, sinceVisitKeys);
    }
}

void TestRecordModel::readings_data() {
    QTest::addColumn<bool>("viewGiven");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("serial");
    // The note replaces the values. When it is set, readings must be empty.
    QTest::addColumn<QString>("note"); // empty: the values are stated
    const QString notRead = QStringLiteral("Das Gerät war beim Erstellen des Berichts nicht "
                                           "verbunden oder gab keine Werte: keine Messwerte.");
    QTest::newRow("the record's device") << true << false << Serial << QString();
    QTest::newRow("no read-out") << false << false << Serial << notRead;
    QTest::newRow("a stopped read-out") << true << true << Serial << notRead;
    QTest::newRow("another device")
        << true << false << QStringLiteral("0077")
        << QStringLiteral("Das verbundene Gerät (F.Nr 0077) ist nicht das Gerät des "
                          "Statusberichts: keine Messwerte.");
}

// The values stated are those of the record's device, read when the record is made.
void TestRecordModel::readings() {
    QFETCH(bool, viewGiven);
    QFETCH(bool, stopped);
    QFETCH(QString, serial);
    QFETCH(QString, note);
    // Values carry stray blanks on purpose. The expected rows are trimmed, e.g. " 0,705mV/V"
    // becomes "0,705mV/V".
    ReadoutView view;
    view.serialNumber = serial;
    view.strainGauge = true;
    view.inputStrainGauge = QStringLiteral(" 0,705mV/V");
    view.output = QStringLiteral("11,72mA ");
    view.errorCode = 3;
    view.errorText = QStringLiteral(" Fehler 3: Brückensignal überschritten ");
    // With the value 1 the expected rows show relay 1 energised and relay 2 de-energised.
    view.relayBits = 1;
    view.setupLock = QStringLiteral("ein");
    ServiceRecordContent record;
    record.serialNumber = Serial;
    // A stale row, to prove takeReadings replaces readings rather than appending and clears them
    // when it writes a note.
    record.readings = {{QStringLiteral("alt"), QStringLiteral("alt")}};
    // readAt is set in every row, even when only a note results.
    const QDateTime readAt = ReportAt.addSecs(40);
    ServiceRecordModel::takeReadings(record, viewGiven ? std::optional(view) : std::nullopt,
                                     stopped, readAt);
    QCOMPARE(record.readAt, readAt);
    QCOMPARE(record.readingsNote, note);
    if (!note.isEmpty()) {
        QVERIFY(record.readings.isEmpty());
        return;
    }
    // The view sets no switch points, so both SP rows are expected empty.
    const QList<QPair<QString, QString>> expected{
        {"Eingang", "0,705mV/V"},
        {"Ausgang", "11,72mA"},
        {"Schaltpunkt SP1", ""},
        {"Schaltpunkt SP2", ""},
        {"Relais 1", "erregt"},
        {"Relais 2", "stromlos"},
        {"Fehler", "Fehler 3: Brückensignal überschritten"},
        {"Setupsperre", "ein"}};
    QCOMPARE(record.readings, expected);
}

// No QApplication windows are needed, so a core-only main suffices.
QTEST_GUILESS_MAIN(TestRecordModel)
#include "tst_recordmodel.moc"
