#include "core/link/portnames.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <windows.h>

// Windows: COMn is the system's own COMn (unless chosen otherwise or named in VTK290_PORTS),
// opened as \\.\COMn by the port driver. The ports are not listed first: a COMn that does not
// exist fails to open, and the scan goes on.
namespace PortNames {

QString systemOrderLocation(int n) {
    if (n < 1)
        return {};
    return QStringLiteral("COM%1").arg(n);
}

bool portExists(const QString &path) {
    // "COM5" or "\\.\COM5": a name in the system's device namespace, not a file.
    static const QRegularExpression comName(R"(^(\\\\\.\\)?(COM[0-9]+)$)",
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = comName.match(path);
    if (!match.hasMatch())
        return QFileInfo::exists(path);
    const QString name = match.captured(2).toUpper();
    wchar_t target[512];
    if (QueryDosDeviceW(reinterpret_cast<const wchar_t *>(name.utf16()), target, 512) != 0)
        return true;
    // A port the device namespace does not list (wine's mapped ports among them) may still
    // open: asked without access, it answers whether it is there.
    const QString device = QStringLiteral("\\\\.\\") + name;
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(device.utf16()), 0, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return true;
    }
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

} // namespace PortNames
