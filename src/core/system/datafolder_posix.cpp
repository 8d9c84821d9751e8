#include "core/system/datafolder.h"

#include <QDir>
#include <QStandardPaths>

QString DataFolder() {
    if (!QDir::isAbsolutePath(qEnvironmentVariable("XDG_DATA_HOME")) &&
        qEnvironmentVariable("HOME").isEmpty())
        return {};
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vtk290");
}
