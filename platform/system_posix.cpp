#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/file.h"
#include "platform/system.h"

namespace {

volatile sig_atomic_t g_hangup = 0;
volatile sig_atomic_t g_terminate = 0;
// The self-pipe: a handler writes a byte to its write end, so whoever waits
// on the read end among its descriptors wakes at once. It is made on first
// use, at a key wait: at start-up a new descriptor could take the number a
// drop file gives for the caller's line.
std::atomic<int> g_wake_read{-1};
std::atomic<int> g_wake_write{-1};

void wake_waiters() {
    const int saved = errno;
    const int fd = g_wake_write.load(std::memory_order_acquire);
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe is readable already: nothing is lost when this fails.
        [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
    }
    errno = saved;
}

// A descriptor of the pipe moved above the standard streams: a stream the
// door was started without stays closed rather than be taken by the pipe.
int above_standard_streams(int fd) {
    if (fd > STDERR_FILENO) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

// Handlers only set a flag and wake the waits: the key wait acts on it
// outside the handler.
extern "C" void on_hangup(int) {
    g_hangup = 1;
    wake_waiters();
}
extern "C" void on_terminate(int) {
    g_terminate = 1;
    wake_waiters();
}

void set_handler(int signo, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // Blocking calls resume after the handler; the polling waits of the door
    // still return at once and see the flag.
    sa.sa_flags = SA_RESTART;
    sigaction(signo, &sa, nullptr);
}

// The operator's command interpreter: COMSPEC, else SHELL, else /bin/sh. The
// value names one program; it is never split into words or given to a shell.
std::string interpreter() {
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return "/bin/sh";
}

// Hands the terminal's foreground to process group `pgrp`. A background
// process may only do so with SIGTTOU held off.
void give_terminal(int fd, pid_t pgrp) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &old);
    tcsetpgrp(fd, pgrp);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return name;
}

void install_signal_handlers() {
    signal(SIGPIPE, SIG_IGN);
    set_handler(SIGHUP, on_hangup);
    set_handler(SIGTERM, on_terminate);
    set_handler(SIGINT, on_terminate);
}

bool hangup_received() {
    return g_hangup != 0;
}
bool terminate_received() {
    return g_terminate != 0;
}

void reset_signal_flags() {
    g_hangup = 0;
    g_terminate = 0;
    const int fd = g_wake_read.load(std::memory_order_acquire);
    if (fd >= 0) {
        char buf[64];
        while (read(fd, buf, sizeof buf) > 0) {
        }
    }
}

std::intptr_t signal_wake_handle() {
    // Made by the game thread only; a signal before this sets its flag,
    // which every wait looks at before it sleeps.
    if (g_wake_read.load(std::memory_order_acquire) < 0) {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
        const int r = above_standard_streams(fds[0]);
        const int w = above_standard_streams(fds[1]);
        if (r < 0 || w < 0) {
            if (r >= 0) close(r);
            if (w >= 0) close(w);
            return -1;
        }
        g_wake_read.store(r, std::memory_order_release);
        g_wake_write.store(w, std::memory_order_release);
    }
    return g_wake_read.load(std::memory_order_acquire);
}

void sleep_until_signal(int ms) {
    pollfd p{static_cast<int>(signal_wake_handle()), POLLIN, 0};
    ::poll(&p, 1, ms);
}

bool run_operator_shell() {
    const std::string program = find_program(interpreter());
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    // The shell gets the terminal's foreground in a process group of its own,
    // so the keys it reads (Ctrl-C, Ctrl-Z) never signal this program.
    const bool terminal = isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
    termios saved{};
    const bool have_modes = terminal && tcgetattr(STDIN_FILENO, &saved) == 0;

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        if (terminal) {
            setpgid(0, 0);
            give_terminal(STDIN_FILENO, getpid());
        }
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig : {SIGPIPE, SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) {
            sigaction(sig, &dfl, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The shell gets the operator's terminal and nothing else: not the
        // caller's connection, not the descriptors of the BBS.
        int keep = report[1];
        for (int fd = 3; fd < keep; ++fd) close(fd);
#ifdef SYS_close_range
        if (syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) != 0)
#endif
        {
            long max = sysconf(_SC_OPEN_MAX);
            if (max < 0 || max > 65536) max = 65536;
            for (int fd = keep + 1; fd < max; ++fd) close(fd);
        }
        execv(program.c_str(), argv);
        int err = errno;
        ssize_t ignored = write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    if (terminal) setpgid(pid, pid);  // also here: whichever runs first wins
    int exec_error = 0;
    ssize_t got;
    do {
        got = read(report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    const bool started = got != static_cast<ssize_t>(sizeof exec_error);

    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WUNTRACED);
        if (r < 0 && errno == EINTR) continue;
        if (r == pid && WIFSTOPPED(status)) {
            // A shell without job control stopped by Ctrl-Z: nobody else
            // could wake it, so let it go on.
            if (terminal) give_terminal(STDIN_FILENO, pid);
            kill(pid, SIGCONT);
            continue;
        }
        break;
    }
    if (terminal) {
        give_terminal(STDIN_FILENO, getpgrp());
        if (have_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
    }
    return started;
}

namespace {
// strerror_r comes in two forms; both are handled.
[[maybe_unused]] std::string from_strerror(int result, const char* buf, int error_number) {
    if (result == 0) return buf;
    return "Unknown error " + std::to_string(error_number);
}
[[maybe_unused]] std::string from_strerror(const char* result, const char*, int) {
    return result;
}
}  // namespace

namespace {

// The terminal's modes while a secret is typed, for the handlers below.
termios g_typed_modes{};
volatile sig_atomic_t g_echo_off = 0;
constexpr int kEchoSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

extern "C" void restore_echo_and_die(int signo) {
    if (g_echo_off) tcsetattr(STDIN_FILENO, TCSANOW, &g_typed_modes);
    signal(signo, SIG_DFL);
    raise(signo);
}

}  // namespace

bool read_secret_line(const std::string& prompt, std::string& line) {
    line.clear();
    const bool terminal = isatty(STDIN_FILENO) == 1;
    struct sigaction old[std::size(kEchoSignals)] = {};
    const bool quieted = terminal && tcgetattr(STDIN_FILENO, &g_typed_modes) == 0;
    if (quieted) {
        for (std::size_t i = 0; i < std::size(kEchoSignals); ++i) {
            struct sigaction sa {};
            sa.sa_handler = restore_echo_and_die;
            sigemptyset(&sa.sa_mask);
            sigaction(kEchoSignals[i], &sa, &old[i]);
        }
        termios quiet = g_typed_modes;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
        quiet.c_lflag |= ECHONL;  // the Enter still moves to the next line
        g_echo_off = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    if (terminal) {
        [[maybe_unused]] ssize_t n = write(STDERR_FILENO, prompt.data(), prompt.size());
    }
    bool ended = false, got_any = false;
    while (true) {
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        got_any = true;
        if (c == '\n') break;
        if (line.size() < 4096) line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (g_echo_off) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_typed_modes);
        g_echo_off = 0;
    }
    if (quieted)
        for (std::size_t i = 0; i < std::size(kEchoSignals); ++i)
            sigaction(kEchoSignals[i], &old[i], nullptr);
    return !(ended && !got_any);
}

std::string error_text(int error_number) {
    if (error_number == kNotRegularFile) return kNotRegularFileText;
    char buf[256] = {};
    return from_strerror(strerror_r(error_number, buf, sizeof buf), buf, error_number);
}
