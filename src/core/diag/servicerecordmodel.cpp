/*
 * Assembles what a service record states from a status report. build copies the report's identity
 * and lines and turns its setup print into the setup table. It then lists this run's writes into
 * the same F.Nr, compares the backup taken before the last of them with the printed setup, and
 * compares the setup left at the last visit with the printed one. lastVisit finds that visit in
 * the history beforehand; takeReadings and readValuesNow fill the live values apart from build.
 * remember and remembered keep the form's entries in QSettings between runs.
 */
#include "core/diag/servicerecordmodel.h"

#include "core/device/deviceconversation.h"
#include "core/device/devicereadout.h"
#include "core/setup/setupfields.h"
#include "core/setup/setupfile.h"

#include <QSettings>

namespace {

// Filled by identityLine with type, F.Nr and reading time; each of them becomes the dash when
// missing.
constexpr const char *IdentityHead = "%1 · F.Nr %2 · gelesen am %3";
constexpr const char *DateFormat = "dd.MM.yyyy HH:mm:ss";
constexpr const char *FileNamePattern = "Servicebericht-%1-%2.pdf";
constexpr const char *FileNameDate = "yyyyMMdd-HHmm";
constexpr const char *Unknown = "–";
// Indexed by the chosen result: false picks the first text, true the second.
constexpr const char *Results[] = {"nicht in Ordnung", "in Ordnung"};
constexpr const char *SetupSource =
    "Quelle: Setup-Ausdruck des Geräts (\"spr\") im Statusbericht vom %1; nur die Felder des "
    "Typs %2.";
// Indexed by one relay bit: a cleared bit picks the first text, a set one the second.
constexpr const char *RelayStates[] = {"stromlos", "erregt"};
constexpr const char *NoError = "kein Fehler";
constexpr const char *NotRead =
    "Das Gerät war beim Erstellen des Berichts nicht verbunden oder gab keine Werte: keine "
    "Messwerte.";
constexpr const char *OtherDevice =
    "Das verbundene Gerät (F.Nr %1) ist nicht das Gerät des Statusberichts: keine Messwerte.";

// The form's last entries, remembered between runs; order and findings with the F.Nr they
// belong to.
constexpr const char *FormGroup = "serviceRecord";
// The order matches the field pointer arrays in remembered and remember. Entries from
// DeviceKeysFrom on, that is order and findings, are tied to the stored F.Nr.
constexpr const char *FormKeys[] = {"customer", "site", "technician", "order", "findings"};
constexpr std::size_t DeviceKeysFrom = 3;
constexpr const char *SerialKey = "serialNumber";

QString text(const char *utf8) {
    return QString::fromUtf8(utf8);
}

QString orDash(const QString &value) {
    // A value of blanks only counts as missing; a present value is returned untrimmed.
    return value.trimmed().isEmpty() ? text(Unknown) : value;
}

QSettings settings() {
    return QSettings(QStringLiteral("vtk290"), QStringLiteral("vtk290"));
}

// The record's values as the device gave them in one read-out.
QList<QPair<QString, QString>> readings(const ReadoutView &view) {
    // An empty cell when the device gave no relay states; otherwise bit 1 for relay 1 and bit 2
    // for relay 2 pick the state text.
    const auto relay = [&view](int bit) {
        return !view.relayBits ? QString() : text(RelayStates[(*view.relayBits & bit) ? 1 : 0]);
    };
    // Three cases: no error code gives an empty value, code 0 the no-error text, and any other
    // code the device's error text (empty when it sent none).
    const QString error = !view.errorCode        ? QString()
                          : *view.errorCode == 0 ? text(NoError)
                                                 : view.errorText.value_or(QString()).trimmed();
    return {
        {QStringLiteral("Eingang"),
         (view.strainGauge ? view.inputStrainGauge : view.inputCurrentPanel).trimmed()},
        {QStringLiteral("Ausgang"), view.output.trimmed()},
        {QStringLiteral("Schaltpunkt SP1"), view.switchPoint1.trimmed()},
        {QStringLiteral("Schaltpunkt SP2"), view.switchPoint2.trimmed()},
        {QStringLiteral("Relais 1"), relay(1)},
        {QStringLiteral("Relais 2"), relay(2)},
        {QStringLiteral("Fehler"), error},
        {QStringLiteral("Setupsperre"), view.setupLock},
    };
}

// Two setups field by field, matched by the fields' keys; a setup not known gives empty values.
QList<ServiceRecordChange> changes(const SetupFields *before, const SetupFields *after,
                                   bool strainGauge, bool changedOnly) {
    QList<ServiceRecordChange> rows;
    // With changedOnly, only rows the comparison marks as changed are kept. A side without a value
    // becomes empty text.
    for (const SetupComparison &row : CompareSetups(before, after, strainGauge)) {
        if (!changedOnly || row.changed())
            rows << ServiceRecordChange{row.field, row.from.value_or(QString()),
                                        row.to.value_or(QString()), row.key};
    }
    return rows;
}

} // namespace

