// report: the status report as the status window builds it.
#include "cli/clitexts.h"
#include "cli/commands.h"
#include "core/device/deviceconversation.h"
#include "core/history/historyrecorder.h"

namespace Cli {

namespace {

constexpr const char *ProgressReport = "Statusbericht: %1 Zeilen …";
constexpr const char *NoReport =
    "Das Gerät hat nicht vollständig geantwortet; im Bericht ohne Antwort: %1.";

} // namespace

int RunStatusReport(Session &session, const char *progress, QStringList &lines,
                    QString *setupPrint, QStringList &unanswered) {
    DeviceConversation &conversation = session.conversation();
    const bool built = conversation.statusReport(
        [&session, &lines, progress](const QString &line) {
            lines << StatusReport::splitLines(line);
            session.progress(text(progress).arg(lines.size()));
        },
        setupPrint, &unanswered);
    session.endProgress();
    if (const int code = session.afterOperation(built))
        return code;
    if (conversation.lastOperationStopped()) {
        err(text(Stopped));
        return NoAnswer;
    }
    return Done;
}

int ReportWhole(const QStringList &unanswered) {
    if (unanswered.isEmpty())
        return Done;
    err(text(NoReport).arg(unanswered.join(QStringLiteral(", "))));
    return NoAnswer;
}

int Report(Session &session, const QStringList &) {
    // The report's questions depend on the model, known by now, as the F.Nr of the device the
    // report is of.
    QStringList lines;
    QStringList unanswered;
    if (const int code = RunStatusReport(session, ProgressReport, lines, nullptr, unanswered))
        return code;
    if (const int code = session.writeResult(lines.join(QLatin1Char('\n'))))
        return code;
    if (HistoryRecorder *recorder = session.recorder())
        recorder->recordReport(session.options().outputFile);
    // The report is given as far as it goes; a script learns that it is not whole.
    return ReportWhole(unanswered);
}

} // namespace Cli
