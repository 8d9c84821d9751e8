#include "cli/console.h"

#include <unistd.h>

namespace Console {

bool isConsole(std::FILE *stream) {
    return isatty(fileno(stream)) != 0;
}

// A terminal here takes UTF-8 like a file.
bool write(std::FILE *, const QString &) {
    return false;
}

} // namespace Console
