/*
 * Turns signals from the device conversation and the setup transfer into events, each attached
 * through add to a visit record in m_visits. visitForEvent creates a visit lazily with the first
 * event of a connection, and refreshIdentity splits it when another device answers on the same
 * connection. flush hands pending visits to HistoryStore::save only while no device operation is
 * busy. After a held or failed write, flush restarts the single-shot retry timer. finish ends the
 * open visit, repeats flush for up to waitMs, and returns a German list of whatever is still
 * unwritten.
 */
#include "core/history/historyrecorder.h"

#include "core/link/ucom.h"
#include "core/setup/setupbackup.h"
#include "core/setup/setupfields.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLocale>
#include <QMetaEnum>
#include <QThread>

namespace {

// start picks the singular or plural text by whether the count is 1; %1 is the backup folder and
// %2 the count.
constexpr const char *BackupTakenIn =
    "Eine Sicherung aus %1 wurde als Besuch in die Gerätehistorie übernommen.";
constexpr const char *BackupsTakenIn =
    "%2 Sicherungen aus %1 wurden als Besuche in die Gerätehistorie übernommen.";
// Said on a failed save; %1 is the history path and %2 the store's write reason.
constexpr const char *KeptForLater = "Die Gerätehistorie %1 kann gerade nicht geschrieben werden "
                                     "(%2). Die Ereignisse werden behalten und geschrieben, "
                                     "sobald es wieder geht.";
// Heading of the finish report, followed by one UnsavedVisit line per visit: type, F.Nr, then the
// unwritten events.
constexpr const char *Unsaved =
    "Nicht in die Gerätehistorie %1 geschrieben (%2):";
constexpr const char *UnsavedVisit = "  %1, F.Nr %2: %3";
constexpr const char *UnknownSerial = "unbekannt";
constexpr const char *VisitEnd = "Ende des Besuchs";
// Delay of the single-shot retry after the file was held, failed or could not be opened.
constexpr int RetryMs = 1000;

// "1234" gives 1234; an empty or non-numeric text gives nullopt, which refreshIdentity treats as
// no F.Nr known yet.
std::optional<int> serialOf(const QString &text) {
    bool ok = false;
    const int serial = text.toInt(&ok);
    return ok ? std::optional(serial) : std::nullopt;
}

// Only the keys of the read-back differences are recorded, not their values.
QJsonArray keysOf(const QList<SetupDifference> &differences) {
    QJsonArray keys;
    for (const SetupDifference &difference : differences)
        keys << difference.key;
    return keys;
}

} // namespace

