#include "support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/system.h"

extern char** environ;

namespace {

using Steady = std::chrono::steady_clock;

int ms_left(Steady::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

void close_quietly(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Closes every descriptor from `lo` to `hi` inclusive.
void close_span(int lo, int hi) {
    if (lo > hi) return;
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(lo), static_cast<unsigned>(hi), 0u) == 0)
        return;
#endif
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) max = 65536;
    for (int fd = lo; fd <= hi && fd < max; ++fd) close(fd);
}

// What the child does between fork and exec. Only async-signal-safe calls:
// the parent may have other threads.
struct ChildLimits {
    long long file_size_limit;
    int uid, gid;
    bool controlling_terminal;
};

[[noreturn]] void run_child(const std::string& program, char* const* argv, char* const* envp,
                            const char* working_dir, int pty_slave, const int* sources,
                            const int* targets, int count, int error_pipe,
                            const ChildLimits& limits) {
    auto fail = [&](int err) {
        ssize_t ignored = write(error_pipe, &err, sizeof err);
        (void)ignored;
        _exit(127);
    };

    // A test process may ignore or block signals; the program starts clean.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    if (limits.file_size_limit >= 0) {
        // An ignored signal stays ignored across exec.
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ign, nullptr);
        struct rlimit fsize {};
        fsize.rlim_cur = fsize.rlim_max = static_cast<rlim_t>(limits.file_size_limit);
        if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) fail(errno);
    }

    // Its own session and process group, so the whole group can be killed;
    // on a pty the terminal becomes its controlling terminal unless asked not.
    setsid();
    if (pty_slave >= 0 && limits.controlling_terminal && ioctl(pty_slave, TIOCSCTTY, 0) != 0)
        fail(errno);
    if (working_dir[0] != '\0' && chdir(working_dir) != 0) fail(errno);
    if (limits.gid >= 0 && (setgroups(0, nullptr) != 0 || setgid(limits.gid) != 0)) fail(errno);
    if (limits.uid >= 0 && setuid(limits.uid) != 0) fail(errno);

    // Move every source above the highest target first, so that placing one
    // descriptor never overwrites another still to be placed.
    int floor = 3;
    for (int i = 0; i < count; ++i) floor = std::max(floor, targets[i] + 1);
    error_pipe = fcntl(error_pipe, F_DUPFD_CLOEXEC, floor);
    if (error_pipe < 0) _exit(127);
    int moved[64];
    for (int i = 0; i < count; ++i) {
        moved[i] = fcntl(sources[i], F_DUPFD_CLOEXEC, floor);
        if (moved[i] < 0) fail(errno);
    }
    for (int i = 0; i < count; ++i) {
        if (dup2(moved[i], targets[i]) < 0) fail(errno);
    }

    // Close everything else except the error pipe (closed by exec itself).
    int keep[66];
    int n = 0;
    for (int i = 0; i < count; ++i) keep[n++] = targets[i];
    keep[n++] = error_pipe;
    std::sort(keep, keep + n);
    int next = 0;
    for (int i = 0; i < n; ++i) {
        close_span(next, keep[i] - 1);
        next = keep[i] + 1;
    }
    close_span(next, 0x7fffffff);

    execve(program.c_str(), argv, envp);
    fail(errno);
    _exit(127);
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !exit_) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        reap(true);
    }
    close_fds();
}

void ChildProcess::close_fds() {
    if (in_fd_ == out_fd_) out_fd_ = -1;
    close_quietly(in_fd_);
    close_quietly(out_fd_);
    close_quietly(err_fd_);
    close_quietly(pidfd_);
}

namespace {

// A descriptor owned until released.
struct OwnedFd {
    int fd = -1;
    OwnedFd() = default;
    explicit OwnedFd(int f) : fd(f) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (fd >= 0) close(fd);
    }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

bool make_pipe(OwnedFd& read_end, OwnedFd& write_end) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return false;
    read_end.fd = p[0];
    write_end.fd = p[1];
    return true;
}

}  // namespace