ServiceRecordForm ServiceRecordForm::remembered(const QString &serialNumber) {
    QSettings store = settings();
    store.beginGroup(QLatin1String(FormGroup));
    ServiceRecordForm form;
    // Order and findings are offered only when the F.Nr stored with them equals this one;
    // customer, site and technician are always offered.
    const bool sameDevice = store.value(QLatin1String(SerialKey)).toString() == serialNumber;
    QString *fields[] = {&form.customer, &form.site, &form.technician, &form.order, &form.findings};
    for (std::size_t i = 0; i < std::size(FormKeys); ++i)
        if (i < DeviceKeysFrom || sameDevice)
            *fields[i] = store.value(QLatin1String(FormKeys[i])).toString();
    return form;
}

void ServiceRecordForm::remember(const QString &serialNumber) const {
    QSettings store = settings();
    store.beginGroup(QLatin1String(FormGroup));
    const QString *fields[] = {&customer, &site, &technician, &order, &findings};
    for (std::size_t i = 0; i < std::size(FormKeys); ++i)
        store.setValue(QLatin1String(FormKeys[i]), *fields[i]);
    store.setValue(QLatin1String(SerialKey), serialNumber);
}

QString ServiceRecordForm::resultText() const {
    return inOrder ? text(Results[*inOrder ? 1 : 0]) : QString();
}

QString ServiceRecordContent::identityLine() const {
    return text(IdentityHead).arg(orDash(deviceType), orDash(serialNumber), dateText(readAt));
}

QString ServiceRecordContent::dateText(const QDateTime &time) {
    return time.isValid() ? time.toString(QLatin1String(DateFormat)) : text(Unknown);
}

QString ServiceRecordContent::suggestedFileName(const QString &serialNumber,
                                                const QDateTime &time) {
    return text(FileNamePattern)
        .arg(serialNumber.isEmpty() ? QStringLiteral("unbekannt") : serialNumber,
             time.toString(QLatin1String(FileNameDate)));
}