HistoryRecorder::HistoryRecorder(DeviceConversation &conversation, SetupTransfer &transfer,
                                 HistoryStore &store, QObject *parent)
    : QObject(parent)
    , m_conversation(conversation)
    , m_store(store) {
    // Single-shot, so each timeout is one flush attempt; flush starts the timer again when that
    // attempt cannot write.
    m_retry.setInterval(RetryMs);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &HistoryRecorder::flush);
    connect(&conversation, &DeviceConversation::readoutFinished, this,
            [this](const ReadoutView &view) {
                add(QStringLiteral("readout"), ReadoutJson(view), QDateTime::currentDateTimeUtc());
            });
    connect(&conversation, &DeviceConversation::deviceLost, this,
            [this](DeviceConversation::Operation operation) {
                // The operation is stored by its enum key name rather than its number.
                add(QStringLiteral("lost"),
                    {{QStringLiteral("operation"),
                      QString::fromLatin1(QMetaEnum::fromType<DeviceConversation::Operation>()
                                              .valueToKey(int(operation)))}},
                    QDateTime::currentDateTimeUtc());
            });
    connect(&conversation, &DeviceConversation::connectedChanged, this, [this](bool isConnected) {
        // A new connection only resets the visit state; losing the connection ends the open visit.
        if (isConnected)
            connected();
        else
            endVisit();
    });
    // Between two operations: the identity the last one learnt, and what is kept written.
    connect(&conversation, &DeviceConversation::operationChanged, this,
            [this](DeviceConversation::Operation operation) {
                // Only when no operation runs, since flush returns early while the conversation is
                // busy.
                if (operation != DeviceConversation::Operation::None)
                    return;
                refreshIdentity();
                flush();
            });
    connect(&transfer, &SetupTransfer::deviceSetupRead, this, [this](const QString &print) {
        // Both the raw print and the values parsed from it are kept.
        add(QStringLiteral("setupRead"),
            {{QStringLiteral("print"), print},
             {QStringLiteral("setup"),
              SetupValues(SetupFieldsFromText(print), m_conversation.isStrainGauge())}},
            QDateTime::currentDateTimeUtc());
    });
    // A write is listed when it began; the setup found before it is its "before".
    connect(&transfer, &SetupTransfer::setupWritten, this,
            [this](const SetupTransfer::WriteRecord &record) {
                // Stamped with the write's start time in UTC, and the backup path goes to add so
                // the visit lists that backup.
                add(QStringLiteral("setupWrite"),
                    {{QStringLiteral("before"),
                      SetupValues(SetupFieldsFromText(record.before), record.strainGauge)},
                     {QStringLiteral("after"), SetupValues(record.written, record.strainGauge)},
                     {QStringLiteral("sent"), record.sent},
                     {QStringLiteral("total"), record.total},
                     {QStringLiteral("stored"), record.stored},
                     {QStringLiteral("backup"), QDir::toNativeSeparators(record.backupPath)},
                     {QStringLiteral("readBackDifferences"), keysOf(record.readBackDifferences)}},
                    record.started.toUTC(), record.backupPath);
            });
}

HistoryRecorder::~HistoryRecorder() {
    // finish(0) makes a single flush attempt without waiting, and its report is discarded.
    if (!m_finished)
        finish(0);
}

void HistoryRecorder::start() {
    if (!m_store.isOpen()) {
        // Opening for the first time; opened is emitted only when this succeeds.
        if (!m_store.open()) {
            // Held by another program: tried again with the first events.
            if (!m_store.isHeld())
                say(m_store.problem());
            return;
        }
        emit opened();
    }
    // say drops an empty notice and any text already said.
    say(m_store.notice());
    if (!m_store.isReadOnly()) {
        // Backups are taken in only when the history is writable; nullopt or zero emits nothing.
        const std::optional<int> taken = m_store.takeInBackups();
        if (taken && *taken > 0)
            emit backupsTakenIn(tr(*taken == 1 ? BackupTakenIn : BackupsTakenIn)
                                    .arg(QDir::toNativeSeparators(SetupBackup::folder()))
                                    .arg(*taken));
    }
}

void HistoryRecorder::connected() {
    m_connectedAt = QDateTime::currentDateTimeUtc();
    // For port() 3 the text "COM3" is passed to portLocation.
    m_port = m_conversation.link().portLocation(QStringLiteral("COM%1").arg(m_conversation.port()));
    // No visit is created yet, so a connection without any event leaves no visit.
    m_visitOpen = false;
}

void HistoryRecorder::recordReport(const QString &path, const QString &kind,
                                   const QString &result) {
    QJsonObject data{{QStringLiteral("path"), QDir::toNativeSeparators(path)}};
    // The result key is left out when the form chose none.
    if (!result.isEmpty())
        data[QStringLiteral("result")] = result;
    add(kind, data, QDateTime::currentDateTimeUtc());
}

void HistoryRecorder::recordInterruption(const QString &endState) {
    add(QStringLiteral("interrupted"), {{QStringLiteral("state"), endState}},
        QDateTime::currentDateTimeUtc());
}