bool ChildProcess::start(const ChildOptions& options, std::string* error) {
    auto failed = [&](const std::string& what, int err) {
        if (error) *error = what + ": " + std::strerror(err);
        return false;
    };
    if (pid_ > 0) return failed("already started", EBUSY);
    if (options.argv.empty()) return failed("no program", EINVAL);
    if (options.inherit.size() > 60) return failed("too many descriptors", EINVAL);

    // Everything the child needs is prepared here, before fork.
    // Looked up in PATH here, before fork, so the child only has to call execve.
    const std::string program = find_program(options.argv[0]);
    const bool pty = options.streams == ChildOptions::Streams::pty;
    auto unset = [&](const std::string& name) {
        return std::find(options.unset_env.begin(), options.unset_env.end(), name) !=
               options.unset_env.end();
    };
    std::map<std::string, std::string> env_vars;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        env_vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // The screen behaves like xterm; say so, whatever terminal runs the tests.
    if (pty) {
        env_vars["TERM"] = "xterm-256color";
        // The child's screen is the pseudo-terminal's size: a LINES or
        // COLUMNS exported where the tests run would win over it in curses.
        env_vars.erase("LINES");
        env_vars.erase("COLUMNS");
    }
    for (const auto& [name, value] : options.env) env_vars[name] = value;
    std::vector<std::string> env_strings;
    for (const auto& [name, value] : env_vars) {
        if (!unset(name)) env_strings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_strings = options.argv;
    std::vector<char*> argv;
    for (auto& s : arg_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    // The child's ends of its standard streams, and the parent's ends.
    OwnedFd child_in, child_out, child_err, slave;
    OwnedFd parent_in, parent_out, parent_err;
    int stream_fds[3];
    if (pty) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(options.cols);
        ws.ws_row = static_cast<unsigned short>(options.rows);
        if (openpty(&parent_in.fd, &slave.fd, nullptr, nullptr, &ws) != 0) {
            return failed("openpty", errno);
        }
        fcntl(parent_in.fd, F_SETFD, FD_CLOEXEC);
        fcntl(slave.fd, F_SETFD, FD_CLOEXEC);
        stream_fds[0] = stream_fds[1] = stream_fds[2] = slave.fd;
    } else {
        if (options.streams == ChildOptions::Streams::pipes) {
            if (!make_pipe(child_in, parent_in) || !make_pipe(parent_out, child_out)) {
                return failed("pipe", errno);
            }
        } else {
            child_in.fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            child_out.fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (child_in.fd < 0 || child_out.fd < 0) return failed("/dev/null", errno);
        }
        if (!make_pipe(parent_err, child_err)) return failed("pipe", errno);
        stream_fds[0] = child_in.fd, stream_fds[1] = child_out.fd, stream_fds[2] = child_err.fd;
    }

    std::vector<int> sources(stream_fds, stream_fds + 3);
    std::vector<int> targets = {0, 1, 2};
    for (const auto& inh : options.inherit) {
        sources.push_back(inh.parent_fd);
        targets.push_back(inh.child_fd);
    }
    OwnedFd report_read, report_write;
    if (!make_pipe(report_read, report_write)) return failed("pipe", errno);

    pid_t pid = fork();
    if (pid < 0) return failed("fork", errno);
    if (pid == 0) {
        run_child(program, argv.data(), envp.data(), options.working_dir.c_str(),
                  pty ? slave.fd : -1, sources.data(), targets.data(),
                  static_cast<int>(sources.size()), report_write.fd,
                  ChildLimits{options.file_size_limit, options.run_as_uid, options.run_as_gid,
                              options.controlling_terminal});
    }
    pid_ = pid;
    exit_.reset();
    // Close our copy of the write end, so the read below ends at exec.
    close(report_write.release());
    int exec_error = 0;
    ssize_t got;
    do {
        got = read(report_read.fd, &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        reap(true);
        pid_ = -1;
        exit_.reset();
        return failed("cannot run " + program, exec_error);
    }

#ifdef SYS_pidfd_open
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
    pty_ = pty;
    pty_eof_ = false;
    answer_queries_ = options.answer_queries;
    in_fd_ = parent_in.release();
    out_fd_ = pty ? in_fd_ : parent_out.release();
    err_fd_ = parent_err.release();
    for (int fd : {in_fd_, out_fd_, err_fd_}) {
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    if (pty) {
        screen_ = std::make_unique<VtermScreen>(options.cols, options.rows, options.screen_input);
    }
    return true;
}

bool ChildProcess::reap(bool block) {
    if (pid_ <= 0 || exit_) return exit_.has_value();
    // Look first without reaping: while the child is a zombie its process
    // group still exists, so anything it left behind can be killed with it.
    siginfo_t info{};
    int r;
    do {
        r = waitid(P_PID, static_cast<id_t>(pid_), &info,
                   WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    } while (r < 0 && errno == EINTR);
    if (r != 0 || info.si_pid != pid_) return false;
    kill(-pid_, SIGKILL);
    int status = 0;
    pid_t w;
    do {
        w = waitpid(pid_, &status, 0);
    } while (w < 0 && errno == EINTR);
    if (w != pid_) return false;
    ChildExit e;
    if (WIFEXITED(status)) {
        e.exited = true;
        e.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        e.signal = WTERMSIG(status);
    }
    exit_ = e;
    return true;
}

void ChildProcess::take(int fd, std::string& into, bool terminal) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            if (terminal && screen_) {
                screen_->feed(std::string_view(buf, static_cast<std::size_t>(n)));
                std::string replies = screen_->take_replies();
                if (answer_queries_ && !replies.empty() && in_fd_ >= 0) {
                    ssize_t ignored = write(in_fd_, replies.data(), replies.size());
                    (void)ignored;
                }
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        // End of file, or EIO from a pty whose slave side is all closed.
        if (fd == err_fd_) {
            close_quietly(err_fd_);
        } else if (pty_) {
            // Every slave is closed. The master stays open until the test
            // hangs up, but there is nothing more to poll for.
            pty_eof_ = true;
        } else {
            close_quietly(out_fd_);
        }
        return;
    }
}

std::string ChildProcess::read_output(int timeout_ms) {
    const std::size_t out_before = output_.size();
    const std::size_t err_before = error_.size();
    int wait = timeout_ms;
    for (;;) {
        pollfd fds[2];
        nfds_t n = 0;
        const bool out_open = out_fd_ >= 0 && !(pty_ && pty_eof_);
        if (out_open) fds[n++] = {out_fd_, POLLIN, 0};
        if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
        if (n == 0) break;
        int r = poll(fds, n, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        const std::size_t total = output_.size() + error_.size();
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == err_fd_) {
                take(err_fd_, error_, false);
            } else {
                take(out_fd_, output_, pty_);
            }
        }
        // After the first wait only what is already there is taken; an end
        // of file counts as something having happened.
        if (output_.size() + error_.size() == total && wait == 0) break;
        wait = 0;
    }
    return output_.substr(out_before) + error_.substr(err_before);
}

bool ChildProcess::send(std::string_view bytes) {
    if (in_fd_ < 0) return false;
    Steady::time_point deadline = Steady::now() + std::chrono::seconds(5);
    while (!bytes.empty()) {
        ssize_t n = write(in_fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        if (ms_left(deadline) == 0) return false;
        // The child is not reading: drain its output so it is not stuck
        // writing, then wait for room.
        read_output(0);
        pollfd p{in_fd_, POLLOUT, 0};
        poll(&p, 1, std::min(50, ms_left(deadline)));
    }
    return true;
}

void ChildProcess::close_input() {
    if (pty_) {
        // Take what is still there first: it is lost once the master closes.
        read_output(0);
        if (out_fd_ == in_fd_) out_fd_ = -1;
    }
    close_quietly(in_fd_);
}

bool ChildProcess::wait_until(const std::function<bool()>& done, int timeout_ms) {
    Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (done()) return true;
        int left = ms_left(deadline);
        if (left == 0) return done();
        if ((out_fd_ < 0 || (pty_ && pty_eof_)) && err_fd_ < 0) {
            // Nothing can arrive any more once the child is gone.
            if (reap(false)) return done();
            pollfd p{pidfd_, POLLIN, 0};
            poll(&p, pidfd_ >= 0 ? 1 : 0, std::min(left, 20));
            continue;
        }
        std::string got = read_output(std::min(left, 50));
        if (got.empty() && reap(false)) {
            read_output(0);
            return done();
        }
    }
}

bool ChildProcess::wait_for_text(std::string_view text, int timeout_ms) {
    if (screen_) {
        return wait_until([&] { return screen_->contains(text); }, timeout_ms);
    }
    return wait_for_output(text, timeout_ms);
}

bool ChildProcess::wait_for_output(std::string_view text, int timeout_ms) {
    return wait_until(
        [&] {
            return output_.find(text) != std::string::npos ||
                   (!screen_ && error_.find(text) != std::string::npos);
        },
        timeout_ms);
}

int ChildProcess::wait_for_port(std::string_view words, int timeout_ms) {
    const std::string address = std::string(words) + "127.0.0.1:";
    int port = 0;
    // The port is whole once a character that is not a digit follows it.
    wait_until(
        [&] {
            const std::size_t at = output_.find(address);
            if (at == std::string::npos) return false;
            std::size_t end = at + address.size();
            int digits = 0;
            while (end < output_.size() && output_[end] >= '0' && output_[end] <= '9') {
                digits = digits * 10 + (output_[end] - '0');
                if (digits > 65535) return true;
                ++end;
            }
            if (end == output_.size()) return false;
            port = digits;
            return true;
        },
        timeout_ms);
    return port;
}

bool ChildProcess::type(std::string_view keys) {
    read_output(0);  // what is there already came before the keys
    if (screen_) screen_->mark_drawn();
    output_mark_ = output_.size();
    error_mark_ = error_.size();
    return send(keys);
}

bool ChildProcess::wait_for_new_text(std::string_view text, int timeout_ms) {
    if (screen_) {
        return wait_until([&] { return screen_->contains_new(text); }, timeout_ms);
    }
    return wait_until(
        [&] {
            return output_.find(text, output_mark_) != std::string::npos ||
                   error_.find(text, error_mark_) != std::string::npos;
        },
        timeout_ms);
}

bool ChildProcess::resize(int cols, int rows) {
    if (!pty_ || in_fd_ < 0) return false;
    read_output(0);  // what was drawn before belongs to the old size
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    if (ioctl(in_fd_, TIOCSWINSZ, &ws) != 0) return false;
    screen_->resize(cols, rows);
    return true;
}

bool ChildProcess::terminal_modes(struct termios& modes) const {
    return pty_ && in_fd_ >= 0 && tcgetattr(in_fd_, &modes) == 0;
}

bool ChildProcess::send_signal(int signo) {
    if (!running()) return false;
    return kill(pid_, signo) == 0;
}

std::optional<ChildExit> ChildProcess::wait_exit(int timeout_ms) {
    if (pid_ <= 0) return std::nullopt;
    Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
    while (!reap(false)) {
        int left = ms_left(deadline);
        if (left == 0) return std::nullopt;
        if ((out_fd_ >= 0 && !(pty_ && pty_eof_)) || err_fd_ >= 0) {
            // Keep reading, so a child blocked on a full pipe can finish.
            std::string got = read_output(std::min(left, 20));
            if (!got.empty()) continue;
        }
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            poll(&p, 1, std::min(left, 20));
        } else {
            poll(nullptr, 0, std::min(left, 5));
        }
    }
    read_output(0);
    return exit_;
}
