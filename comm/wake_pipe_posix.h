// Small helpers the POSIX drivers share: a pipe that wakes a worker out of
// poll(), and a wait for a descriptor that such a pipe can interrupt.
#pragma once

#include <atomic>

class WakePipe {
  public:
    WakePipe() = default;
    ~WakePipe() { close(); }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    /// Creates the pipe (empty). False when the system refuses.
    bool open();
    void close();
    /// Makes the read end readable until drain(). A signal while one is
    /// still pending writes nothing.
    void signal();
    /// Empties the pipe when a signal is pending (no system call otherwise);
    /// `surely` reads it anyway, for a waiter that saw it readable.
    void drain(bool surely = false);
    int read_fd() const { return fds_[0]; }

  private:
    int fds_[2] = {-1, -1};
    std::atomic<bool> pending_{false};
};

/// What wait_for_fd() saw.
enum class FdWait { ready, woken, timeout, error };

/// Waits up to `timeout_ms` (negative: no limit) until `fd` reports one of
/// `events` (or a hang-up or error, which also count as ready) or `wake_fd`
/// becomes readable. `revents` receives what fd reported.
FdWait wait_for_fd(int fd, short events, int wake_fd, int timeout_ms, short& revents);
