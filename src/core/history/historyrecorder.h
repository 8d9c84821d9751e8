#pragma once

#include "core/device/deviceconversation.h"
#include "core/history/historystore.h"
#include "core/setup/setuptransfer.h"

#include <QObject>
#include <QString>
#include <QTimer>

// Keeps what the programs do with a device in the device history, whatever front end does the
// work: it observes the device conversation and the setup transfer. A visit is the run of
// events of one device between its connection and its end (closing, loss, interruption); it
// belongs to the device that answered, by type and F.Nr. Events after the device was lost (a
// cut write, an interruption) join the visit of the device they happened to.
//
// Events are kept in memory and written between device operations, never inside one, and
// without waiting for another program holding the file: what could not be written is kept and
// written once the file is free. What is still unwritten when the program ends is said.
class HistoryRecorder final : public QObject {
    Q_OBJECT

public:
    // How long the end of a run waits for another program holding the history.
    static constexpr int CommandLineEndWaitMs = 300;
    static constexpr int WindowEndWaitMs = 3000;

    HistoryRecorder(DeviceConversation &conversation, SetupTransfer &transfer, HistoryStore &store,
                    QObject *parent = nullptr);
    ~HistoryRecorder() override;

    // Opens the history and takes in the backups it does not know yet; what that finds is said
    // through the signals (a front end connects them first).
    void start();

    // A status report or service record a front end saved, with the result chosen in its form.
    void recordReport(const QString &path, const QString &kind = QStringLiteral("report"),
                      const QString &result = {});
    // The run was interrupted; the state the device was left in.
    void recordInterruption(const QString &endState);

    // The program ends: the running visit ends, and what is kept is written, waiting up to
    // waitMs for another program holding the file. What could still not be written, in German
    // (which events of which device, and why); empty when all is written.
    QString finish(int waitMs);

    // Writes what is kept, now, unless a device operation runs.
    void flush();
    // Events kept and not yet written.
    int unsavedEvents() const;

signals:
    // The history cannot be used or written, or was repaired (German); each reason said once.
    void problemFound(const QString &text);
    // Backups were taken into the history (German).
    void backupsTakenIn(const QString &text);
    // The history can be read: opened at the start, or later once another program let it go.
    void opened();

private:
    void add(const QString &kind, const QJsonObject &data, const QDateTime &at,
             const QString &backup = {});
    HistoryStore::VisitRecord *visitForEvent();
    void refreshIdentity();
    void endVisit();
    void connected();
    void say(const QString &text);
    QString unsavedText() const;

    DeviceConversation &m_conversation;
    HistoryStore &m_store;
    // This run's visits that still hold something to write, and the last one (events after a
    // loss join it).
    QList<HistoryStore::VisitRecord> m_visits;
    bool m_visitOpen = false;
    QString m_port;
    QDateTime m_connectedAt;
    QTimer m_retry;
    QStringList m_said;
    bool m_finished = false;
};
