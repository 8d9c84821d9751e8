/*
 * Turns a scan's result into the German sentences shown to the technician. Each port failure
 * becomes one sentence through failureText, in the order the ports were asked, and a port where
 * another device answered adds one more. When no KT 290 answered, verdictOf picks a single closing
 * verdict by priority. lines() joins the findings and that verdict.
 */
#include "core/device/scanexplanation.h"

#include <QDir>
#include <QFileInfo>

namespace {

using Kind = ConnectionScan::PortFinding::Kind;

// In these sentences %1 is the COMn name and %2 the path with native separators, as failureText
// fills them.
constexpr const char *PortBusy =
    "Die Schnittstelle %1 (%2) ist belegt: ein anderes Programm hat sie geöffnet.";
constexpr const char *PortDenied =
    "Die Schnittstelle %1 (%2) darf nicht geöffnet werden (Gruppe %3).";
constexpr const char *PortAbsent = "Die Schnittstelle %1 (%2) gibt es nicht.";
constexpr const char *PortOpenFailed = "Die Schnittstelle %1 (%2) lässt sich nicht öffnen: %3";
constexpr const char *OtherDevice = "An %1 (%2) antwortet ein anderes Gerät: \"%3\"";
constexpr const char *NotOnGivenPort = "An %1 antwortet kein KT 290.";

// The verdicts. The two of the original program are kept word for word ("andren" included).
constexpr const char *NotFoundConnect =
    "Kein KT 290 gefunden. Verbinden Sie den Computer mit dem KT 290 und schließen Sie den "
    "KT 290 an die Spannungsversorgung an.";
constexpr const char *NotFoundNoPort =
    "Kein KT 290 gefunden. Die Schnittstelle wird von einem andren Programm belegt. Beenden Sie "
    "das andere Programm und versuchen Sie es neu.";
constexpr const char *NotFoundDenied =
    "Kein KT 290 gefunden. Der Zugriff auf die Schnittstelle %1 wurde verweigert. Der Benutzer "
    "muss Mitglied der Gruppe \"%2\" sein, der die Schnittstelle gehört (zum Beispiel dialout). "
    "Melden Sie sich danach neu an.";
constexpr const char *NotFoundNetwork =
    "Kein KT 290 gefunden. Der Schnittstellen-Server ist nicht erreichbar.";
constexpr const char *NotFoundBusy =
    "Kein KT 290 gefunden. Die Schnittstelle %1 ist belegt: ein anderes Programm hat sie "
    "geöffnet. Beenden Sie das andere Programm und versuchen Sie es neu.";

QString text(const char *utf8) {
    return QString::fromUtf8(utf8);
}

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// What helps most, first: a port this user may not open is no port "used by another program";
// a server in the network is named before a local port another program holds.
QString verdictOf(const ConnectionScan::Result &result) {
    // An empty group falls back to "dialout", so the sentence always names some group.
    if (!result.deniedPort.isEmpty())
        return text(NotFoundDenied)
            .arg(result.deniedPort,
                 result.deniedGroup.isEmpty() ? QStringLiteral("dialout") : result.deniedGroup);
    if (!result.networkFailures.isEmpty())
        return text(NotFoundNetwork);
    if (!result.busyPort.isEmpty())
        return text(NotFoundBusy).arg(result.busyPort);
    // If some port opened but nothing answered, the cable or power is the likely cause; if no port
    // opened at all, the cause is taken to be a port held by another program.
    return text(result.somePortOpened ? NotFoundConnect : NotFoundNoPort);
}

} // namespace

QString ScanExplanation::failureText(const ConnectionScan::PortFinding &failure) {
    // For example, port 3 gives "COM3".
    const QString com = QStringLiteral("COM%1").arg(failure.port);
    const QString path = native(failure.path);
    // A server's failure and a path that is no port are said with the address or path already.
    if (failure.network || failure.kind == Kind::NotSerial)
        return failure.error;
    switch (failure.kind) {
    case Kind::Busy:
        return text(PortBusy).arg(com, path);
    case Kind::Denied:
        // The group is read from the device file's owner group on the filesystem.
        return text(PortDenied).arg(com, path, QFileInfo(failure.path).group());
    case Kind::Absent:
        return text(PortAbsent).arg(com, path);
    default:
        // Any other kind appends the link's own error text.
        return text(PortOpenFailed).arg(com, path, failure.error);
    }
}

ScanExplanation ScanExplanation::of(const ConnectionScan::Result &result,
                                    const QString &givenPort) {
    ScanExplanation explanation;
    // Failures are collected even when the device was found, so ports that failed before the
    // device's port still appear.
    for (const ConnectionScan::PortFinding &failure : result.failures)
        explanation.findings << failureText(failure);
    if (result.found)
        return explanation;
    // An otherPort of 0 means no port answered as a different device.
    if (result.otherPort != 0)
        explanation.findings << text(OtherDevice)
                                    .arg(QStringLiteral("COM%1").arg(result.otherPort),
                                         native(result.otherPath), result.otherAnswer);
    // With a given port, a verdict is written only when that port opened without failure but gave
    // no KT 290 answer. If it failed to open, its failure sentence stands alone.
    if (givenPort.isEmpty())
        explanation.verdict = verdictOf(result);
    else if (result.failures.isEmpty())
        explanation.verdict = text(NotOnGivenPort).arg(givenPort);
    return explanation;
}

QStringList ScanExplanation::lines() const {
    QStringList all = findings;
    if (!verdict.isEmpty())
        all << verdict;
    return all;
}
