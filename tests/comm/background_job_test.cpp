// A door started in the background of its own terminal (a job that is not in
// the terminal's foreground group, with "stop on background output" set)
// still adopts the line, writes and lets go without being stopped: every
// driver that changes a terminal's settings does so with SIGTTOU held off.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <ostream>
#include <string>

#include "comm/fossil_emulator.h"
#include "comm/serial_port_posix.h"
#include "comm/stdio_port_posix.h"
#include "driver_test_util.h"

namespace {

constexpr char kText[] = "from the background";

struct BackgroundCase {
    const char* name;
    /// Adopts the terminal `fd`, sends kText and lets go; the exit code of
    /// the job (0 when the driver reported no failure).
    int (*run)(int fd);
};

int run_serial(int fd) {
    SerialPort port;
    port.open_handle(fd);
    port.send_string(kText);
    port.purge_input();
    port.release();
    return port.is_ok() ? 0 : 4;
}

int run_stdio(int fd) {
    StdioPort port(fd, fd);
    port.open_handle(0);
    if (!port.is_ok()) return 4;
    port.send_string(kText);
    port.release();
    return 0;
}

int run_fossil_line(int fd) {
    auto line = open_stream_line(fd, fd);
    if (!line) return 4;
    line->activate();
    // Flow control is the one setting a FOSSIL caller changes on the line.
    line->set_flow_control(0);
    const std::string text = kText;
    if (line->transmit(reinterpret_cast<const std::uint8_t*>(text.data()),
                       static_cast<int>(text.size())) != static_cast<int>(text.size()))
        return 4;
    line->release();
    return 0;
}

void PrintTo(const BackgroundCase& c, std::ostream* os) {
    *os << c.name;
}

class BackgroundJob : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(BackgroundJob, IsNeverStoppedForTouchingItsTerminal) {
    PtyPair pty;
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.slave, &t), 0);
    t.c_lflag |= TOSTOP;
    ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &t), 0);
    const pid_t leader = ::fork();
    ASSERT_GE(leader, 0);
    if (leader == 0) {
        // The session leader owns the terminal and stays in the foreground.
        ::setsid();
        if (::ioctl(pty.slave, TIOCSCTTY, 0) != 0) ::_exit(3);
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);  // a group of its own: the background
            ::_exit(GetParam().run(pty.slave));
        }
        int status = 0;
        if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(5);
        if (WIFSTOPPED(status)) {
            ::kill(job, SIGKILL);
            ::waitpid(job, &status, 0);
            ::_exit(6);
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 7);
    }
    int status = 0;
    ASSERT_TRUE(eventually([&] { return ::waitpid(leader, &status, WNOHANG) == leader; }, 10000));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "6 means the door was stopped by SIGTTOU";
    EXPECT_EQ(read_for(pty.master, sizeof kText - 1, kDriverWaitMs), kText);
}

INSTANTIATE_TEST_SUITE_P(Drivers, BackgroundJob,
                         ::testing::Values(BackgroundCase{"serial", run_serial},
                                           BackgroundCase{"stdio", run_stdio},
                                           BackgroundCase{"fossil_line", run_fossil_line}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
