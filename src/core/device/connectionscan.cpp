/*
 * Finds the device over the protocol's link by opening COMn ports in turn at the fixed baud rate
 * and asking each for "Name". run() stops at the first answer containing "KT290" and leaves that
 * port open as the connection, gathering why other ports failed along the way. survey() asks every
 * port in the range, lets a caller-supplied callback question a KT 290 further, and closes each
 * port again. Both loops stop opening ports once the protocol is stopping.
 */
#include "core/device/connectionscan.h"

#include "core/link/deviceprotocol.h"
#include "core/link/networkportio.h"
#include "core/link/portnames.h"
#include "core/link/ucom.h"

#include <QFileInfo>

namespace {

// Passed to Pause() after each port that did not open, before the next port is tried.
constexpr double FailedPortPause = 0.05;

using Kind = ConnectionScan::PortFinding::Kind;

// What a port that did not open is, as the link tells it; a local path that is not there is
// absent (an entry of VTK290_PORTS for an adapter not plugged in).
Kind failedOpenKind(const ComLink &link, const ConnectionScan::PortFinding &finding) {
    // The first reason the link reports wins, in this order; existence is checked only for local
    // paths, since a network address is no file.
    if (link.ComOpenBusy())
        return Kind::Busy;
    if (link.ComOpenDenied())
        return Kind::Denied;
    if (link.ComOpenNotSerial())
        return Kind::NotSerial;
    if (!finding.network && !QFileInfo::exists(finding.path))
        return Kind::Absent;
    return Kind::OpenFailed;
}

} // namespace

ConnectionScan::ConnectionScan(DeviceProtocol &protocol)
    : m_protocol(protocol) {}

ConnectionScan::Result ConnectionScan::run(int first, int last, const Asking &asking) {
    ComLink &link = m_protocol.link();
    Result result;
    // A stopped scan opens no further port.
    for (int n = first; n <= last && !result.found && !m_protocol.stopping(); ++n) {
        if (asking)
            asking(QStringLiteral("COM%1").arg(n));
        const QString error = link.ComOpen(QStringLiteral("COM%1").arg(n), BaudRate);
        if (!error.isEmpty()) {
            PortFinding failure;
            failure.port = n;
            failure.path = link.portLocation(QStringLiteral("COM%1").arg(n));
            failure.network = NetworkPortIo::isNetworkPath(failure.path);
            failure.error = error;
            failure.kind = failedOpenKind(link, failure);
            if (failure.network)
                result.networkFailures << error;
            // Only the first denied port is kept, with the group that owns its path.
            if (failure.kind == Kind::Denied && result.deniedPort.isEmpty()) {
                result.deniedPort = QStringLiteral("COM%1").arg(n);
                result.deniedGroup = QFileInfo(failure.path).group();
            }
            // A server that closes at once is named by its address with the network failures.
            if (failure.kind == Kind::Busy && !failure.network && result.busyPort.isEmpty())
                result.busyPort = QStringLiteral("COM%1").arg(n);
            // A COMn without a system path is left out of the failures, though it is still closed
            // and paused after like the rest.
            if (!failure.path.isEmpty())
                result.failures << failure;
            link.ComClose();
            m_protocol.Pause(FailedPortPause);
            continue;
        }
        result.somePortOpened = true;
        const QString name = m_protocol.DeviceQuery(QStringLiteral("Name"));
        // Matched on the untrimmed answer; setting found ends the loop after this port.
        if (name.contains(QLatin1String("KT290"))) {
            result.found = true;
            result.name = name.trimmed();
            result.port = n;
        } else if (!name.trimmed().isEmpty() && result.otherPort == 0) {
            result.otherPort = n;
            result.otherPath = link.portLocation(QStringLiteral("COM%1").arg(n));
            result.otherAnswer = name.trimmed();
        }
    }
    // A port that opened but did not answer with the device's name is not kept open.
    if (!result.found)
        link.ComClose();
    return result;
}

QList<ConnectionScan::PortFinding> ConnectionScan::survey(const Identify &identify, int first,
                                                          int last) {
    ComLink &link = m_protocol.link();
    QList<PortFinding> findings;
    for (int n = first; n <= last && !m_protocol.stopping(); ++n) {
        PortFinding finding;
        finding.port = n;
        finding.path = link.portLocation(QStringLiteral("COM%1").arg(n));
        finding.network = NetworkPortIo::isNetworkPath(finding.path);
        // A port without a path, or a local path that does not exist, is reported Absent without
        // being opened at all.
        if (finding.path.isEmpty() || (!finding.network && !PortNames::portExists(finding.path))) {
            finding.kind = PortFinding::Kind::Absent;
            findings << finding;
            continue;
        }
        const QString error = link.ComOpen(QStringLiteral("COM%1").arg(n), BaudRate);
        if (!error.isEmpty()) {
            finding.kind = failedOpenKind(link, finding);
            finding.error = error;
            link.ComClose();
            findings << finding;
            continue;
        }
        finding.answer = m_protocol.DeviceQuery(QStringLiteral("Name")).trimmed();
        if (finding.answer.contains(QLatin1String("KT290"))) {
            finding.kind = PortFinding::Kind::Device;
            // The callback asks the device further questions, so it is skipped once the protocol
            // has ended.
            if (identify && !m_protocol.ended())
                identify(finding);
        } else {
            // An empty trimmed answer means the port opened but nothing replied.
            finding.kind = finding.answer.isEmpty() ? PortFinding::Kind::Silent
                                                    : PortFinding::Kind::OtherDevice;
        }
        // Unlike run(), survey() closes every opened port, the device's too.
        link.ComClose();
        findings << finding;
    }
    // One finding per asked port, in port order; a stop leaves out the ports not yet reached.
    return findings;
}
