/*
 * Starts the updater through ShellExecuteW's "open" verb, with native separators in every path and
 * the program path quoted as its single parameter.
 */
#include "core/system/updaterstart.h"

#include <QDir>

#include <windows.h>

#include <shellapi.h>

namespace {
// The pointer is valid only while the QString lives; the locals in StartUpdater outlive the call.
const wchar_t *wide(const QString &text) {
    return reinterpret_cast<const wchar_t *>(text.utf16());
}
} // namespace

bool StartUpdater(const QString &updater, const QString &programPath, const QString &directory) {
    const QString file = QDir::toNativeSeparators(updater);
    const QString parameters = QLatin1Char('"') + QDir::toNativeSeparators(programPath) +
                               QLatin1Char('"');
    const QString folder = QDir::toNativeSeparators(directory);
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", wide(file), wide(parameters), wide(folder), SW_SHOW));
    // The shell's results above 32 mean that the program was started.
    return result > 32;
}
