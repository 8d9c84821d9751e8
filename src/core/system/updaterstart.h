#pragma once

#include <QString>

// Starts the updater of the online update with the running program's path as its one argument,
// in the program's folder, and returns at once; false when it could not be started.
// Linux: a detached process. Windows: the shell's "open" (ShellExecuteW), which asks for an
// administrator's consent where the updater needs one; the path is passed in double quotes, so
// that it arrives whole even when it contains blanks.
bool StartUpdater(const QString &updater, const QString &programPath, const QString &directory);
