#include "comm/wake_pipe_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>

bool WakePipe::open() {
    close();
    pending_ = false;
    return ::pipe2(fds_, O_NONBLOCK | O_CLOEXEC) == 0;
}

void WakePipe::close() {
    for (int& fd : fds_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void WakePipe::signal() {
    if (fds_[1] < 0) return;
    // Set before the write: a drain that takes the flag reads the pipe after
    // it, and one that comes before it leaves the flag for the next drain.
    if (pending_.exchange(true)) return;
    const char byte = 1;
    // A full pipe is already readable: a failed write loses nothing.
    [[maybe_unused]] ssize_t n = ::write(fds_[1], &byte, 1);
}

void WakePipe::drain(bool surely) {
    if (fds_[0] < 0) return;
    // A byte can be left behind with no flag when a drain took the flag
    // between a signal's flag and its write; a waiter that then sees the
    // pipe readable drains it `surely`.
    if (!pending_.exchange(false) && !surely) return;
    char buf[64];
    // A pipe gives what it holds up to the size asked: a shorter read left
    // it empty, so no second read is needed to learn that.
    while (::read(fds_[0], buf, sizeof buf) == static_cast<ssize_t>(sizeof buf)) {
    }
}

FdWait wait_for_fd(int fd, short events, int wake_fd, int timeout_ms, short& revents) {
    pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    revents = 0;
    const int n = ::poll(fds, wake_fd >= 0 ? 2 : 1, timeout_ms);
    if (n < 0) return errno == EINTR ? FdWait::timeout : FdWait::error;
    if (wake_fd >= 0 && (fds[1].revents & POLLIN)) return FdWait::woken;
    if (n == 0) return FdWait::timeout;
    revents = fds[0].revents;
    return FdWait::ready;
}
