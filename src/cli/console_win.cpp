#include "cli/console.h"

#include <io.h>
#include <windows.h>

namespace Console {

namespace {

HANDLE consoleOf(std::FILE *stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}

} // namespace

bool isConsole(std::FILE *stream) {
    return consoleOf(stream) != nullptr;
}

// A console shows bytes in its code page (850 on a German Windows): UTF-8 would turn "ä" into
// "├ñ". Its own characters need no code page.
bool write(std::FILE *stream, const QString &text) {
    const HANDLE console = consoleOf(stream);
    if (!console)
        return false;
    std::fflush(stream);
    const auto *characters = reinterpret_cast<const wchar_t *>(text.utf16());
    qsizetype left = text.size();
    while (left > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(console, characters, DWORD(std::min<qsizetype>(left, 8192)), &written,
                           nullptr) ||
            written == 0)
            // A console that takes none of it gets the bytes instead; the rest of a cut text is
            // lost like a message on a closed stream.
            return left < text.size();
        characters += written;
        left -= written;
    }
    return true;
}

} // namespace Console
