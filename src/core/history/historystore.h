#pragma once

#include "core/setup/setupfields.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <optional>

// The device history: every visit of every amplifier the programs have talked to, with what was
// read, written and reported, in one SQLite file in the program's data folder that both
// programs share (write-ahead log, so that a program killed in the middle leaves every completed
// transaction and nothing half). A device is its model (type text) and F.Nr; a device that gave
// no F.Nr is a device of its own for each visit, never merged with another. Times are kept in
// UTC with milliseconds; setups as the numbers the device takes under stable keys
// (SetupValues); event kinds as stable keys (EventName gives the German name).
//
// The store never waits for another program holding the file: a write that finds it held says
// so (Outcome::Held) and the caller keeps its events for a later try. A damaged file is moved
// aside and said (notice()), never emptied; a file that cannot be written is still read.
class HistoryStore final {
public:
    // The schema this program writes; older files are migrated when opened, each step in one
    // transaction.
    static constexpr int SchemaVersion = 2;
    // How long opening waits for another program that is making or migrating the file.
    static constexpr int OpenWaitMs = 250;

    // $XDG_DATA_HOME/vtk290/history.sqlite, by default ~/.local/share/vtk290/history.sqlite;
    // empty without a data folder.
    static QString defaultPath();

    explicit HistoryStore(const QString &path = defaultPath());
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    // Opens the file, making or migrating it. A file that cannot be written (a write-protected
    // medium) is opened for reading only; one held by another program longer than OpenWaitMs
    // is not opened yet (isHeld(), open() may be called again). False when it cannot be used
    // now (problem() says why).
    bool open(int waitMs = OpenWaitMs);
    bool isOpen() const { return m_open; }
    bool isReadOnly() const { return m_readOnly; }
    // The last open() or write found the file held by another program.
    bool isHeld() const { return m_held; }
    QString path() const { return m_path; }
    // Why the history could not be read or written (German); empty while all is well.
    QString problem() const { return m_problem; }
    // Why the history cannot be written, as a reason ("kein Platz mehr auf dem Datenträger",
    // "von einem anderen Programm gesperrt", "schreibgeschützt", …); empty while it can.
    QString writeReason() const { return m_writeReason; }
    // What happened to the file that the user should know (a damaged file moved aside).
    QString notice() const { return m_notice; }

    struct Event {
        QString kind; // "readout", "setupRead", "setupWrite", "report", "record", "lost",
                      // "interrupted", "backup"
        QDateTime at; // UTC
        QJsonObject data;
    };

    // One visit as a program keeps it until it is in the file: the device that answered, the
    // port, and the events not yet written. save() fills in the row numbers.
    struct VisitRecord {
        qint64 visit = 0;  // 0 until the visit is in the file
        qint64 device = 0; // its device's row
        QString typeText;
        std::optional<int> serialNumber; // the F.Nr; none for a device that gave none
        bool identityChanged = false;    // the device has told its F.Nr since the visit began
        QString port;                    // the real port: a path or a network address
        QDateTime begun;
        QDateTime ended; // invalid while the visit runs
        bool endSaved = false;
        QList<Event> events;
        QStringList backups; // backup files the events name, known to the history from now
    };
    enum class Outcome {
        Saved,
        Held,   // another program holds the file: nothing was written, try again later
        Failed, // the file takes nothing (writeReason() says why): nothing was written
    };
    // Writes the visits' new events (and the visits and devices they need) in one transaction,
    // without waiting for another program. Saved events are taken out of the records.
    Outcome save(QList<VisitRecord *> visits);

    // The backups in the backup folder that the history does not know yet, each as a visit
    // with the setup as found, in one transaction with no other program's import beside it.
    // How many were taken in; nothing when it could not be done now.
    std::optional<int> takeInBackups();

    struct Device {
        qint64 id = 0;
        std::optional<int> serialNumber;
        QString typeText;
        QDateTime lastSeen;
        int visits = 0;
    };
    struct Visit {
        qint64 id = 0;
        QString port;
        QDateTime begun;
        QDateTime ended; // invalid while the visit runs or when it was never ended
        QList<Event> events; // in the order they happened

        // The visit's last read-out (as `readout --json` gives it); empty without one.
        QJsonObject lastReadout() const;
        // The setup the device had when the visit began (the first one read, or the one found
        // before the first write) and when it ended (the one written and stored, else the last
        // one read); nothing when none is known. With whether it is a strain-gauge model's.
        struct Setup {
            SetupFields fields;
            bool strainGauge = false;
        };
        std::optional<Setup> setupAsFound() const;
        std::optional<Setup> setupAsLeft() const;
    };
    // The devices seen, the last seen first; only those with this F.Nr when one is given.
    QList<Device> devices(std::optional<int> serialNumber = std::nullopt);
    // One device's visits with their events, the oldest first.
    QList<Visit> visits(qint64 device);

    // The last visit of the device (type text and F.Nr) that ended before `before` with a setup
    // as left; nothing when it has none.
    std::optional<Visit> lastEndedVisit(const QString &typeText, int serialNumber,
                                        const QDateTime &before);

    // The German name of an event kind, as a person reads it.
    static QString eventName(const QString &kind);

private:
    bool openConnection(bool readOnly, int waitMs);
    bool migrate();
    bool migrateFromVersion1();
    bool fail(const QString &what);
    void moveAside();
    bool saveVisit(VisitRecord &visit);
    Outcome finishWrite(bool done, const QSqlError &error);

    QString m_path;
    QString m_connection;
    bool m_open = false;
    bool m_readOnly = false;
    bool m_held = false;
    QString m_problem;
    QString m_writeReason;
    QString m_notice;
    QSqlError m_lastError; // of the statement that failed inside a write
};
