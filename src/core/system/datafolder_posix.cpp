#include "core/system/datafolder.h"

#include <QDir>

QString DataFolder() {
    // The XDG rules: a relative XDG_DATA_HOME is invalid and ignored, as if it were unset (it
    // would name a folder below wherever the program happens to be started).
    const QString xdgDataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(xdgDataHome))
        return QDir::cleanPath(xdgDataHome) + QStringLiteral("/vtk290");
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return {};
    return QDir::cleanPath(home) + QStringLiteral("/.local/share/vtk290");
}
