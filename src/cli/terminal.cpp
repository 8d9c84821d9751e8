#include "cli/terminal.h"

#include "cli/console.h"
#include "core/system/filewriter.h"

#include <cstdio>

namespace Terminal {

namespace {
QString g_outputFailure;
bool g_outputClosed = false;
} // namespace

bool standardErrorIsTerminal() {
    return Console::isConsole(stderr);
}

void out(const QString &text) {
    // What follows a lost part of the result is not written either: the result would have a gap.
    if (g_outputClosed || !g_outputFailure.isEmpty())
        return;
    if (Console::write(stdout, text))
        return;
    bool closed = false;
    const QString reason = FileWriter::write(stdout, text.toUtf8(), &closed);
    if (closed)
        g_outputClosed = true;
    else
        g_outputFailure = reason;
}

void err(const QString &text) {
    // Nothing is left to tell of a standard error that does not take a message.
    if (!Console::write(stderr, text))
        FileWriter::write(stderr, text.toUtf8());
}

QString outputFailure() {
    return g_outputFailure;
}

bool outputClosed() {
    return g_outputClosed;
}

} // namespace Terminal
