// record: the service record as PDF, made as the status window makes it.
#include "cli/clitexts.h"
#include "cli/commands.h"
#include "core/device/deviceconversation.h"
#include "core/diag/servicerecordmodel.h"
#include "core/diag/servicerecordpdf.h"
#include "core/history/historyrecorder.h"

namespace Cli {

namespace {

constexpr const char *ProgressReport = "Servicebericht: Statusbericht, %1 Zeilen …";
constexpr const char *ProgressValues = "Servicebericht: Messwerte …";
constexpr const char *Written = "Servicebericht: %1";

} // namespace

int Record(Session &session, const QStringList &) {
    // The report's questions depend on the model, known by now, as the F.Nr of the device the
    // record is of.
    const Options &options = session.options();
    DeviceConversation &conversation = session.conversation();

    // The status report, with the device's setup print in it.
    ServiceRecordReport report;
    report.serialNumber = session.serialNumber();
    report.reportAt = QDateTime::currentDateTime();
    report.strainGauge = conversation.isStrainGauge();
    QStringList unanswered;
    if (const int code = RunStatusReport(session, ProgressReport, report.lines, &report.setupPrint,
                                         unanswered))
        return code;

    // The values the record shows, read now, at the time it states; with the device's type and
    // versions.
    session.progress(text(ProgressValues));
    const QDateTime readAt = QDateTime::currentDateTime();
    const std::optional<ReadoutView> view = conversation.readout();
    session.endProgress();
    if (const int code = session.afterOperation(view.has_value()))
        return code;
    report.deviceType = conversation.typeText();
    if (view && view->serialNumber == report.serialNumber) {
        report.deviceType = view->typeText;
        report.swVersion = view->swVersion;
        report.hwVersion = view->hwVersion;
    }

    ServiceRecordContent record =
        ServiceRecordModel::build(report, session.setupTransfer().writes(),
                                  ServiceRecordModel::lastVisit(session.history(), report));
    ServiceRecordModel::takeReadings(record, view, conversation.lastOperationStopped(), readAt);
    record.form.customer = options.customer.trimmed();
    record.form.site = options.site.trimmed();
    record.form.order = options.order.trimmed();
    record.form.technician = options.technician.trimmed();
    record.form.findings = options.findings.trimmed();
    record.form.inOrder = RecordResult(options.result);

    if (const QString reason = ServiceRecord::save(options.outputFile, record); !reason.isEmpty()) {
        err(text(CannotWrite).arg(native(options.outputFile), reason));
        return BadFile;
    }
    err(text(Written).arg(native(options.outputFile)));
    if (HistoryRecorder *recorder = session.recorder())
        recorder->recordReport(options.outputFile, QStringLiteral("record"),
                               record.form.resultText());
    // The record is made as far as the device answered; a script learns that it is not whole.
    return ReportWhole(unanswered);
}

} // namespace Cli
