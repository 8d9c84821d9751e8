// scan: the device's port, or with --all what every port shows.
#include "cli/clitexts.h"
#include "cli/commands.h"
#include "core/device/deviceconversation.h"
#include "core/link/ucom.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Cli {

namespace {

// The scan command has two modes. Without --all it reports the port on which the session already
// found and identified the device. With --all it surveys the chosen range of ports and reports
// what each one shows. findingText gives the wording a person reads, and findingKey gives a fixed
// key that scripts can compare against. The command returns NoDevice when no port in the survey
// shows a KT 290, and it does so after the full list has been printed.
constexpr const char *ProgressScan = "Schnittstellen werden gefragt …";

// What `scan --all` says of a port.
constexpr const char *FoundDevice = "KT 290: %1, F.Nr %2";
constexpr const char *FoundOther = "anderes Gerät: %1";
constexpr const char *FoundSilent = "keine Antwort";
constexpr const char *FoundBusy = "belegt";
constexpr const char *FoundDenied = "keine Berechtigung";
constexpr const char *FoundAbsent = "nicht vorhanden";
constexpr const char *FoundNotSerial = "keine serielle Schnittstelle";
// The system's own reason for the rest is not German; the likely cause is named instead.
constexpr const char *FoundOpenFailed =
    "lässt sich nicht öffnen oder einstellen (keine serielle Schnittstelle?)";

// For a device, a missing type or F.Nr is replaced by the UnknownType text. For a network port
// that is busy or cannot be opened, the program's own error text is used. Every other OpenFailed
// case, and any kind not listed in the switch, falls through to FoundOpenFailed.
QString findingText(const ConnectionScan::PortFinding &finding) {
    using Kind = ConnectionScan::PortFinding::Kind;
    switch (finding.kind) {
    case Kind::Device:
        return text(FoundDevice)
            .arg(finding.typeText.isEmpty() ? text(UnknownType) : finding.typeText,
                 finding.serialNumber.isEmpty() ? text(UnknownType) : finding.serialNumber);
    case Kind::OtherDevice:
        return text(FoundOther).arg(finding.answer);
    case Kind::Silent:
        return text(FoundSilent);
    case Kind::Busy:
        // A network port's busy state comes with its own error text, which already names the
        // address.
        return finding.network ? finding.error : text(FoundBusy);
    case Kind::Denied:
        return text(FoundDenied);
    case Kind::Absent:
        return text(FoundAbsent);
    case Kind::NotSerial:
        return text(FoundNotSerial);
    case Kind::OpenFailed:
        // A network port's reason is the program's own, named with the address.
        if (finding.network)
            return finding.error;
        // Breaking out of the switch leads to the generic text below.
        break;
    }
    return text(FoundOpenFailed);
}

// NotSerial and OpenFailed share the key "error". Their details appear in the object's "error"
// field whenever the finding carries one.
QString findingKey(ConnectionScan::PortFinding::Kind kind) {
    using Kind = ConnectionScan::PortFinding::Kind;
    switch (kind) {
    case Kind::Device:
        return QStringLiteral("kt290");
    case Kind::OtherDevice:
        return QStringLiteral("other");
    case Kind::Silent:
        return QStringLiteral("silent");
    case Kind::Busy:
        return QStringLiteral("busy");
    case Kind::Denied:
        return QStringLiteral("denied");
    case Kind::Absent:
        return QStringLiteral("absent");
    case Kind::NotSerial:
    case Kind::OpenFailed:
        break;
    }
    return QStringLiteral("error");
}

// The port the device answers on: COM name, system path, answer to "Name". The device is found
// and identified before (whatever the history keeps of this run is of the device that answered).
int scanFirst(Session &session) {
    // The name was stored by connectDevice when the session found the device before this command
    // ran.
    const QString &name = session.foundName();
    // The port number is turned into its COM name and then into the system path that the link maps
    // to that name.
    const QString com = QStringLiteral("COM%1").arg(session.conversation().port());
    const QString path = session.conversation().link().portLocation(com);
    if (session.options().json) {
        outJson(QJsonDocument(QJsonObject{{QStringLiteral("port"), com},
                                          {QStringLiteral("path"), native(path)},
                                          {QStringLiteral("name"), name}}));
    } else {
        out(QStringLiteral("%1\t%2\t%3").arg(com, native(path), name));
    }
    return Done;
}

// Every port with what it shows; NoDevice when none shows the device.
int scanAll(Session &session) {
    const bool json = session.options().json;
    // choosePorts may narrow the range to one port. A path or network address given with --port is
    // always scanned as COM1.
    int first = 0, last = 0;
    if (const int code = session.choosePorts(first, last))
        return code;
    session.progress(text(ProgressScan));
    const std::optional<QList<ConnectionScan::PortFinding>> findings =
        session.conversation().surveyPorts(first, last);
    session.endProgress();
    // A survey that did not run returns Interrupted or NoAnswer here, so findings is never
    // dereferenced while empty.
    if (const int code = session.afterOperation(findings.has_value()))
        return code;
    QJsonArray ports;
    bool found = false;
    for (const ConnectionScan::PortFinding &finding : *findings) {
        const QString com = QStringLiteral("COM%1").arg(finding.port);
        const bool device = finding.kind == ConnectionScan::PortFinding::Kind::Device;
        found = found || device;
        // Text lines are printed one per finding as the loop goes, while JSON objects are
        // collected and printed once after the loop.
        if (!json) {
            out(QStringLiteral("%1\t%2\t%3")
                    .arg(com, finding.path.isEmpty() ? QStringLiteral("-") : native(finding.path),
                         findingText(finding)));
            continue;
        }
        QJsonObject port{{QStringLiteral("port"), com},
                         {QStringLiteral("path"), jsonText(native(finding.path))},
                         {QStringLiteral("status"), findingKey(finding.kind)},
                         {QStringLiteral("answer"), jsonText(finding.answer)}};
        if (device) {
            port[QStringLiteral("type")] = jsonText(finding.typeText);
            bool ok = false;
            // A non-numeric F.Nr gives JSON null instead of 0.
            const int serial = finding.serialNumber.toInt(&ok);
            port[QStringLiteral("serialNumber")] = ok ? QJsonValue(serial) : QJsonValue();
        }
        // The error key is present only when there is a reason to give.
        if (!finding.error.isEmpty())
            port[QStringLiteral("error")] = finding.error;
        ports << port;
    }
    if (json)
        outJson(QJsonDocument(ports));
    // The list, whether as text or JSON, has already gone to standard output; the notice goes to
    // the error stream.
    if (!found) {
        err(text(NotFound));
        return NoDevice;
    }
    return Done;
}

} // namespace

// The --all option chooses between the full survey and the report of the port already found.
int Scan(Session &session, const QStringList &) {
    return session.options().all ? scanAll(session) : scanFirst(session);
}

} // namespace Cli