// While a device is connected its visit, begun with its first event; after the connection
// ended, the visit of the device it was. Nothing before the first device of the run.
HistoryStore::VisitRecord *HistoryRecorder::visitForEvent() {
    // After a disconnect, events join the last visit even though it has ended; with no visit yet
    // in this run, add drops the event.
    if (!m_conversation.isConnected())
        return m_visits.isEmpty() ? nullptr : &m_visits.last();
    if (!m_visitOpen) {
        HistoryStore::VisitRecord visit;
        // The visit begins at the connection time, not at the time of its first event.
        visit.begun = m_connectedAt.isValid() ? m_connectedAt : QDateTime::currentDateTimeUtc();
        visit.port = m_port;
        m_visits << visit;
        m_visitOpen = true;
    }
    refreshIdentity();
    return &m_visits.last();
}

// The identity the device has told so far. A visit without F.Nr takes it once told; another
// device on the same connection (another F.Nr or model) begins a visit of its own.
void HistoryRecorder::refreshIdentity() {
    if (!m_visitOpen || !m_conversation.isConnected())
        return;
    HistoryStore::VisitRecord &visit = m_visits.last();
    const QString typeText = m_conversation.typeText();
    const std::optional<int> serial = serialOf(m_conversation.serialNumber());
    // A visit with F.Nr 1001 that now reads 1002 counts as another device. A differing type counts
    // only once the visit already has an F.Nr, so a visit without a number takes whatever type
    // arrives.
    const bool otherDevice = (visit.serialNumber && serial && *visit.serialNumber != *serial) ||
                             (visit.serialNumber && !visit.typeText.isEmpty() &&
                              !typeText.isEmpty() && typeText != visit.typeText);
    if (otherDevice) {
        // The old visit ends where the new one begins; m_visitOpen stays true and now refers to
        // the new last visit.
        visit.ended = QDateTime::currentDateTimeUtc();
        HistoryStore::VisitRecord next;
        next.begun = visit.ended;
        next.port = visit.port;
        next.typeText = typeText;
        next.serialNumber = serial;
        m_visits << next;
        return;
    }
    // Missing parts are only filled in and never overwritten here.
    if ((serial && !visit.serialNumber) || (!typeText.isEmpty() && visit.typeText.isEmpty())) {
        if (serial)
            visit.serialNumber = serial;
        if (!typeText.isEmpty())
            visit.typeText = typeText;
        // Set only when the visit already has a device in the store (device != 0), so save has a
        // stored identity to update.
        visit.identityChanged = visit.device != 0;
    }
}

void HistoryRecorder::add(const QString &kind, const QJsonObject &data, const QDateTime &at,
                          const QString &backup) {
    HistoryStore::VisitRecord *visit = visitForEvent();
    if (!visit)
        return;
    // The event is only appended here; flush decides whether it can be written now.
    visit->events << HistoryStore::Event{kind, at, data};
    // Known to the history with its event, so that no later start takes it in again.
    if (!backup.isEmpty())
        visit->backups << backup;
    flush();
}

void HistoryRecorder::endVisit() {
    // Already ended, or never begun because no event came during the connection.
    if (!m_visitOpen || m_visits.isEmpty())
        return;
    m_visitOpen = false;
    m_visits.last().ended = QDateTime::currentDateTimeUtc();
    flush();
}

int HistoryRecorder::unsavedEvents() const {
    int count = 0;
    for (const HistoryStore::VisitRecord &visit : m_visits)
        count += int(visit.events.size());
    return count;
}

