#include "core/link/portnames.h"

// Windows: COMn is the system's own COMn, opened as \\.\COMn by the port driver. The ports are
// not listed first: a COMn that does not exist fails to open, and the scan goes on.
namespace PortNames {

bool environmentWins() {
    return false;
}

QString systemOrderLocation(int n) {
    if (n < 1)
        return {};
    return QStringLiteral("COM%1").arg(n);
}

} // namespace PortNames
