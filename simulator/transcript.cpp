/*
 * Appends event lines to a file, each stamped with seconds since construction on the steady clock
 * and flushed at once; without an open file every call does nothing.
 */
#include "transcript.h"

Transcript::Transcript()
    : start_(std::chrono::steady_clock::now()) {}

Transcript::~Transcript() {
    if (file_)
        std::fclose(file_);
}

bool Transcript::open(const std::string &path) {
    file_ = std::fopen(path.c_str(), "ab");
    return file_ != nullptr;
}

void Transcript::event(const std::string &text) {
    write(std::chrono::steady_clock::now(), text);
}

void Transcript::byte(unsigned char value, std::chrono::steady_clock::time_point readAt) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "BYTE %02x", value);
    write(readAt, hex);
}

void Transcript::write(std::chrono::steady_clock::time_point at, const std::string &text) {
    if (!file_)
        return;
    const std::chrono::duration<double> elapsed = at - start_;
    // Byte 0x0a read 2.5 s after start is written as "2.500 BYTE 0a".
    std::fprintf(file_, "%.3f %s\n", elapsed.count(), text.c_str());
    std::fflush(file_);
}
