#include "core/link/portnames.h"

#include <QSerialPortInfo>

// Linux: COMn is the n-th serial port the system lists (USB adapters first), unless the
// environment variable VTK290_PORTS names the ports.
namespace PortNames {

bool environmentWins() {
    return qEnvironmentVariableIsSet("VTK290_PORTS");
}

QString systemOrderLocation(int n) {
    if (n < 1)
        return {};
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names << info.portName();
    names = orderedSystemPorts(names);
    if (n > names.size())
        return {};
    for (const QSerialPortInfo &info : ports) {
        if (info.portName() == names.at(n - 1))
            return info.systemLocation();
    }
    return {};
}

} // namespace PortNames