void HistoryRecorder::flush() {
    // No retry timer is started here; the switch of the operation to None calls flush again.
    if (m_conversation.isBusy())
        return;
    QList<HistoryStore::VisitRecord *> pending;
    for (HistoryStore::VisitRecord &visit : m_visits) {
        // A visit is written with its first event; one without any leaves no trace.
        const bool written = visit.visit != 0;
        // A visit is pending when it holds events, or when it is already written and has either a
        // changed identity or an end not yet saved.
        if (!visit.events.isEmpty() || (written && (visit.identityChanged ||
                                                    (visit.ended.isValid() && !visit.endSaved))))
            pending << &visit;
    }
    if (pending.isEmpty())
        return;
    if (!m_store.isOpen()) {
        // Opening can also fail here because another program holds the file; only other reasons
        // are said.
        if (!m_store.open(0)) {
            if (!m_store.isHeld())
                say(m_store.problem());
            m_retry.start();
            return;
        }
        emit opened();
    }
    switch (m_store.save(pending)) {
    case HistoryStore::Outcome::Saved:
        // Done with all but the last visit, which later events may still join.
        while (m_visits.size() > 1 && m_visits.first().events.isEmpty() &&
               m_visits.first().ended.isValid() &&
               (m_visits.first().endSaved || m_visits.first().visit == 0))
            m_visits.removeFirst();
        return;
    case HistoryStore::Outcome::Held:
        m_retry.start();
        return;
    case HistoryStore::Outcome::Failed:
        say(tr(KeptForLater).arg(QDir::toNativeSeparators(m_store.path()), m_store.writeReason()));
        m_retry.start();
        return;
    }
}

QString HistoryRecorder::finish(int waitMs) {
    m_finished = true;
    m_retry.stop();
    if (m_visitOpen && !m_visits.isEmpty()) {
        m_visitOpen = false;
        m_visits.last().ended = QDateTime::currentDateTimeUtc();
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // With waitMs 0 the loop runs flush exactly once.
        flush();
        const bool ended = m_visits.isEmpty() || (m_visits.last().events.isEmpty() &&
                                                  (m_visits.last().endSaved ||
                                                   m_visits.last().visit == 0));
        // Waiting helps only while another program holds the file; any other failure stops the
        // loop at once.
        if ((unsavedEvents() == 0 && ended) || !m_store.isHeld() || waited.elapsed() >= waitMs)
            break;
        // Blocks the thread, and the retry timer cannot fire during it, so this loop does its own
        // retries.
        QThread::msleep(20);
    }
    // A flush inside the loop may have restarted the timer, and nothing is to be written after
    // finish.
    m_retry.stop();
    // A history that could never be opened was said at the start.
    if (!m_store.isOpen() && !m_store.isHeld())
        return {};
    return unsavedText();
}

// Which events of which device were not written, and why.
QString HistoryRecorder::unsavedText() const {
    QStringList lines;
    const QLocale german(QLocale::German);
    for (const HistoryStore::VisitRecord &visit : m_visits) {
        QStringList events;
        for (const HistoryStore::Event &event : visit.events)
            events << HistoryStore::eventName(event.kind) + QLatin1Char(' ') +
                          german.toString(event.at.toLocalTime(), QStringLiteral("HH:mm:ss"));
        if (events.isEmpty() && visit.visit != 0 && visit.ended.isValid() && !visit.endSaved)
            events << tr(VisitEnd);
        if (events.isEmpty())
            continue;
        lines << tr(UnsavedVisit)
                     .arg(visit.typeText.isEmpty() ? tr(UnknownSerial) : visit.typeText,
                          visit.serialNumber ? QString::number(*visit.serialNumber)
                                             : tr(UnknownSerial),
                          events.join(QStringLiteral(", ")));
    }
    if (lines.isEmpty())
        return {};
    // The write reason takes precedence, and the open problem is used when there is none.
    const QString reason = m_store.writeReason().isEmpty() ? m_store.problem()
                                                           : m_store.writeReason();
    lines.prepend(tr(Unsaved).arg(QDir::toNativeSeparators(m_store.path()), reason));
    return lines.join(QLatin1Char('\n'));
}

void HistoryRecorder::say(const QString &text) {
    // Each text is emitted at most once per recorder, however often the same problem recurs.
    if (text.isEmpty() || m_said.contains(text))
        return;
    m_said << text;
    emit problemFound(text);
}
