#pragma once

#include <QString>

#include <cstdio>

// The terminal a stream of the command line may go to. Into a file or a pipe the program writes
// UTF-8 on every system; a Windows console is written in its own characters instead, so that
// umlauts show whatever code page the console has.
namespace Console {

// True when the stream goes to a terminal (a console window on Windows).
bool isConsole(std::FILE *stream);

// Writes the text to the console the stream goes to and returns true; returns false, writing
// nothing, when the stream is no console that takes text this way (then it takes UTF-8 bytes).
bool write(std::FILE *stream, const QString &text);

} // namespace Console
