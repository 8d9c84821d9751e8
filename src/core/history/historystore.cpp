/*
 * Keeps a history of devices in an SQLite file through Qt SQL. The file holds devices, their
 * visits (a connection on a port with begin and end times), each visit's events as JSON, and the
 * paths of backups already recorded. open() must succeed before anything else: it checks the file,
 * moves a damaged one aside once and starts a new one, then migrate() creates or upgrades the
 * schema inside one IMMEDIATE transaction. save() and takeInBackups() each write in one such
 * transaction that finishWrite() commits or rolls back, noting whether another program held the
 * file. Reads also work on a write-protected medium; the first problem met is kept for the caller.
 */
#include "core/history/historystore.h"

#include "core/setup/setupbackup.h"
#include "core/setup/setupfile.h"
#include "core/system/datafolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace {

// User-facing messages: %1 is the file's native path, and %2 is a short reason from below or, in
// MovedAside, the new path of the damaged file.
constexpr const char *NoDataFolder =
    "Die Gerätehistorie kann nicht angelegt werden: weder XDG_DATA_HOME noch HOME ist gesetzt.";
constexpr const char *NotWritable = "Die Gerätehistorie %1 kann nicht geschrieben werden: %2.";
constexpr const char *NotReadable = "Die Gerätehistorie %1 kann nicht gelesen werden: %2.";
constexpr const char *Newer = "Die Gerätehistorie %1 stammt von einer neueren Version von vtk290 "
                              "und wird nicht verändert.";
constexpr const char *OlderReadOnly = "Die Gerätehistorie %1 stammt von einer älteren Version von "
                                      "vtk290 und kann auf einem schreibgeschützten Datenträger "
                                      "nicht umgestellt werden.";
constexpr const char *MovedAside = "Die Gerätehistorie %1 war beschädigt. Sie wurde unverändert "
                                   "nach %2 verschoben; eine neue wurde angelegt.";
// Short reasons that reasonOf picks and that fill the %2 of NotWritable and NotReadable.
constexpr const char *Full = "kein Platz mehr auf dem Datenträger";
constexpr const char *Held = "von einem anderen Programm gesperrt";
constexpr const char *ReadOnly = "schreibgeschützt";
constexpr const char *Damaged = "die Datei ist beschädigt";
constexpr const char *DatabaseError = "Fehler der Datenbank (%1)";

