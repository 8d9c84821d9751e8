/*
 * Wraps the master side of a POSIX pseudo-terminal. open creates the pair, sets the slave raw at
 * 19200 baud and keeps its path for a client, while the simulator only uses the nonblocking
 * master. wait polls the master and optionally standard input, tracking hang-up: while no client
 * holds the slave, it sleeps on control input alone and only peeks at the master. readSome and
 * writeSome return 0 for "try again" and -1 for a lost line, while readInput returns -1 for "try
 * again" and 0 for end or error. Static helpers manage the link, SIGPIPE and scheduling.
 */
#include "ptydevice_posix.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

PtyDevice::~PtyDevice() {
    close();
}

// An earlier master is closed first. Every failure path closes the new master and fills error,
// leaving master_ at -1.
bool PtyDevice::open(std::string &error) {
    close();
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        error = std::string("posix_openpt: ") + std::strerror(errno);
        return false;
    }
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        error = std::string("pseudo-terminal setup: ") + std::strerror(errno);
        ::close(master);
        return false;
    }
    // Configure the slave once; the settings stay with the terminal after this close.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        error = std::string("open ") + name + ": " + std::strerror(errno);
        ::close(master);
        return false;
    }
    termios settings{};
    // If the settings cannot be read, the slave keeps its default line settings without an error.
    if (tcgetattr(slave, &settings) == 0) {
        cfmakeraw(&settings);
        cfsetispeed(&settings, B19200);
        cfsetospeed(&settings, B19200);
        tcsetattr(slave, TCSANOW, &settings);
    }
    ::close(slave);
    // Nonblocking, so readSome and writeSome return at once, and the waiting happens only in
    // wait's poll.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    master_ = master;
    // Starts hung up because the only slave descriptor was just closed. wait clears the flag once
    // poll on the master stops reporting POLLHUP or POLLERR.
    hungUp_ = true;
    slavePath_ = name;
    return true;
}

void PtyDevice::close() {
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
    hungUp_ = true;
}

PtyDevice::Events PtyDevice::wait(int timeoutMs, bool wantWrite, bool watchInput) {
    Events events;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    pollfd master{master_, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};

    if (master_ < 0 || hungUp_) {
        // Nobody on the line (or no line): wait for control input only, then look again.
        if (poll(watchInput ? &input : nullptr, watchInput ? 1 : 0, timeoutMs) > 0)
            events.input = input.revents != 0;
        input.revents = 0;
        if (master_ < 0)
            return events;
        if (poll(&master, 1, 0) < 0)
            master.revents = 0;
    } else {
        pollfd fds[2] = {master, input};
        // On an error every event flag stays false and hungUp_ keeps its value.
        if (poll(fds, watchInput ? 2 : 1, timeoutMs) < 0)
            return events; // interrupted by a signal
        master = fds[0];
        events.input = watchInput && fds[1].revents != 0;
    }
    events.readable = (master.revents & POLLIN) != 0;
    events.writable = (master.revents & POLLOUT) != 0;
    events.hungUp = (master.revents & (POLLHUP | POLLERR)) != 0;
    // The hang-up mark always follows the latest poll, which picks the mode of the next wait.
    hungUp_ = events.hungUp;
    return events;
}

long PtyDevice::readSome(char *buffer, unsigned long size) {
    if (master_ < 0)
        return -1;
    const ssize_t n = ::read(master_, buffer, size);
    if (n > 0)
        return n;
    // EAGAIN and EINTR mean "nothing now". A read of 0 and any other error count as a lost line.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    return -1; // EIO: the slave side was closed
}

long PtyDevice::writeSome(const char *data, unsigned long size) {
    if (master_ < 0)
        return -1;
    const ssize_t n = ::write(master_, data, size);
    if (n >= 0)
        return n;
    return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
}

// Discards what the simulator wrote to the master that the client has not read yet.
void PtyDevice::discardUnread() {
    if (master_ >= 0)
        tcflush(master_, TCOFLUSH);
}

// Also flushes from the slave side, opening it briefly without blocking. If that open fails, only
// the master-side flush is done.
void PtyDevice::discardDelivered() {
    discardUnread();
    if (master_ < 0)
        return;
    const int slave = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave >= 0) {
        tcflush(slave, TCIFLUSH);
        ::close(slave);
    }
}

long PtyDevice::readInput(char *buffer, unsigned long size) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n >= 0)
        return n;
    return (errno == EAGAIN || errno == EINTR) ? -1 : 0;
}

// Refuses to replace anything but a symbolic link. An existing link is removed without checking,
// and only the new link's failure is reported.
bool PtyDevice::replaceLink(const std::string &link, const std::string &target,
                            std::string &error) {
    struct stat info {};
    if (lstat(link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            error = link + " exists and is not a symbolic link";
            return false;
        }
        ::unlink(link.c_str());
    }
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        error = "symlink " + link + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// An empty path or a path that is not a symbolic link is left alone.
void PtyDevice::removeLink(const std::string &link) {
    struct stat info {};
    if (!link.empty() && lstat(link.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        ::unlink(link.c_str());
}

void PtyDevice::ignoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

void PtyDevice::wakeFirst() {
    // The lowest real-time priority is enough to run before every ordinary process; the loop
    // always sleeps in poll, so it never holds the processor for long.
    sched_param param{};
    // SCHED_RESET_ON_FORK keeps child processes from inheriting the real-time policy.
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
        return;
    setpriority(PRIO_PROCESS, 0, -20); // refused to an ordinary user: then as it was
}
