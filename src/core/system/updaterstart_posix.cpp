/*
 * Hands updater, argument and working folder straight to QProcess::startDetached.
 */
#include "core/system/updaterstart.h"

#include <QProcess>

bool StartUpdater(const QString &updater, const QString &programPath, const QString &directory) {
    return QProcess::startDetached(updater, {programPath}, directory);
}
