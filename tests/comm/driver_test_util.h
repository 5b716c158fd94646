// Small helpers for the driver tests: descriptor pairs and bounded reads.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

/// A connected socket pair; [0] goes to the driver, [1] plays the caller.
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd); }
    ~SocketPair() {
        close_side(0);
        close_side(1);
    }
    void close_side(int i) {
        if (fd[i] >= 0) ::close(fd[i]);
        fd[i] = -1;
    }
};

/// A pseudo-terminal; the slave goes to the driver, the master plays the caller.
struct PtyPair {
    int master = -1, slave = -1;
    PtyPair() { ::openpty(&master, &slave, nullptr, nullptr, nullptr); }
    ~PtyPair() {
        close_master();
        if (slave >= 0) ::close(slave);
    }
    void close_master() {
        if (master >= 0) ::close(master);
        master = -1;
    }
};

/// Reads from `fd` until `want` bytes arrived or `timeout_ms` passed.
inline std::string read_for(int fd, std::size_t want, int timeout_ms) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < want) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[65536];
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - got.size()));
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

inline void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

/// How long a test waits for a driver's thread to hand bytes over. Every wait
/// ends as soon as they arrive, so the limit only matters when they never
/// do; it is generous because a thread can be kept off a loaded machine's
/// processors (a sanitizer build, other builds beside it) for seconds.
constexpr int kDriverWaitMs = 10000;

/// Polls `done` every millisecond for up to `timeout_ms`.
inline bool eventually(const std::function<bool()>& done, int timeout_ms = kDriverWaitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline bool fd_open(int fd) {
    return fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
}
