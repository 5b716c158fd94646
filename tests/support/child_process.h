// Runs a real executable for end-to-end tests: on a new pseudo-terminal (whose
// output a VtermScreen renders), on pipes, or with /dev/null for its standard
// streams; hands it extra descriptors at chosen numbers and closes the rest.
//
// The destructor kills and reaps the child and everything in its process
// group, so a failing test never leaves a stray process behind.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/vterm_screen.h"

struct termios;

struct ChildOptions {
    enum class Streams {
        pty,    ///< standard input, output and error on a new pseudo-terminal
        pipes,  ///< each standard stream on its own pipe
        null,   ///< input and output on /dev/null; standard error on a pipe
    };

    /// argv[0] is the program: a path, or a name looked up in PATH.
    std::vector<std::string> argv;
    /// Working directory of the child ("" keeps the parent's).
    std::string working_dir;
    /// Variables set (or replaced) in the child's environment.
    std::map<std::string, std::string> env;
    /// Variables removed from the child's environment.
    std::vector<std::string> unset_env;

    Streams streams = Streams::pty;
    /// Size of the pseudo-terminal.
    int cols = 80, rows = 25;
    /// The pseudo-terminal becomes the child's controlling terminal, so that
    /// closing it (hang_up) sends the child SIGHUP. Without, closing it only
    /// ends the child's input.
    bool controlling_terminal = true;
    /// How the pseudo-terminal's output is rendered: as an ordinary UTF-8
    /// terminal (the operator's console) or as a BBS caller's CP437 terminal.
    VtermScreen::Input screen_input = VtermScreen::Input::utf8;
    /// Sends the screen's answers to terminal queries back, as a terminal does.
    bool answer_queries = true;

    /// Descriptors the child inherits: `parent_fd` of this process appears as
    /// `child_fd` in the child. Every other descriptor above 2 is closed.
    struct Inherit {
        int parent_fd;
        int child_fd;
    };
    std::vector<Inherit> inherit;

    /// The largest file the child may write, in bytes (RLIMIT_FSIZE), as on a
    /// full disk; SIGXFSZ is ignored, so a write past it fails with an error
    /// instead of killing the program. Negative: no limit.
    long long file_size_limit = -1;
    /// Runs the child as this user and group (a test running as root uses it
    /// so that file permissions apply). Negative: unchanged.
    int run_as_uid = -1;
    int run_as_gid = -1;
};

/// How a child ended.
struct ChildExit {
    bool exited = false;  ///< ended by exit(); `code` holds the exit code
    int code = -1;
    int signal = 0;  ///< the signal that ended it, when not exited
    bool operator==(const ChildExit&) const = default;
};

class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Starts the program. False (with the reason in `*error`) when it could
    /// not be started, the program could not be executed included.
    bool start(const ChildOptions& options, std::string* error = nullptr);
    int pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !exit_; }

    /// Writes bytes to the child's standard input (the terminal's keyboard on
    /// a pty), reading its output meanwhile. False when they could not all be
    /// written within a few seconds or the input is closed.
    bool send(std::string_view bytes);
    /// Closes the child's standard input pipe (end of file), or on a pty
    /// closes the master: the terminal hangs up.
    void close_input();
    void hang_up() { close_input(); }

    /// Waits at most `timeout_ms` for output, then takes whatever else is
    /// already there without waiting. Returns what was read ("" on timeout).
    std::string read_output(int timeout_ms);
    /// Everything read from the terminal or the output pipe so far.
    const std::string& output() const { return output_; }
    /// Everything read from the standard error pipe so far.
    const std::string& error_output() const { return error_; }
    /// The rendered terminal (a pty only; nullptr otherwise).
    VtermScreen* screen() { return screen_.get(); }

    /// Reads output until `done()` holds or `timeout_ms` passes; true when it
    /// held.
    bool wait_until(const std::function<bool()>& done, int timeout_ms);
    /// Waits for `text` on the rendered screen (pty) or in the raw output.
    bool wait_for_text(std::string_view text, int timeout_ms);
    /// Waits for `text` in the raw output (terminal bytes or output pipe).
    bool wait_for_output(std::string_view text, int timeout_ms);
    /// Waits for the loopback port a server prints on its standard output
    /// after `words`, as in "zep-server: listening on 127.0.0.1:4123, ..."
    /// (`words` "listening on ") or "browser door on http://127.0.0.1:4124/"
    /// (`words` "browser door on http://"): the port, or 0 when no such line
    /// came within `timeout_ms`.
    int wait_for_port(std::string_view words, int timeout_ms);

    /// Marks what the child showed so far as seen, then sends `keys`: what it
    /// draws in answer is what wait_for_new_text() looks for next.
    bool type(std::string_view keys);
    /// Like wait_for_text(), but only what the child drew since the last
    /// type() counts (on a pty the cells written since, see
    /// VtermScreen::contains_new; otherwise the output since): a prompt left
    /// over from the screen before is not the child asking again.
    bool wait_for_new_text(std::string_view text, int timeout_ms);

    /// Changes the pseudo-terminal's size (the child gets SIGWINCH) and the
    /// rendered screen's with it. False when not on a pty.
    bool resize(int cols, int rows);

    /// The pseudo-terminal's current modes (shared by both its sides); false
    /// when not on a pty or it is closed.
    bool terminal_modes(struct termios& modes) const;

    /// Sends a signal to the child; false when it is not running.
    bool send_signal(int signo);
    /// Waits at most `timeout_ms` for the child to end, reading its output
    /// meanwhile. Nothing when it is still running.
    std::optional<ChildExit> wait_exit(int timeout_ms);
    /// The exit once known.
    const std::optional<ChildExit>& exit_status() const { return exit_; }

  private:
    bool reap(bool block);
    void take(int fd, std::string& into, bool terminal);
    void close_fds();

    int pid_ = -1;
    int pidfd_ = -1;
    int in_fd_ = -1;   // pty master or the stdin pipe
    int out_fd_ = -1;  // pty master or the stdout pipe
    int err_fd_ = -1;  // the stderr pipe
    bool pty_ = false;
    bool pty_eof_ = false;  // every slave of the pty is closed
    bool answer_queries_ = true;
    std::string output_, error_;
    std::size_t output_mark_ = 0, error_mark_ = 0;  // their sizes at the last type()
    std::unique_ptr<VtermScreen> screen_;
    std::optional<ChildExit> exit_;
};
