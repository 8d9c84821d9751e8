/*
 * Runs a simulated device over a pseudo-terminal in one polling loop. Each pass waits on the pty
 * and standard input, handles control lines first, then reads what the program sent and feeds it
 * byte by byte to the device. The device's answers go into a time-ordered queue as delayed chunks.
 * Due chunks move into an outgoing buffer that is written as fast as the pty accepts it. A flood
 * fault is paced by a credit that grows at serial-line speed. Opening and closing of the slave
 * side are inferred from hang-up events, and a close drops every pending answer.
 */
#include "simulator.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace {
// Upper bound of each wait, so the stop flag, quit and flood credit are looked at at least every
// 10 ms even with nothing scheduled.
constexpr int PollMs = 10;
// Flood text is only generated while fewer than 4096 bytes wait to be written, so a program that
// reads slowly cannot make outgoing_ grow without bound.
constexpr std::size_t FloodBacklog = 4096;
// 19200 baud with 8 data bits, no parity and 1 stop bit carry 1920 bytes a second.
constexpr double LineBytesPerSecond = 1920.0;
// Caps the credit built up while idle. After one silent second the credit would be 1920 bytes, but
// only 256 may burst out at once.
constexpr double MaxFloodCredit = 256.0;
} // namespace

Simulator::Simulator(Options options)
    : options_(std::move(options))
    , device_(options_.type) {}

// The transcript, the fault and the unknown mode are checked before the pty exists, so a bad
// option returns 1 without a port ever appearing.
int Simulator::run(volatile std::sig_atomic_t &stopRequested) {
    if (!options_.transcript.empty() && !transcript_.open(options_.transcript)) {
        std::cerr << "vtk290-sim: cannot write transcript " << options_.transcript << '\n';
        return 1;
    }
    std::string error;
    if (!device_.setFault(options_.fault, error)) {
        std::cerr << "vtk290-sim: " << error << '\n';
        return 1;
    }
    if (!device_.setUnknown(options_.unknown)) {
        std::cerr << "vtk290-sim: --unknown needs none, now or late\n";
        return 1;
    }
    if (!plug())
        return 1;

    while (!quit_ && !stopRequested) {
        // Writability is asked for only when an open port has bytes waiting; otherwise the wait
        // would return at once on every pass.
        const bool wantWrite = slaveOpen_ && !outgoing_.empty();
        const auto events = pty_.wait(nextTimeoutMs(), wantWrite, options_.watchStdin);
        if (events.input)
            handleInput(); // before the line, so a control line written first acts first
        // A control line may have quit or unplugged, and then there is no pty to read from.
        if (quit_ || !pty_.isOpen())
            continue;
        // Bytes to read mean a program had the port open, even if it has already closed it again
        // and the hang-up shows at the same time.
        if (!slaveOpen_ && (!events.hungUp || events.readable)) {
            slaveOpen_ = true;
            transcript_.event("OPEN");
        }
        if (events.readable) {
            char buffer[512];
            const long n = pty_.readSome(buffer, sizeof buffer);
            // Stamped at once: the transcript's writes of these bytes may take their time.
            const auto readAt = Clock::now();
            if (n > 0)
                handleBytes(buffer, n, readAt);
            // handleBytes unplugs on a vanish reaction; the closed pty must not be touched further
            // this pass.
            if (!pty_.isOpen())
                continue; // the device vanished
        }
        // slaveClosed runs once per opening; sendDue is skipped because nobody is there to read.
        if (events.hungUp) {
            if (slaveOpen_)
                slaveClosed();
            continue;
        }
        sendDue();
    }
    unplug();
    return 0;
}

// The PORT line on standard output tells whoever started the simulator where to connect: the link
// if one was asked for, else the slave path.
bool Simulator::plug() {
    std::string error;
    if (!pty_.open(error)) {
        std::cerr << "vtk290-sim: " << error << '\n';
        return false;
    }
    std::string port = pty_.slavePath();
    if (!options_.link.empty()) {
        if (!PtyDevice::replaceLink(options_.link, pty_.slavePath(), error)) {
            std::cerr << "vtk290-sim: " << error << '\n';
            // Closes the fresh pty again so that a failed link leaves the simulator unplugged
            // rather than half plugged.
            pty_.close();
            return false;
        }
        port = options_.link;
    }
    transcript_.event("PLUG");
    std::cout << "PORT " << port << std::endl;
    return true;
}

void Simulator::unplug() {
    // Already unplugged is a no-op, which lets plug and quit call this unconditionally.
    if (!pty_.isOpen())
        return;
    if (slaveOpen_)
        slaveClosed();
    pty_.close();
    if (!options_.link.empty())
        PtyDevice::removeLink(options_.link);
    transcript_.event("UNPLUG");
}

// Pending answers are dropped so that a program opening the port later never gets replies to bytes
// an earlier one sent.
void Simulator::slaveClosed() {
    slaveOpen_ = false;
    transcript_.event("CLOSE");
    scheduled_.clear();
    outgoing_.clear();
    pty_.discardUnread();
}

