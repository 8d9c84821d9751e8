#include "core/system/datafolder.h"

#include <QDir>

#include <shlobj.h>

// Windows: the user's roaming application data, %APPDATA%\vtk290, as the variable names it for
// every process (the known folder when it is not set).
QString DataFolder() {
    QString base = qEnvironmentVariable("APPDATA");
    if (!QDir::isAbsolutePath(base)) {
        base.clear();
        PWSTR path = nullptr;
        if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path) == S_OK)
            base = QString::fromWCharArray(path);
        CoTaskMemFree(path);
    }
    if (base.isEmpty())
        return {};
    return QDir::fromNativeSeparators(base) + QStringLiteral("/vtk290");
}
