/*
 * Runs real `/bin/sh` scripts as children on a pseudo-terminal, on pipes or with null input, and
 * checks what the parent sees of them. A test builds its options, mostly with `shell()`, and
 * `start()` launches the child. The text waits gather output until the wanted words appear, and
 * `wait_exit()` yields a `ChildExit` holding a normal-exit flag, the exit code and the signal
 * number. The scripts print markers such as "ready" or "started", and a test waits for its marker
 * before acting, so that nothing depends on how fast the child starts.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWait = 10000;  // generous: every wait returns as soon as it can

ChildOptions shell(const std::string& script, ChildOptions::Streams streams) {
    ChildOptions o;
    o.argv = {"/bin/sh", "-c", script};
    o.streams = streams;
    return o;
}

TEST(ChildProcess, RunsOnAPseudoTerminalAndRendersItsScreen) {
    // The script prints one fact a line, so the row numbers checked below follow its order:
    // terminal check, size, TERM, then the coloured word on row 4.
    ChildOptions o = shell(
        "test -t 0 && test -t 1 && echo on-a-tty; stty size; echo \"term=$TERM\";"
        "printf '\\033[1;31mRED\\033[0m\\n'; read line; echo \"got:$line\"",
        ChildOptions::Streams::pty);
    // `stty size` prints rows before columns, hence "30 100" on row 2.
    o.cols = 100;
    o.rows = 30;
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.start(o, &error)) << error;
    ASSERT_NE(child.screen(), nullptr);
    ASSERT_TRUE(child.wait_for_text("RED", kWait)) << child.output();
    EXPECT_EQ(child.screen()->row_text(1), "on-a-tty");
    EXPECT_EQ(child.screen()->row_text(2), "30 100");
    EXPECT_EQ(child.screen()->row_text(3), "term=xterm-256color");
    // Cells use PC colour numbers: the escape asks for bold (1) and ANSI red (31). Red is 4 in PC
    // order and bold adds 8, giving 12.
    EXPECT_EQ(child.screen()->cell(1, 4).fg, 12);
    // Enter on a terminal sends a carriage return, which its input mode turns into the newline
    // that `read` waits for.
    EXPECT_TRUE(child.send("hello\r"));
    ASSERT_TRUE(child.wait_for_text("got:hello", kWait)) << child.screen()->screen_text();
    auto end = child.wait_exit(kWait);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
}

TEST(ChildProcess, PipesCarryInputOutputAndErrorsApart) {
    TempDir dir;
    ChildOptions o = shell(
        "pwd; echo \"x=$ZEP_X y=${ZEP_Y-unset}\"; read a; echo \"in:$a\";"
        "echo oops >&2; cat; exit 7",
        ChildOptions::Streams::pipes);
    o.working_dir = dir.path();
    o.env["ZEP_X"] = "42";
    // Set in the test's own environment so that the child would inherit it if `unset_env` did
    // nothing. `${ZEP_Y-unset}` prints "unset" when the variable is absent, not when it is merely
    // empty.
    setenv("ZEP_Y", "visible", 1);
    o.unset_env = {"ZEP_Y"};
    ChildProcess child;
    ASSERT_TRUE(child.start(o));
    // Must come after `start()`, or the variable would be gone before there was anything to
    // remove.
    unsetenv("ZEP_Y");
    EXPECT_EQ(child.screen(), nullptr);
    EXPECT_TRUE(child.send("first\nrest of it\n"));
    // `cat` copies until end of input, so without this the child would not exit and the wait below
    // would run out.
    child.close_input();
    auto end = child.wait_exit(kWait);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, (ChildExit{true, 7, 0}));
    // `pwd` can print a path with symbolic links resolved, so the temporary folder's path is
    // resolved the same way before comparing.
    char real[4096];
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(child.output(), std::string(real) + "\nx=42 y=unset\nin:first\nrest of it\n");
    EXPECT_EQ(child.error_output(), "oops\n");
    EXPECT_FALSE(child.send("late"));
}

TEST(ChildProcess, NullStreamsAndHandedDescriptors) {
    int pair[2];
    // Close-on-exec on both ends means the child gets the socket solely through `inherit`.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // A descriptor the test holds without close-on-exec must not leak in.
    int null_fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(null_fd, 0);
    // F_DUPFD picks the lowest free number from 20 up and leaves close-on-exec off, which makes
    // this copy one that would leak.
    int stray = fcntl(null_fd, F_DUPFD, 20);  // clear of the numbers handed on
    close(null_fd);
    ASSERT_GE(stray, 20);
    const std::string script =
        "test -t 0 || echo no-tty >&2; cat; echo ping >&5; read reply <&5; echo \"$reply\" >&2;"
        "if [ -e /proc/self/fd/" +
        std::to_string(stray) + " ]; then echo leaked >&2; fi";
    ChildOptions o = shell(script, ChildOptions::Streams::null);
    // The test's `pair[1]` becomes descriptor 5 in the child, the number the script reads and
    // writes.
    o.inherit = {{pair[1], 5}};
    ChildProcess child;
    ASSERT_TRUE(child.start(o));
    // With the test's own copy closed, a child that dies without writing gives the read below an
    // end of file instead of blocking it forever.
    close(pair[1]);
    close(stray);
    char buf[16] = {};
    ssize_t n = read(pair[0], buf, sizeof buf - 1);
    // `read` can return 0 or -1; a negative count must not reach the string's length.
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "ping\n");
    ASSERT_EQ(write(pair[0], "pong\n", 5), 5);
    auto end = child.wait_exit(kWait);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
    // Standard error is still collected with null streams, so the script reports its findings
    // there.
    EXPECT_EQ(child.error_output(), "no-tty\npong\n");
    EXPECT_EQ(child.output(), "");
    close(pair[0]);
}

TEST(ChildProcess, SignalsAndHangUpEndTheChild) {
    struct Case {
        const char* what;
        int signo;  // 0: close the terminal instead
    };
    for (const Case& c : {Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}, Case{"hang-up", 0}}) {
        ChildProcess child;
        // `exec` replaces the shell with `sleep`, so the signal ends the very process being
        // watched and shows up as a signal, not as a shell's exit code.
        ASSERT_TRUE(child.start(shell("echo ready; exec sleep 60", ChildOptions::Streams::pty)));
        ASSERT_TRUE(child.wait_for_output("ready", kWait)) << c.what;
        EXPECT_TRUE(child.running());
        // A zero timeout just polls: an empty result means the child has not ended.
        EXPECT_FALSE(child.wait_exit(0).has_value()) << c.what;
        if (c.signo != 0) {
            EXPECT_TRUE(child.send_signal(c.signo));
        } else {
            child.hang_up();
        }
        auto end = child.wait_exit(kWait);
        ASSERT_TRUE(end.has_value()) << c.what;
        // Closing the terminal makes the kernel send SIGHUP, so the hang-up case expects the same
        // end as an explicit SIGHUP.
        EXPECT_EQ(*end, (ChildExit{false, -1, c.signo != 0 ? c.signo : SIGHUP})) << c.what;
        EXPECT_FALSE(child.running());
        // Once the child is reaped its pid may belong to another process, so signalling has to be
        // refused.
        EXPECT_FALSE(child.send_signal(SIGTERM));
    }
}

// True while process `pid` runs (a zombie no longer counts).
bool process_runs(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The line reads like `42 (sleep) S 1`, with the state two characters after the parenthesis.
    // The name may itself contain `)`, hence the search from the end.
    std::size_t close_paren = line.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < line.size() &&
           line[close_paren + 2] != 'Z' && line[close_paren + 2] != 'X';
}

TEST(ChildProcess, DestructorKillsAndReapsTheWholeGroup) {
    int pid = -1;
    TempDir dir;
    {
        // Leaving this block with the child still running is what puts the destructor to work.
        ChildProcess child;
        // The grandchild writes its pid, then both wait forever.
        ChildOptions o = shell("sleep 60 & echo $! > grandchild; echo started; wait",
                               ChildOptions::Streams::pipes);
        o.working_dir = dir.path();
        ASSERT_TRUE(child.start(o));
        pid = child.pid();
        // "started" is echoed after the pid file is written, so the file is complete once this
        // returns.
        ASSERT_TRUE(child.wait_for_output("started", kWait));
    }
    // The child is reaped: no such process any more, not even a zombie.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // The grandchild was killed with it (whoever reaps it now).
    const int grandchild = std::atoi(dir.read("grandchild").c_str());
    // `atoi` gives 0 for an empty or unreadable file, which would name no real process.
    ASSERT_GT(grandchild, 0);
    // The grandchild is reaped by some other process at its own pace, so allow about 5 seconds
    // (1000 rounds of 5 ms); `poll` without descriptors serves as a sleep.
    for (int i = 0; i < 1000 && process_runs(grandchild); ++i) poll(nullptr, 0, 5);
    EXPECT_FALSE(process_runs(grandchild));
}

TEST(ChildProcess, ReportsAProgramThatCannotRun) {
    struct Case {
        std::vector<std::string> argv;
        std::string working_dir;
    };
    // In order: a missing path, a name not found by search, a good program in a missing folder,
    // and an empty command.
    const std::vector<Case> cases = {
        {{"/nonexistent/program"}, ""},
        {{"no-such-program-anywhere"}, ""},
        {{"/bin/sh", "-c", "true"}, "/nonexistent/folder"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        ChildOptions o;
        o.argv = c.argv;
        o.working_dir = c.working_dir;
        ChildProcess child;
        std::string error;
        // The failure has to come back from `start()` itself, with a message, rather than as a
        // child that exits at once.
        EXPECT_FALSE(child.start(o, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(child.running());
    }
}

TEST(ChildProcess, WaitForTextGivesUpAfterTheTimeout) {
    ChildProcess child;
    // The long sleep keeps the child alive past the 100 ms wait, so that wait ends by timeout and
    // not because the child ended.
    ASSERT_TRUE(child.start(shell("echo something; exec sleep 60", ChildOptions::Streams::pty)));
    EXPECT_TRUE(child.wait_for_text("something", kWait));
    EXPECT_FALSE(child.wait_for_text("never shown", 100));
    EXPECT_TRUE(child.running());
}

}  // namespace
