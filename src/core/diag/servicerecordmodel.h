#pragma once

#include "core/history/historystore.h"
#include "core/setup/setuptransfer.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

class DeviceConversation;
struct ReadoutView;

// What the technician enters for a service record. Customer, site and technician are offered
// again; the order and the findings only for the same device (F.Nr), the result never: it is
// chosen for each record.
struct ServiceRecordForm {
    QString customer;
    QString site; // site and measuring point
    QString order;
    QString technician;
    QString findings;            // findings and work done
    std::optional<bool> inOrder; // nothing: not chosen

    static ServiceRecordForm remembered(const QString &serialNumber);
    void remember(const QString &serialNumber) const;
    // "in Ordnung" or "nicht in Ordnung"; empty while none is chosen.
    QString resultText() const;
};

// A setup write of this run into the device: when, how far it came, where its backup is.
struct ServiceRecordWrite {
    QDateTime at;
    int sent = 0;
    int total = 0;
    bool stored = false;
    QString backupPath;

    bool complete() const { return stored && sent == total; }
};

// One field of two setups: its German name, before and after (empty where not known).
struct ServiceRecordChange {
    QString field;
    QString before;
    QString after;
    QString key = {}; // the field's stable key (SetupValues); empty for a row given by name alone

    bool changed() const { return before != after; }
};

// What the service record holds: the device's identity and values as read when the record was
// made, the form's entries, the device's setup and status print of the report (with the
// report's time), every setup write of this run, the setup before and after the last write.
struct ServiceRecordContent {
    QString deviceType;
    QString serialNumber;
    QString swVersion;
    QString hwVersion;
    QDateTime readAt; // when the values on page 1 were read from the device
    ServiceRecordForm form;
    // Input, output, switch points, relays, error, setup lock; empty: not read (readingsNote).
    QList<QPair<QString, QString>> readings;
    QString readingsNote;
    QDateTime reportAt;                   // when the status report was read
    QString setupSource;                  // where the setup table comes from
    QList<QPair<QString, QString>> setup; // empty: the device gave no setup
    QList<ServiceRecordWrite> writes;     // the writes of this run into this device
    QDateTime writtenAt;                  // valid: the changes belong to the write at this time
    QList<ServiceRecordChange> changes;
    // The device's last visit before this one, from the device history (invalid: none known),
    // and the setup fields changed since then (then, now).
    QDateTime lastVisitAt;
    QList<ServiceRecordChange> sinceLastVisit;
    QStringList reportLines;

    // The head of every page: type, F.Nr and date of reading.
    QString identityLine() const;
    // A time as the record writes it ("11.12.2026 09:30:05"; "–" for none).
    static QString dateText(const QDateTime &time);
    // The name offered for a record of this device read at this time.
    static QString suggestedFileName(const QString &serialNumber, const QDateTime &time);
};

// The status report a record is made of: the device's identity and the time when it was read,
// its model, the report's lines and the device's setup print in it.
struct ServiceRecordReport {
    QString deviceType;
    QString serialNumber;
    QString swVersion;
    QString hwVersion;
    QDateTime reportAt;
    bool strainGauge = true;
    QStringList lines;
    QString setupPrint;
};

// Decides what a service record states; both programs make their records with it and only lay
// it out. The setup in the record is the device's own print of the report (the dialogs' setup,
// which may hold unwritten edits, has no part in it); the writes are those of this run into
// this device; before and after are of the last write that came before the report, field by
// field by their keys; the last visit is the device's last one in the history that ended before
// the report, with the fields changed since.
class ServiceRecordModel final {
public:
    // The record of a report, given the writes of this run and the device's last visit.
    static ServiceRecordContent build(const ServiceRecordReport &report,
                                      const QList<SetupTransfer::Written> &writes,
                                      const std::optional<HistoryStore::Visit> &lastVisit);
    // The device's last visit that ended before the report, from the history; nothing without
    // a history, an F.Nr or a setup print to compare with.
    static std::optional<HistoryStore::Visit> lastVisit(HistoryStore *history,
                                                        const ServiceRecordReport &report);

    // The values the record states, from a read-out made at `readAt`: nothing read (no view,
    // a stopped read-out, no answer) and another device than the record's are said in
    // readingsNote instead.
    static void takeReadings(ServiceRecordContent &record, const std::optional<ReadoutView> &view,
                             bool stopped, const QDateTime &readAt);
    // Reads the device's values now, as takeReadings states them; a device that is not
    // connected (or no operation allowed) gives none.
    static void readValuesNow(DeviceConversation &conversation, ServiceRecordContent &record);
};