ServiceRecordContent
ServiceRecordModel::build(const ServiceRecordReport &report,
                          const QList<SetupTransfer::Written> &writes,
                          const std::optional<HistoryStore::Visit> &lastVisit) {
    ServiceRecordContent content;
    content.deviceType = report.deviceType;
    content.serialNumber = report.serialNumber;
    content.swVersion = report.swVersion;
    content.hwVersion = report.hwVersion;
    content.reportAt = report.reportAt;
    content.reportLines = report.lines;
    // section(' ', 0, 1) keeps the first two blank-separated words of the type text; for example,
    // "AB 12 x" gives "AB 12".
    content.setupSource = text(SetupSource)
                              .arg(ServiceRecordContent::dateText(content.reportAt),
                                   content.deviceType.section(QLatin1Char(' '), 0, 1));
    // The print is parsed either way, but its fields are used only when it was accepted: for the
    // setup table, the after side of the changes and the last-visit comparison.
    const bool printed = SetupTextAccepted(report.setupPrint);
    const SetupFields device = SetupFieldsFromText(report.setupPrint);
    if (printed)
        content.setup = SetupRows(device, report.strainGauge);

    // Every write of this run into this device; the setup before and after the last one that
    // came before the report.
    std::optional<SetupTransfer::Written> last;
    // Writes are matched by F.Nr alone, and every match is listed. Only writes at or before the
    // report's time can be the last; of those, the one latest in the list's order wins, so a write
    // after the report sets no before/after table.
    for (const SetupTransfer::Written &write : writes) {
        if (write.serialNumber != content.serialNumber)
            continue;
        content.writes << ServiceRecordWrite{write.at, write.sent, write.total, write.stored,
                                             write.backupPath};
        if (write.at <= content.reportAt)
            last = write;
    }
    if (last) {
        content.writtenAt = last->at;
        // With no backup path an empty Loaded is used. A load error or an unaccepted text passes
        // the before side as unknown.
        const SetupFile::Loaded backup =
            last->backupPath.isEmpty() ? SetupFile::Loaded() : SetupFile::load(last->backupPath);
        const bool backedUp = backup.error.isEmpty() && SetupTextAccepted(backup.text);
        const SetupFields before = SetupFieldsFromText(backup.text);
        // changedOnly is false here, so every field is listed and the record can mark the changed
        // ones itself.
        content.changes = changes(backedUp ? &before : nullptr, printed ? &device : nullptr,
                                  report.strainGauge, false);
    }

    // The last visit's setup as it was left, against the report's.
    if (lastVisit && printed) {
        if (const std::optional<HistoryStore::Visit::Setup> then = lastVisit->setupAsLeft()) {
            content.lastVisitAt = lastVisit->begun.toLocalTime();
            content.sinceLastVisit = changes(&then->fields, &device, report.strainGauge, true);
        }
    }
    return content;
}

std::optional<HistoryStore::Visit>
ServiceRecordModel::lastVisit(HistoryStore *history, const ServiceRecordReport &report) {
    bool numbered = false;
    // The history is looked up by a numeric F.Nr, so a serial that is not an integer gives no
    // visit.
    const int serial = report.serialNumber.toInt(&numbered);
    if (!history || !numbered || !SetupTextAccepted(report.setupPrint))
        return std::nullopt;
    return history->lastEndedVisit(report.deviceType, serial, report.reportAt);
}

void ServiceRecordModel::takeReadings(ServiceRecordContent &record,
                                      const std::optional<ReadoutView> &view, bool stopped,
                                      const QDateTime &readAt) {
    // Each call first clears the readings and sets the not-read note, so a failed read replaces
    // earlier values instead of keeping them.
    record.readAt = readAt;
    record.readings.clear();
    record.readingsNote = text(NotRead);
    // A read-out without an error code counts as unanswered, like a missing or stopped one.
    if (!view || stopped || !view->errorCode)
        return;
    // Another device on the port gives its own F.Nr in the note, not its values.
    if (view->serialNumber != record.serialNumber) {
        record.readingsNote = text(OtherDevice).arg(view->serialNumber);
        return;
    }
    record.readings = readings(*view);
    record.readingsNote.clear();
}

void ServiceRecordModel::readValuesNow(DeviceConversation &conversation,
                                       ServiceRecordContent &record) {
    const QDateTime readAt = QDateTime::currentDateTime();
    // Without allowed operations no read is tried; the record gets the not-read note with the
    // present time.
    if (!conversation.deviceOperationsAllowed()) {
        takeReadings(record, std::nullopt, false, readAt);
        return;
    }
    const std::optional<ReadoutView> view = conversation.readout();
    // Whether the read-out was stopped is taken from the conversation after the read.
    takeReadings(record, view, conversation.lastOperationStopped(), readAt);
}
