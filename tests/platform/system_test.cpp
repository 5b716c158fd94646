/*
 * Checks signal flags, the operator shell and error texts against the real system. Signals are
 * raised in the test process itself, so the old handlers are saved and put back around each such
 * test. The shell runs in a forked child, which can change its environment and standard input
 * without touching the test program. Scripts stand in for the interpreters and write what they saw
 * to a file that the parent reads afterwards.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "platform/system.h"
#include "support/temp_dir.h"

namespace {

// Keeps the test program's own signal handling as it was.
class SavedSignals {
  public:
    SavedSignals() {
        // A null new action makes sigaction only report the present one, so nothing is changed
        // yet. The object must therefore be made before install_signal_handlers is called.
        for (int i = 0; i < 4; ++i) sigaction(kSignals[i], nullptr, &saved_[i]);
    }
    ~SavedSignals() {
        for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
        // The flags are cleared as well, or a raised SIGTERM would still look received to later
        // tests.
        reset_signal_flags();
    }

  private:
    static constexpr int kSignals[4] = {SIGPIPE, SIGHUP, SIGTERM, SIGINT};
    struct sigaction saved_[4];
};

TEST(Signals, HangUpAndTerminationAreRecorded) {
    SavedSignals keep;
    install_signal_handlers();
    reset_signal_flags();
    struct Case {
        int signo;
        bool hangup, terminate;
    };
    // Ctrl-C counts as a request to terminate, just like SIGTERM, while SIGPIPE is survived but
    // sets neither flag.
    for (const Case& c : {Case{SIGHUP, true, false}, Case{SIGTERM, false, true},
                          Case{SIGINT, false, true}, Case{SIGPIPE, false, false}}) {
        reset_signal_flags();
        EXPECT_FALSE(hangup_received());
        EXPECT_FALSE(terminate_received());
        ASSERT_EQ(raise(c.signo), 0);  // the program goes on
        EXPECT_EQ(hangup_received(), c.hangup) << c.signo;
        EXPECT_EQ(terminate_received(), c.terminate) << c.signo;
    }
}

TEST(Signals, WritingToAClosedPeerIsAnErrorNotAnEnd) {
    SavedSignals keep;
    install_signal_handlers();
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // With the only read end closed, a write raises SIGPIPE, whose default action ends the
    // process. Once the handlers are installed, the write fails with EPIPE instead.
    close(p[0]);
    EXPECT_EQ(write(p[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(p[1]);
}

// Runs run_operator_shell() in a child process with standard input on
// /dev/null and the given environment; returns 1 when it reported success, 0
// when it did not.
int shell_in_child(const std::vector<std::pair<const char*, const char*>>& env) {
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        // A shell that reads its input from here finds the end at once and exits, so the test
        // cannot wait for typing.
        dup2(null_fd, 0);
        for (const auto& [name, value] : env) {
            // A null value removes the variable, while an empty string sets it to nothing. The
            // tests need both, as they are different states for getenv.
            if (value) {
                setenv(name, value, 1);
            } else {
                unsetenv(name);
            }
        }
        _exit(run_operator_shell() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 marks a child that did not exit normally, so a crash is not taken for a reported failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OperatorShell, RunsComspecElseShellElseBinSh) {
    TempDir dir;
    // A descriptor this program holds open must not reach the shell.
    int null_fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(null_fd, 0);
    // Copies the descriptor to the lowest free number from 50 up, out of the range a shell uses
    // for its own files, so finding it open in the script can only mean that it was inherited.
    const int held = fcntl(null_fd, F_DUPFD, 50);
    close(null_fd);
    ASSERT_GE(held, 50);
    // The script looks for the number under its own process in /proc and appends one line to
    // "ran", so several runs can be read back in order.
    auto script = [&](const std::string& name) {
        // Records its name, its number of arguments and whether it got the
        // held descriptor.
        dir.write(name, "#!/bin/sh\nif [ -e /proc/$$/fd/" + std::to_string(held) +
                            " ]; then fd=leaked; else fd=closed; fi\n"
                            "echo \"" +
                            name + " args=$# $fd\" >> \"" + dir.file("ran") + "\"\n");
        chmod(dir.file(name).c_str(), 0755);
        return dir.file(name);
    };
    const std::string comspec = script("comspec.sh"), user_shell = script("shell.sh");

    // The three runs expect comspec.sh, then shell.sh twice: COMSPEC wins when it is set, and an
    // empty COMSPEC counts the same as a missing one.
    EXPECT_EQ(shell_in_child({{"COMSPEC", comspec.c_str()}, {"SHELL", user_shell.c_str()}}), 1);
    EXPECT_EQ(shell_in_child({{"COMSPEC", nullptr}, {"SHELL", user_shell.c_str()}}), 1);
    EXPECT_EQ(shell_in_child({{"COMSPEC", ""}, {"SHELL", user_shell.c_str()}}), 1);
    close(held);
    EXPECT_EQ(dir.read("ran"),
              "comspec.sh args=0 closed\nshell.sh args=0 closed\nshell.sh args=0 closed\n");

    // Neither set: /bin/sh, which finds the end of its input and ends.
    EXPECT_EQ(shell_in_child({{"COMSPEC", nullptr}, {"SHELL", nullptr}}), 1);
}

TEST(OperatorShell, FailsWhenTheInterpreterCannotRun) {
    TempDir dir;
    dir.write("not-executable", "#!/bin/sh\nexit 0\n");
    const std::string plain = dir.file("not-executable");
    const std::string missing = dir.file("missing");
    // A missing file, one without execute permission, a folder, and a path with an argument behind
    // it. The last fails because the value is taken as one file name and not split at the space.
    // SHELL is usable in each run, so the 0 also shows that a bad COMSPEC does not fall back to
    // it.
    for (const std::string& comspec :
         {missing, plain, dir.path(), std::string("/bin/echo injected")}) {
        EXPECT_EQ(shell_in_child({{"COMSPEC", comspec.c_str()}, {"SHELL", "/bin/sh"}}), 0)
            << comspec;
    }
}

TEST(ErrorText, NamesTheError) {
    EXPECT_EQ(error_text(ENOENT), "No such file or directory");
    EXPECT_EQ(error_text(EACCES), "Permission denied");
    // An unknown error has no text of its own, so at least its number must appear for the reader
    // to look up.
    EXPECT_NE(error_text(987654).find("987654"), std::string::npos);
}

}  // namespace
