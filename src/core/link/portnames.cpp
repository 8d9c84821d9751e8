/*
 * Maps the program's COM1 to COM8 onto port paths. systemLocation decides each COMn: a set
 * VTK290_PORTS, parsed by splitPortList, wins; otherwise a port chosen in the settings; otherwise
 * the system's own order, which the platform's systemOrderLocation builds, on Linux with
 * orderedSystemPorts. entryLocation turns a COM-name entry back into that system-order port and
 * passes any other entry unchanged. Nothing is cached: environment and settings are read anew on
 * each call.
 */
#include "core/link/portnames.h"

#include "core/link/portaddress.h"

#include <QRegularExpression>
#include <QSettings>
#include <QtGlobal>

#include <algorithm>

namespace {

// "COM3" and "com3" give 3; a name without the prefix or with a non-numeric rest ("COM", "COMx")
// gives 0, which systemLocation rejects.
int comNumber(const QString &comName) {
    if (!comName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const int n = comName.mid(3).toInt(&ok);
    return ok ? n : 0;
}

bool isUsbAdapter(const QString &name) {
    return name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
}

// "ttyS2" before "ttyS10": names compare by their stem, then by their trailing number.
bool naturalLess(const QString &a, const QString &b) {
    // A name without trailing digits compares as its whole name with number 0.
    auto split = [](const QString &name) {
        qsizetype digits = name.size();
        while (digits > 0 && name.at(digits - 1).isDigit())
            --digits;
        return std::pair(name.left(digits), name.mid(digits).toLongLong());
    };
    return split(a) < split(b);
}

} // namespace

namespace PortNames {

// Here every entry is trimmed and empty ones are kept, so "a;;b" leaves COM2 without a port.
QStringList splitPortList(const QString &list) {
    if (list.contains(u';') || list.contains(u'\n')) {
        QStringList paths;
        for (const QString &entry : list.split(QRegularExpression(QStringLiteral("[;\n]"))))
            paths << entry.trimmed();
        return paths;
    }
    // The older form: a ':' ends an entry only where a new path (or an empty entry) follows, so
    // that names such as /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0 stay whole.
    QStringList paths;
    qsizetype start = 0;
    bool bracket = false; // inside an IPv6 host
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i) == u'[')
            bracket = true;
        else if (list.at(i) == u']')
            bracket = false;
        if (list.at(i) != u':' || bracket)
            continue;
        const bool last = i + 1 == list.size();
        // "rfc2217://HOST:PORT": the scheme's ':' is part of the address, and a ':' before a
        // network address ends an entry.
        const QString rest = list.mid(i + 1);
        const bool scheme = rest.startsWith(QLatin1String("//"));
        const bool network = rest.startsWith(QLatin1String("rfc2217://"), Qt::CaseInsensitive) ||
                             rest.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive);
        // The end is tested first, so rest is never empty when its first character is read; a
        // trailing ':' leaves an empty last entry.
        if (last || network || (!scheme && (rest.at(0) == u'/' || rest.at(0) == u':'))) {
            paths << list.mid(start, i - start);
            start = i + 1;
        }
    }
    paths << list.mid(start);
    return paths;
}

QStringList orderedSystemPorts(QStringList names) {
    // USB adapters come first, ttyACM before ttyUSB as their stems compare; names the comparison
    // finds equal keep the system's order.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        if (isUsbAdapter(a) != isUsbAdapter(b))
            return isUsbAdapter(a);
        return naturalLess(a, b);
    });
    return names;
}

QStringList chosenPorts() {
    // Always PortCount entries, empty where no key is set.
    QSettings settings(QStringLiteral("vtk290"), QStringLiteral("vtk290"));
    QStringList paths;
    for (int n = 1; n <= PortCount; ++n)
        paths << settings.value(QStringLiteral("ports/COM%1").arg(n)).toString().trimmed();
    return paths;
}

void setChosenPorts(const QStringList &paths) {
    QSettings settings(QStringLiteral("vtk290"), QStringLiteral("vtk290"));
    // Entries past PortCount are ignored; a missing or blank entry removes its key, making that
    // COMn automatic again.
    for (int n = 1; n <= PortCount; ++n) {
        const QString path = n <= paths.size() ? paths.at(n - 1).trimmed() : QString();
        const QString key = QStringLiteral("ports/COM%1").arg(n);
        if (path.isEmpty())
            settings.remove(key);
        else
            settings.setValue(key, path);
    }
}

bool environmentWins() {
    return qEnvironmentVariableIsSet("VTK290_PORTS");
}

std::function<QString(int n)> locations() {
    // The lambda holds no state: each call goes through systemLocation again.
    return [](int n) {
        return systemLocation(QStringLiteral("COM%1").arg(n));
    };
}

// A listed entry: a COM name stands for that COMn of the system's order.
QString entryLocation(const QString &entry) {
    const PortAddress address = PortAddress::parse(entry);
    return address.kind == PortAddress::Kind::Com ? systemOrderLocation(address.comNumber) : entry;
}

QString systemLocation(const QString &comName) {
    // A set VTK290_PORTS decides alone, with no fall-back for an n past its list; then a non-empty
    // chosen port for COM1 to COM8; then the system order, the only source for an n above
    // PortCount.
    const int n = comNumber(comName);
    if (n < 1)
        return {};
    if (environmentWins()) {
        const QStringList paths = splitPortList(qEnvironmentVariable("VTK290_PORTS"));
        return n <= paths.size() ? entryLocation(paths.at(n - 1)) : QString();
    }
    if (n <= PortCount) {
        const QString chosen = chosenPorts().at(n - 1);
        if (!chosen.isEmpty())
            return entryLocation(chosen);
    }
    return systemOrderLocation(n);
}

std::function<QString(int n)> locations(const QStringList &entries) {
    return [entries](int n) {
        // Numbers outside 1 to entries.size() give an empty path: no such port.
        return n >= 1 && n <= entries.size() ? entryLocation(entries.at(n - 1)) : QString();
    };
}

} // namespace PortNames
