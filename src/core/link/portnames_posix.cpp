#include "core/link/portnames.h"

#include <QFileInfo>
#include <QSerialPortInfo>

// Linux: COMn is the n-th serial port the system lists (USB adapters first), unless chosen
// otherwise or named in VTK290_PORTS.
namespace PortNames {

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

bool portExists(const QString &path) {
    return QFileInfo::exists(path);
}

} // namespace PortNames