// The schema of version 2: a device is its type and F.Nr (none for a device that gave none, a
// row of its own for each such visit); every backup the history holds is known by its path.
const QStringList Schema = {
    QStringLiteral("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
    QStringLiteral("CREATE TABLE devices(id INTEGER PRIMARY KEY, serial INTEGER, "
                   "type TEXT NOT NULL)"),
    QStringLiteral("CREATE UNIQUE INDEX devices_identity ON devices(serial, type) "
                   "WHERE serial IS NOT NULL"),
    QStringLiteral("CREATE TABLE visits(id INTEGER PRIMARY KEY, device INTEGER NOT NULL "
                   "REFERENCES devices(id), port TEXT NOT NULL, begun TEXT NOT NULL, "
                   "ended TEXT)"),
    QStringLiteral("CREATE TABLE events(id INTEGER PRIMARY KEY, visit INTEGER NOT NULL "
                   "REFERENCES visits(id), at TEXT NOT NULL, kind TEXT NOT NULL, "
                   "data TEXT NOT NULL)"),
    QStringLiteral("CREATE INDEX visits_device ON visits(device)"),
    QStringLiteral("CREATE INDEX events_visit ON events(visit)"),
    QStringLiteral("CREATE TABLE backups(path TEXT PRIMARY KEY)"),
};

// The literals above hold umlauts, so they are read as UTF-8.
QString text(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// Times are stored as UTC ISO text with milliseconds, so text order equals time order; the ORDER
// BY begun and MAX(begun) queries rely on this. For example, 14:30 local time at UTC+2 is stored
// as 12:30:00.000Z.
QString timeText(const QDateTime &time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// A NULL column, such as the ended time of an open visit, gives an invalid QDateTime that callers
// test with isValid().
QDateTime timeOf(const QVariant &value) {
    return value.isNull() ? QDateTime()
                          : QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toUTC();
}

// SQLite's primary result code (the driver may give an extended one).
int resultCode(const QSqlError &error) {
    // Extended codes carry the primary code in the low byte: 261 (SQLITE_BUSY_RECOVERY) & 0xFF
    // gives 5. Without a numeric native code the result is -1.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xFF : -1;
}

// Busy or locked means another program holds the file, which open() and the writes report as held
// rather than failed; the text test covers errors without a code.
bool isBusy(const QSqlError &error) {
    const int code = resultCode(error);
    return code == 5 /* SQLITE_BUSY */ || code == 6 /* SQLITE_LOCKED */ ||
           (code < 0 && error.text().contains(QLatin1String("locked")));
}

// These are the only errors for which open() moves the file aside and starts a new one.
bool isDamage(const QSqlError &error) {
    const int code = resultCode(error);
    return code == 11 /* SQLITE_CORRUPT */ || code == 26 /* SQLITE_NOTADB */;
}

// Maps an error to one of the short reasons; anything unknown gives the generic text with the
// driver's message, or its native code when the message is blank.
QString reasonOf(const QSqlError &error) {
    switch (resultCode(error)) {
    case 13: // SQLITE_FULL
        return text(Full);
    case 5:
    case 6:
        return text(Held);
    case 8:  // SQLITE_READONLY
    case 14: // SQLITE_CANTOPEN
    case 23: // SQLITE_AUTH
        return text(ReadOnly);
    case 11:
    case 26:
        return text(Damaged);
    default:
        break;
    }
    // The driver's own failures (a commit) may come without SQLite's code.
    const QString said = error.text();
    // The order of the text tests matters when a message contains more than one of the words:
    // "full" wins over "locked".
    if (said.contains(QLatin1String("full")))
        return text(Full);
    if (said.contains(QLatin1String("locked")))
        return text(Held);
    if (said.contains(QLatin1String("readonly")) || said.contains(QLatin1String("read-only")))
        return text(ReadOnly);
    return text(DatabaseError).arg(said.trimmed().isEmpty() ? error.nativeErrorCode() : said);
}

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// Compact JSON, as stored in events.data.
QString json(const QJsonObject &object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A null text would be bound as NULL.
QString notNull(const QString &text) {
    // Columns such as type and port are NOT NULL, so a missing text is stored as an empty one.
    return text.isNull() ? QStringLiteral("") : text;
}

// A missing F.Nr is bound as a typed NULL integer; the unique index skips NULL serials, so any
// number of devices without an F.Nr can exist.
QVariant serialValue(const std::optional<int> &serial) {
    return serial ? QVariant(*serial) : QVariant(QMetaType(QMetaType::Int));
}

// A statement with its values; false when it failed (query.lastError() says why).
bool exec(QSqlQuery &query, const QString &statement, const QVariantList &values = {}) {
    // Values bind positionally to the ? marks in the order given; a statement without values runs
    // unprepared.
    if (values.isEmpty())
        return query.exec(statement);
    if (!query.prepare(statement))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

// The strain-gauge models by their type text; a text that names none counts as one (the
// setup then keeps every field).
bool strainGaugeType(const QString &typeText) {
    // Only a type text containing "Strom" counts as not a strain gauge; an empty text counts as
    // one.
    return !typeText.contains(QLatin1String("Strom"));
}

} // namespace

QString HistoryStore::defaultPath() {
    // Gives an empty path when no data folder is found, and open() then fails with NoDataFolder.
    const QString folder = DataFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/history.sqlite");
}

// The connection name carries the object's address in hex, so each store has its own named Qt
// connection.
HistoryStore::HistoryStore(const QString &path)
    : m_path(path)
    , m_connection(QStringLiteral("vtk290-history-%1").arg(quintptr(this), 0, 16)) {}

HistoryStore::~HistoryStore() {
    {
        // The handle lives in its own scope so that it is gone before removeDatabase, which Qt
        // expects to be called with no handle to the connection left.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool HistoryStore::fail(const QString &what) {
    // Only the first problem is kept. The method returns false so that callers can write return
    // fail(...).
    if (m_problem.isEmpty())
        m_problem = what;
    return false;
}

bool HistoryStore::openConnection(bool readOnly, int waitMs) {
    // The named connection is reused when it exists. It is closed first, because a new name and
    // new options only take effect on the next open.
    QSqlDatabase db = QSqlDatabase::contains(m_connection)
                          ? QSqlDatabase::database(m_connection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.close();
    if (readOnly) {
        // Nobody writes a write-protected medium: read without locks or a shared-memory file.
        db.setDatabaseName(QUrl::fromLocalFile(QFileInfo(m_path).absoluteFilePath())
                               .toString(QUrl::FullyEncoded) +
                           QStringLiteral("?immutable=1"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    } else {
        db.setDatabaseName(m_path);
        // The busy timeout lets opening and migrating wait up to waitMs for another program's
        // lock; open() sets it to 0 afterwards.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(waitMs));
    }
    return db.open();
}

bool HistoryStore::open(int waitMs) {
    if (m_open)
        return true;
    // A held state from an earlier attempt is not carried into this one.
    m_held = false;
    if (m_path.isEmpty())
        return fail(text(NoDataFolder));
    const QFileInfo file(m_path);
    // The folder is created when it is missing; the result is not checked because the writability
    // test below decides.
    QDir().mkpath(file.absolutePath());
    const bool exists = file.exists();
    // The folder must be writable too, since SQLite creates the -wal and -shm files beside the
    // database.
    const bool writable = QFileInfo(file.absolutePath()).isWritable() &&
                          (!exists || QFileInfo(m_path).isWritable());
    // A missing file on a write-protected folder cannot be created.
    if (!writable && !exists)
        return fail(text(NotWritable).arg(native(m_path), text(ReadOnly)));
    // At most two tries: the second opens the new, empty file after a damaged one was moved aside.
    // Damage found again is reported as unreadable.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Fetched before opening so that the open error can be read from it.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (!openConnection(!writable, waitMs))
            return fail(text(NotReadable).arg(native(m_path), reasonOf(db.lastError())));
        // Fetched again because openConnection may have added the connection only now.
        db = QSqlDatabase::database(m_connection, false);
        QSqlQuery check(db);
        // quick_check returns a single row "ok" for a sound file; otherwise its rows describe the
        // damage.
        const bool checked = check.exec(QStringLiteral("PRAGMA quick_check")) && check.next();
        const QSqlError error = check.lastError();
        if (checked && check.value(0).toString() == QLatin1String("ok"))
            break;
        // The statement is finished and the connection closed so that the file can be renamed.
        check.finish();
        db.close();
        if (!checked && isBusy(error)) {
            m_held = true;
            return fail(text(NotWritable).arg(native(m_path), text(Held)));
        }
        // Errors other than busy and damage, such as a full disk, are reported as they are and
        // leave the file untouched.
        if (!checked && !isDamage(error))
            return fail(text(NotReadable).arg(native(m_path), reasonOf(error)));
        // A write-protected file cannot be moved, and damage on the second try means the new file
        // failed as well.
        if (attempt > 0 || !writable)
            return fail(text(NotReadable).arg(native(m_path), text(Damaged)));
        moveAside();
        // moveAside sets m_problem when the rename fails.
        if (!m_problem.isEmpty())
            return false;
    }
    m_readOnly = !writable;
    if (m_readOnly)
        m_writeReason = text(ReadOnly);
    // Even on a write-protected medium the schema version is checked before the store counts as
    // open.
    m_open = migrate();
    // Nothing waits for another program any more: a held file is tried again later.
    if (m_open && !m_readOnly)
        QSqlQuery(QSqlDatabase::database(m_connection, false))
            .exec(QStringLiteral("PRAGMA busy_timeout=0"));
    if (m_open && m_held) {
        m_held = false;
        m_problem.clear();
    }
    return m_open;
}

// The damaged file (with its log) keeps its bytes under a name of its own.
void HistoryStore::moveAside() {
    // The name gets a local-time stamp to the second, e.g. history.sqlite becomes
    // history-beschaedigt-<stamp>.sqlite in the same folder.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QFileInfo info(m_path);
    const QString aside = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                          QStringLiteral("-beschaedigt-") + stamp + QLatin1Char('.') +
                          info.suffix();
    // When the main file cannot be renamed, fail() records the problem and open() stops.
    if (!QFile::rename(m_path, aside)) {
        fail(text(NotWritable).arg(native(m_path), text(Damaged)));
        return;
    }
    // The journal and shared-memory files follow under the same new name; their renames are not
    // checked because either may not exist.
    for (const char *part : {"-wal", "-shm"})
        QFile::rename(m_path + QLatin1String(part), aside + QLatin1String(part));
    // m_notice tells the user that the history was replaced and where the old one is.
    m_notice = text(MovedAside).arg(native(m_path), native(aside));
}

// The version is read and the schema made or migrated in one transaction that no other program
// can enter between the two: two programs starting together make it once.
bool HistoryStore::migrate() {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    // A file that cannot be changed is usable only at exactly SchemaVersion; both older and newer
    // versions fail.
    if (m_readOnly) {
        if (!exec(query, QStringLiteral("PRAGMA user_version")) || !query.next())
            return fail(text(NotReadable).arg(native(m_path), reasonOf(query.lastError())));
        const int version = query.value(0).toInt();
        if (version > SchemaVersion)
            return fail(text(Newer).arg(native(m_path)));
        if (version < SchemaVersion)
            return fail(text(OlderReadOnly).arg(native(m_path)));
        return true;
    }
    // A newer program's file is left as it is, its header included.
    if (exec(query, QStringLiteral("PRAGMA user_version")) && query.next() &&
        query.value(0).toInt() > SchemaVersion)
        return fail(text(Newer).arg(native(m_path)));
    query.finish();
    // A reader beside a writer, and every committed event on disk when a program is killed.
    query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    query.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    // BEGIN IMMEDIATE takes the write lock at once, so a second program waits for the busy timeout
    // or fails here before it reads the version.
    if (!exec(query, QStringLiteral("BEGIN IMMEDIATE"))) {
        m_held = isBusy(query.lastError());
        return fail(text(NotWritable).arg(native(m_path), reasonOf(query.lastError())));
    }
    // The version is read again under the lock, because another program may have migrated between
    // the first read and BEGIN.
    bool done = exec(query, QStringLiteral("PRAGMA user_version")) && query.next();
    const int version = done ? query.value(0).toInt() : 0;
    query.finish();
    if (done && version > SchemaVersion) {
        query.exec(QStringLiteral("ROLLBACK"));
        return fail(text(Newer).arg(native(m_path)));
    }
    // Version 0 is a new file and gets the whole schema; meta is created with IF NOT EXISTS, while
    // the other tables must not exist yet.
    if (done && version == 0) {
        for (const QString &statement : Schema)
            done = done && exec(query, statement);
    } else if (done && version == 1) {
        done = migrateFromVersion1();
    }
    // user_version is written only when it changes, e.g. 0 becomes SchemaVersion after the schema
    // is created.
    done = done && (version == SchemaVersion ||
                    exec(query, QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion)));
    // Taken before COMMIT so that a failed step's own error is reported, not the error of a COMMIT
    // that was never tried.
    const QSqlError error = query.lastError();
    if (done && exec(query, QStringLiteral("COMMIT")))
        return true;
    const QSqlError failed = done ? query.lastError() : error;
    // Rolled back on a fresh query because the old one may still hold a failed statement.
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    return fail(text(NotWritable).arg(native(m_path), reasonOf(failed)));
}

namespace {

// The German field names that version 1 kept with each value, as they were then: a field is
// known by its key from here on, whatever the program calls it now.
constexpr const char *Version1Names[][2] = {
    {"Relais 1 oberhalb SP1", "relay1Polarity"}, {"Relais 2 oberhalb SP2", "relay2Polarity"},
    {"Hysterese Relais 1 / SP1", "hysteresis1"}, {"Hysterese Relais 2 / SP2", "hysteresis2"},
    {"Sicherheitsmodus", "safetyMode"},          {"V - Poti links", "vPotiLeft"},
    {"V - Poti rechts", "vPotiRight"},           {"0 - Poti", "zeroCentre"},
    {"Funktion (Zug/Druck)", "pressureDirection"},
};

// An unknown name gives an empty key, which keysOfDifferences keeps as it is.
QString version1Key(const QString &name) {
    for (const auto &[field, key] : Version1Names) {
        if (name == QString::fromUtf8(field))
            return QLatin1String(key);
    }
    return {};
}

// A setup as version 1 kept it, rows of German field names and shown values, as the values
// version 2 keeps: each field's value is the one whose row shows the same.
QJsonObject valuesOfRows(const QJsonArray &rows, bool strainGauge) {
    // Each field starts cleared and is changed until the text that SetupKeyedRows shows for its
    // key matches the stored text, so old values are matched as shown rather than parsed.
    SetupFields fields = ClearedSetupFields();
    // Recomputes every row from the current fields on each call, so it sees the value just tried.
    const auto shown = [&fields, strainGauge](const QString &key) {
        for (const SetupRow &row : SetupKeyedRows(fields, strainGauge))
            if (row.key == key)
                return row.value;
        return QString();
    };
    // Candidates for the four item fields. The first whose shown text equals the old value wins;
    // when none matches, the field stays empty.
    const QString items[] = {"0,0 mA",   "0,1 mA",   "0,5 mA",   "1,0 mA",   "2,0 mA",
                             "2,5 mV/V", "2,0 mV/V", "1,5 mV/V", "1,0 mV/V", "0,5 mV/V",
                             "0,83 mV/V"};
    for (const QJsonValue &row : rows) {
        const QString name = row[0].toString();
        const QString value = row[1].toString();
        const QString key = version1Key(name);
        // Relays and safety mode are set from the exact words the old rows showed.
        if (key == QLatin1String("relay1Polarity"))
            fields.relay1DeEnergised = value == QLatin1String("stromlos");
        else if (key == QLatin1String("relay2Polarity"))
            fields.relay2DeEnergised = value == QLatin1String("stromlos");
        else if (key == QLatin1String("safetyMode"))
            fields.safetyMode = value == QLatin1String("ein");
        else if (key == QLatin1String("zeroCentre") || key == QLatin1String("pressureDirection")) {
            int &index = key == QLatin1String("zeroCentre") ? fields.zeroIndex
                                                             : fields.pressureIndex;
            // Tries indices 4 down to 0. If index 2 shows the old value, the loop tests 4 and 3
            // and stops at 2; if none matches, it ends at -1.
            for (index = 4; index >= 0 && shown(key) != value; --index) {
            }
        } else {
            QString *item = key == QLatin1String("hysteresis1")   ? &fields.hysteresis1Item
                            : key == QLatin1String("hysteresis2") ? &fields.hysteresis2Item
                            : key == QLatin1String("vPotiLeft")   ? &fields.vPotiLeftItem
                            : key == QLatin1String("vPotiRight")  ? &fields.vPotiRightItem
                                                                  : nullptr;
            // Rows whose name maps to no item field are skipped.
            if (!item)
                continue;
            item->clear();
            for (const QString &candidate : items) {
                *item = candidate;
                if (shown(key) == value)
                    break;
                item->clear();
            }
        }
    }
    // The values are rebuilt from the matched fields for the device's model.
    return SetupValues(fields, strainGauge);
}

QJsonArray keysOfDifferences(const QJsonArray &rows) {
    // Keeps the order of the rows; an unknown name becomes an empty key.
    QJsonArray keys;
    for (const QJsonValue &row : rows)
        keys << version1Key(row[0].toString());
    return keys;
}

// An event of version 1 as version 2 keeps it.
QJsonObject migratedEvent(const QString &kind, QJsonObject data, bool strainGauge) {
    // Events of any other kind keep their data unchanged.
    if (kind == QLatin1String("setupRead") || kind == QLatin1String("backup")) {
        data[QStringLiteral("setup")] =
            valuesOfRows(data.value(QLatin1String("setup")).toArray(), strainGauge);
    } else if (kind == QLatin1String("setupWrite")) {
        for (const char *key : {"before", "after"})
            data[QLatin1String(key)] =
                valuesOfRows(data.value(QLatin1String(key)).toArray(), strainGauge);
        data[QStringLiteral("readBackDifferences")] =
            keysOfDifferences(data.value(QLatin1String("readBackDifferences")).toArray());
    }
    return data;
}

// A time of version 1 (the local time without offset) in UTC.
QString migratedTime(const QVariant &value) {
    // NULL stays an empty text, which the caller stores as NULL for ended.
    if (value.isNull())
        return {};
    // Text without an offset is read as local time, and timeText turns it into UTC.
    return timeText(QDateTime::fromString(value.toString(), Qt::ISODateWithMs));
}

} // namespace

// Version 1 knew a device by its F.Nr alone ("0042", empty for none) and kept times in local
// time and setups as German rows. Its devices without F.Nr become one device for each visit.
bool HistoryStore::migrateFromVersion1() {
    // Runs inside migrate()'s transaction: the old tables are renamed, the new schema is created,
    // the rows are copied over, and the old tables are dropped.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    QSqlQuery write(db);
    bool done = true;
    for (const char *table : {"devices", "visits", "events"})
        done = done && exec(query, QStringLiteral("ALTER TABLE %1 RENAME TO old_%1")
                                       .arg(QLatin1String(table)));
    // Renamed tables keep their indexes under the old names, which would clash with the indexes
    // that Schema creates.
    for (const char *index : {"visits_device", "events_visit"})
        done = done &&
               exec(query, QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(index)));
    for (const QString &statement : Schema)
        done = done && exec(query, statement);
    // Devices with their visits; the model of each device decides its setup's fields.
    QHash<qint64, bool> strainGaugeOfVisit;
    done = done && exec(query, QStringLiteral("SELECT v.id, v.port, v.begun, v.ended, d.serial, "
                                              "d.type FROM old_visits v JOIN old_devices d ON "
                                              "v.device = d.id ORDER BY v.id"));
    // Maps "serial/type" to a new device id. F.Nr "0042" of type T gives key "42/T", so "0042" and
    // "42" become one device. Unnumbered visits get an empty key that is never inserted, so each
    // gets its own device row.
    QHash<QString, qint64> deviceOf;
    while (done && query.next()) {
        bool numbered = false;
        const int serial = query.value(4).toString().toInt(&numbered);
        const QString type = query.value(5).toString();
        const QString key = numbered ? QString::number(serial) + QLatin1Char('/') + type : QString();
        // A missing key gives 0, and a new row's id is never 0.
        qint64 device = deviceOf.value(key);
        if (!device) {
            done = done && exec(write, QStringLiteral("INSERT INTO devices(serial, type) "
                                                      "VALUES(?, ?)"),
                                {numbered ? QVariant(serial) : QVariant(QMetaType(QMetaType::Int)),
                                 notNull(type)});
            device = write.lastInsertId().toLongLong();
            if (numbered)
                deviceOf.insert(key, device);
        }
        // Visit ids are kept so that old events still point at their visits.
        const qint64 visit = query.value(0).toLongLong();
        strainGaugeOfVisit.insert(visit, strainGaugeType(type));
        const QString ended = migratedTime(query.value(3));
        done = done && exec(write, QStringLiteral("INSERT INTO visits(id, device, port, begun, "
                                                  "ended) VALUES(?, ?, ?, ?, ?)"),
                            {visit, device, notNull(query.value(1).toString()),
                             migratedTime(query.value(2)),
                             ended.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : ended});
    }
    done = done &&
           exec(query, QStringLiteral("SELECT id, visit, at, kind, data FROM old_events ORDER BY id"));
    while (done && query.next()) {
        const QString kind = query.value(3).toString();
        const QJsonObject data = migratedEvent(
            kind, QJsonDocument::fromJson(query.value(4).toString().toUtf8()).object(),
            strainGaugeOfVisit.value(query.value(1).toLongLong(), true));
        done = done && exec(write, QStringLiteral("INSERT INTO events(id, visit, at, kind, data) "
                                                  "VALUES(?, ?, ?, ?, ?)"),
                            {query.value(0), query.value(1), migratedTime(query.value(2)), kind,
                             json(data)});
        // The backups it holds are not taken in again.
        const QString backup = kind == QLatin1String("backup")
                                   ? data.value(QLatin1String("path")).toString()
                                   : data.value(QLatin1String("backup")).toString();
        if (done && !backup.isEmpty())
            done = exec(write, QStringLiteral("INSERT OR IGNORE INTO backups(path) VALUES(?)"),
                        {QDir::fromNativeSeparators(backup)});
    }
    // Finished so that no statement still reads the old tables when they are dropped.
    query.finish();
    // Dropped children first, since foreign keys are on.
    for (const char *table : {"old_events", "old_visits", "old_devices"})
        done = done && exec(query, QStringLiteral("DROP TABLE %1").arg(QLatin1String(table)));
    return done;
}

// Commits when every step succeeded. Otherwise, or when COMMIT fails, it rolls back and records
// the reason; Held tells the caller another program had the file and a later try may work.
HistoryStore::Outcome HistoryStore::finishWrite(bool done, const QSqlError &error) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    QSqlError failed = error;
    if (done) {
        if (exec(query, QStringLiteral("COMMIT"))) {
            m_writeReason.clear();
            m_held = false;
            return Outcome::Saved;
        }
        failed = query.lastError();
    }
    // The rollback's result is ignored; it also covers a BEGIN that never started.
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    m_held = isBusy(failed);
    m_writeReason = reasonOf(failed);
    return m_held ? Outcome::Held : Outcome::Failed;
}

HistoryStore::Outcome HistoryStore::save(QList<VisitRecord *> visits) {
    // Without a writable open file nothing is written; m_writeReason is filled once from the open
    // problem or the read-only reason.
    if (!m_open || m_readOnly) {
        if (m_writeReason.isEmpty())
            m_writeReason = m_problem.isEmpty() ? text(ReadOnly) : m_problem;
        return m_held ? Outcome::Held : Outcome::Failed;
    }
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!exec(query, QStringLiteral("BEGIN IMMEDIATE")))
        return finishWrite(false, query.lastError());
    // Works on copies: saveVisit fills in device and visit ids, and when the commit fails the
    // caller's records stay unchanged, so a retry writes the same events again.
    QList<VisitRecord> work;
    for (const VisitRecord *visit : visits)
        work << *visit;
    bool done = true;
    for (VisitRecord &visit : work)
        done = done && saveVisit(visit);
    // m_lastError holds the error of the first failing saveVisit and is used only when done is
    // false.
    const Outcome outcome = finishWrite(done, m_lastError);
    if (outcome != Outcome::Saved)
        return outcome;
    // After the commit the ids go back to the caller. Pending events and backups are cleared
    // because they are in the file now, and endSaved stops ended from being written again.
    for (qsizetype i = 0; i < visits.size(); ++i) {
        *visits[i] = work[i];
        visits[i]->events.clear();
        visits[i]->backups.clear();
        visits[i]->identityChanged = false;
        visits[i]->endSaved = visits[i]->ended.isValid();
    }
    return outcome;
}

bool HistoryStore::saveVisit(VisitRecord &visit) {
    // Writes one visit inside the caller's transaction. On failure the error goes to m_lastError
    // and the caller rolls back.
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    const auto failed = [this, &query] {
        m_lastError = query.lastError();
        return false;
    };
    // The device is resolved when the visit has no device row yet, or when its F.Nr or type
    // changed.
    if (!visit.device || visit.identityChanged) {
        qint64 device = 0;
        // Only a numbered device is looked up; one without an F.Nr keeps or gets a row of its own.
        if (visit.serialNumber) {
            if (!exec(query, QStringLiteral("SELECT id FROM devices WHERE serial = ? AND type = ?"),
                      {*visit.serialNumber, notNull(visit.typeText)}))
                return failed();
            if (query.next())
                device = query.value(0).toLongLong();
            query.finish();
        }
        // Three cases. If the device is unknown and the visit has a row, that row is updated; if
        // unknown without a row, one is inserted. If known but different from the visit's row, the
        // visit moves there: a visit saved as device 7 that later tells F.Nr 42 of device 3 moves
        // to 3, and row 7 is deleted once no visit uses it.
        if (!device && visit.device) {
            // The visit's own row of a device without F.Nr takes the identity it has told.
            if (!exec(query, QStringLiteral("UPDATE devices SET serial = ?, type = ? WHERE id = ?"),
                      {serialValue(visit.serialNumber), notNull(visit.typeText), visit.device}))
                return failed();
            device = visit.device;
        } else if (!device) {
            if (!exec(query, QStringLiteral("INSERT INTO devices(serial, type) VALUES(?, ?)"),
                      {serialValue(visit.serialNumber), notNull(visit.typeText)}))
                return failed();
            device = query.lastInsertId().toLongLong();
        } else if (visit.visit && visit.device && device != visit.device) {
            // The device is known already: the visit joins its history.
            if (!exec(query, QStringLiteral("UPDATE visits SET device = ? WHERE id = ?"),
                      {device, visit.visit}) ||
                !exec(query, QStringLiteral("DELETE FROM devices WHERE id = ? AND NOT EXISTS "
                                            "(SELECT 1 FROM visits WHERE device = ?)"),
                      {visit.device, visit.device}))
                return failed();
        }
        visit.device = device;
    }
    // The visit row is inserted once, and its id is reused by later saves.
    if (!visit.visit) {
        if (!exec(query, QStringLiteral("INSERT INTO visits(device, port, begun) VALUES(?, ?, ?)"),
                  {visit.device, notNull(visit.port), timeText(visit.begun)}))
            return failed();
        visit.visit = query.lastInsertId().toLongLong();
    }
    // Only pending events are here, since save() clears them after each commit.
    for (const Event &event : visit.events) {
        if (!exec(query, QStringLiteral("INSERT INTO events(visit, at, kind, data) "
                                        "VALUES(?, ?, ?, ?)"),
                  {visit.visit, timeText(event.at), event.kind, json(event.data)}))
            return failed();
    }
    for (const QString &backup : visit.backups) {
        if (!exec(query, QStringLiteral("INSERT OR IGNORE INTO backups(path) VALUES(?)"),
                  {QDir::fromNativeSeparators(backup)}))
            return failed();
    }
    // The end is written once, the first time it is valid and not yet saved.
    if (visit.ended.isValid() && !visit.endSaved &&
        !exec(query, QStringLiteral("UPDATE visits SET ended = ? WHERE id = ?"),
              {timeText(visit.ended), visit.visit}))
        return failed();
    return true;
}

// Imports the backup files that SetupBackup lists and the history does not yet know, each as a
// closed visit with a backup event. Returns the number imported, or nullopt when nothing can be
// written or the transaction failed.
std::optional<int> HistoryStore::takeInBackups() {
    if (!m_open || m_readOnly)
        return std::nullopt;
    const QList<SetupBackup::Entry> entries = SetupBackup::list();
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!exec(query, QStringLiteral("BEGIN IMMEDIATE"))) {
        finishWrite(false, query.lastError());
        return std::nullopt;
    }
    // Read inside the transaction: another program's import is either all in or not begun.
    QSet<QString> known;
    // Paths are compared in the slash form in which they are stored.
    bool done = exec(query, QStringLiteral("SELECT path FROM backups"));
    while (done && query.next())
        known.insert(query.value(0).toString());
    query.finish();
    int taken = 0;
    QList<VisitRecord> records;
    // The oldest first, as the visits were.
    for (auto entry = entries.crbegin(); done && entry != entries.crend(); ++entry) {
        const QString path = QDir::fromNativeSeparators(entry->path);
        if (known.contains(path))
            continue;
        VisitRecord visit;
        visit.typeText = entry->typeText;
        bool numbered = false;
        // The F.Nr text is taken as a number, so "0042" becomes 42; a text that is not a number
        // leaves no serial.
        if (const int serial = entry->serialNumber.toInt(&numbered); numbered)
            visit.serialNumber = serial;
        // Beginning and end are both the backup's time, so the visit is closed; endSaved is false,
        // so saveVisit writes the end.
        visit.begun = visit.ended = entry->time;
        // Recording the path in backups keeps the file from being imported again.
        visit.backups << path;
        const SetupFile::Loaded loaded = SetupFile::load(entry->path);
        // Only files that load and whose text is accepted count in the result.
        if (loaded.error.isEmpty() && SetupTextAccepted(loaded.text)) {
            visit.events << Event{
                QStringLiteral("backup"), entry->time,
                {{QStringLiteral("path"), native(entry->path)},
                 {QStringLiteral("setup"), SetupValues(SetupFieldsFromText(loaded.text),
                                                       strainGaugeType(entry->typeText))}}};
            ++taken;
            done = saveVisit(visit);
        } else {
            // Known from now, so that it is not read at every start.
            done = exec(query, QStringLiteral("INSERT OR IGNORE INTO backups(path) VALUES(?)"),
                        {path}) ||
                   (m_lastError = query.lastError(), false);
        }
    }
    if (finishWrite(done, m_lastError) != Outcome::Saved)
        return std::nullopt;
    return taken;
}

// Lists only devices with at least one visit, because of the inner join, newest last visit first
// with ties by id. Serial can filter them; a read error sets the problem if none was set and gives
// an empty list.
QList<HistoryStore::Device> HistoryStore::devices(std::optional<int> serialNumber) {
    QList<Device> devices;
    if (!m_open)
        return devices;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    const QString statement =
        QStringLiteral("SELECT d.id, d.serial, d.type, MAX(v.begun), COUNT(v.id) FROM devices d "
                       "JOIN visits v ON v.device = d.id %1 GROUP BY d.id "
                       "ORDER BY MAX(v.begun) DESC, d.id DESC")
            .arg(serialNumber ? QStringLiteral("WHERE d.serial = ?") : QString());
    if (!exec(query, statement, serialNumber ? QVariantList{*serialNumber} : QVariantList{})) {
        fail(text(NotReadable).arg(native(m_path), reasonOf(query.lastError())));
        return devices;
    }
    while (query.next()) {
        Device device{query.value(0).toLongLong(), std::nullopt, query.value(2).toString(),
                      timeOf(query.value(3)), query.value(4).toInt()};
        // A NULL serial leaves serialNumber empty.
        if (!query.value(1).isNull())
            device.serialNumber = query.value(1).toInt();
        devices << device;
    }
    return devices;
}

// Two queries: the visits of the device by begin time, then all their events by time and id, each
// attached to its visit through the id-to-position map.
QList<HistoryStore::Visit> HistoryStore::visits(qint64 device) {
    QList<Visit> visits;
    if (!m_open)
        return visits;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!exec(query, QStringLiteral("SELECT id, port, begun, ended FROM visits WHERE device = ? "
                                    "ORDER BY begun, id"),
              {device})) {
        fail(text(NotReadable).arg(native(m_path), reasonOf(query.lastError())));
        return visits;
    }
    QHash<qint64, qsizetype> index;
    while (query.next()) {
        index.insert(query.value(0).toLongLong(), visits.size());
        visits << Visit{query.value(0).toLongLong(), query.value(1).toString(),
                        timeOf(query.value(2)), timeOf(query.value(3)), {}};
    }
    if (!exec(query, QStringLiteral("SELECT e.visit, e.at, e.kind, e.data FROM events e JOIN "
                                    "visits v ON e.visit = v.id WHERE v.device = ? "
                                    "ORDER BY e.at, e.id"),
              {device})) {
        fail(text(NotReadable).arg(native(m_path), reasonOf(query.lastError())));
        return visits;
    }
    while (query.next()) {
        const auto at = index.constFind(query.value(0).toLongLong());
        // An event whose visit is not in the first result is skipped.
        if (at == index.constEnd())
            continue;
        // Data that is not a JSON object gives an empty object.
        visits[*at].events << Event{
            query.value(2).toString(), timeOf(query.value(1)),
            QJsonDocument::fromJson(query.value(3).toString().toUtf8()).object()};
    }
    return visits;
}

std::optional<HistoryStore::Visit>
HistoryStore::lastEndedVisit(const QString &typeText, int serialNumber, const QDateTime &before) {
    for (const Device &device : devices(serialNumber)) {
        if (device.typeText != typeText)
            continue;
        const QList<Visit> all = visits(device.id);
        for (auto visit = all.crbegin(); visit != all.crend(); ++visit) {
            if (visit->ended.isValid() && visit->ended <= before && visit->setupAsLeft())
                return *visit;
        }
    }
    return std::nullopt;
}

QString HistoryStore::eventName(const QString &kind) {
    // An unknown kind is shown as its raw text.
    static const QHash<QString, QString> names{
        {QStringLiteral("readout"), QStringLiteral("Auslesen")},
        {QStringLiteral("setupRead"), QStringLiteral("Setup gelesen")},
        {QStringLiteral("setupWrite"), QStringLiteral("Setup geschrieben")},
        {QStringLiteral("report"), QStringLiteral("Statusbericht")},
        {QStringLiteral("record"), QStringLiteral("Servicebericht")},
        {QStringLiteral("lost"), QStringLiteral("Verbindung verloren")},
        {QStringLiteral("interrupted"), QStringLiteral("Abgebrochen")},
        {QStringLiteral("backup"), QStringLiteral("Sicherung")},
    };
    return names.value(kind, kind);
}

// Gives the data of the last readout event, or an empty object when there is none.
QJsonObject HistoryStore::Visit::lastReadout() const {
    QJsonObject readout;
    for (const Event &event : events) {
        if (event.kind == QLatin1String("readout"))
            readout = event.data;
    }
    return readout;
}

namespace {

// Gives nothing for a value that is not an object or is empty; the model is read from the values
// themselves.
std::optional<HistoryStore::Visit::Setup> setupOf(const QJsonValue &value) {
    if (!value.isObject() || value.toObject().isEmpty())
        return std::nullopt;
    const QJsonObject values = value.toObject();
    return HistoryStore::Visit::Setup{SetupFieldsFromValues(values),
                                      SetupValuesStrainGauge(values)};
}

} // namespace

// The first event that carries a setup decides: a write's "before", or the setup of a read or a
// backup.
std::optional<HistoryStore::Visit::Setup> HistoryStore::Visit::setupAsFound() const {
    for (const Event &event : events) {
        if (event.kind == QLatin1String("setupWrite"))
            return setupOf(event.data.value(QLatin1String("before")));
        if (event.kind == QLatin1String("setupRead") || event.kind == QLatin1String("backup"))
            return setupOf(event.data.value(QLatin1String("setup")));
    }
    return std::nullopt;
}

// The last such event wins, and a write counts only when "stored" is true. For the events read(A),
// stored write(B), unstored write(C), the result is B.
std::optional<HistoryStore::Visit::Setup> HistoryStore::Visit::setupAsLeft() const {
    std::optional<Setup> setup;
    for (const Event &event : events) {
        if (event.kind == QLatin1String("setupWrite") &&
            event.data.value(QLatin1String("stored")).toBool())
            setup = setupOf(event.data.value(QLatin1String("after")));
        else if (event.kind == QLatin1String("setupRead") || event.kind == QLatin1String("backup"))
            setup = setupOf(event.data.value(QLatin1String("setup")));
    }
    return setup;
}