void Simulator::handleInput() {
    char buffer[1024];
    const long n = PtyDevice::readInput(buffer, sizeof buffer);
    if (n < 0)
        return;
    // readInput gives -1 for nothing yet and 0 for end of input.
    if (n == 0) { // whoever started us has gone: so do we
        quit_ = true;
        return;
    }
    // A partial line waits in inputLine_. "quit\r\nplu" handles "quit" and keeps "plu" for the
    // next read.
    inputLine_.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = inputLine_.find('\n')) != std::string::npos) {
        std::string line = inputLine_.substr(0, end);
        inputLine_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        handleControl(line);
    }
}

void Simulator::handleControl(const std::string &line) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos)
        return;
    // Trims blanks and tabs at both ends, so "  plug \t" becomes "plug"; blank lines got no
    // acknowledgement above.
    const std::string command = line.substr(first, line.find_last_not_of(" \t") - first + 1);
    bool ok = true;
    std::string error;
    if (command == "quit") {
        quit_ = true;
    } else if (command == "unplug") {
        unplug();
    } else if (command == "plug") {
        // Unplugging first makes plug on a plugged device give a fresh pty; the error text is
        // printed only if plug fails.
        unplug();
        ok = plug();
        error = "plug failed";
    } else {
        const auto before = device_.fault();
        ok = device_.control(command, error);
        const bool streamed =
            before == Kt290Device::Fault::Flood || before == Kt290Device::Fault::Nul;
        // Leaving a streamed fault stops its bytes both here and where they already wait at the
        // program's end.
        if (streamed && device_.fault() != before) { // the stream stops at once
            outgoing_.clear();
            pty_.discardDelivered();
        }
    }
    if (!ok)
        std::cerr << "vtk290-sim: " << error << '\n';
    // The acknowledgement lets a test wait until the line has taken effect.
    std::cout << (ok ? "OK " : "ERR ") << command << std::endl;
}

void Simulator::handleBytes(const char *data, long count, Clock::time_point readAt) {
    // Every byte of one read shares readAt, both as device time since start and in the transcript.
    device_.setTime(std::chrono::duration<double>(readAt - started_).count());
    for (long i = 0; i < count; ++i) {
        transcript_.byte(static_cast<unsigned char>(data[i]), readAt);
        const auto reaction = device_.receiveByte(data[i]);
        if (reaction.command)
            transcript_.event("CMD " + *reaction.command);
        if (reaction.vanish) {
            // The unprocessed bytes of this read are dropped.
            unplug(); // the rest of what was received is lost with the device
            return;
        }
        schedule(reaction, readAt);
    }
    // Sends chunks with no delay at once instead of after the next wait.
    sendDue();
}

void Simulator::schedule(const Kt290Device::Reaction &reaction, Clock::time_point received) {
    for (const auto &chunk : reaction.chunks) {
        const auto due = received + std::chrono::milliseconds(chunk.delayMs);
        // upper_bound puts a chunk after all chunks due at the same time. Two zero-delay chunks
        // therefore go out in the order the device made them.
        const auto at = std::upper_bound(
            scheduled_.begin(), scheduled_.end(), due,
            [](const auto &time, const auto &entry) { return time < entry.first; });
        scheduled_.insert(at, {due, chunk.bytes});
    }
}

void Simulator::sendDue() {
    // While closed nothing is credited either; floodCreditAt_ stays behind, so the next call gets
    // the capped credit.
    if (!slaveOpen_)
        return;
    const auto now = Clock::now();
    while (!scheduled_.empty() && scheduled_.front().first <= now) {
        outgoing_ += scheduled_.front().second;
        scheduled_.pop_front();
    }
    const std::chrono::duration<double> sinceCredit = now - floodCreditAt_;
    floodCreditAt_ = now;
    // Credit grows by elapsed seconds times 1920. Ten milliseconds add 19.2 bytes.
    floodCredit_ =
        std::min(MaxFloodCredit, floodCredit_ + sinceCredit.count() * LineBytesPerSecond);
    // Each flood piece is added whole, so the credit can go negative; flooding then pauses until
    // elapsed time pays it back. An empty text means no flood fault.
    while (floodCredit_ > 0 && outgoing_.size() < FloodBacklog) {
        const std::string flood = device_.floodText();
        if (flood.empty())
            break;
        outgoing_ += flood;
        floodCredit_ -= double(flood.size());
    }
    if (outgoing_.empty())
        return;
    // A partial write leaves the rest at the front of outgoing_. Zero or -1 leaves all of it for a
    // later pass.
    const long n = pty_.writeSome(outgoing_.data(), outgoing_.size());
    if (n > 0)
        outgoing_.erase(0, static_cast<std::size_t>(n));
}

int Simulator::nextTimeoutMs() const {
    if (scheduled_.empty())
        return PollMs;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        scheduled_.front().first - Clock::now());
    // A chunk already due gives 0. The cast truncates, so 3.7 ms waits 3 ms, waking early rather
    // than late.
    return static_cast<int>(std::clamp<long long>(wait.count(), 0, PollMs));
}
