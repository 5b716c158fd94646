// The caller on the standard streams: StdioPort over a pseudo-terminal or
// pipes, and the DOOR32.SYS channel decision that picks it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "comm/drivers.h"
#include "comm/serial_port_posix.h"
#include "comm/stdio_port_posix.h"
#include "comm/telnet_port_posix.h"
#include "driver_test_util.h"
#include "support/door32_line.h"
#include "support/temp_dir.h"

namespace {

// All 256 values in order, including 0, the signal keys and 255, so one string covers each byte a
// driver might treat specially.
std::string every_byte() {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

// What the door's side reads within `timeout_ms`.
std::string drain(CallerPort& port, std::size_t want, int timeout_ms) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Queued bytes are taken before any wait. The waits are short slices of 50 ms, so the overall
    // deadline is checked again even when nothing arrives, and a shortfall comes back as a shorter
    // string.
    while (got.size() < want && std::chrono::steady_clock::now() < until) {
        if (port.char_available()) {
            got += static_cast<char>(port.read_char());
        } else {
            port.wait_input(50);
        }
    }
    return got;
}

// Polls the carrier until the deadline. The wait in each round keeps the loop from spinning while
// the line is alive and lets the driver look at its input, where a hang-up shows.
bool carrier_drops(CallerPort& port, int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (port.carrier()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        port.wait_input(50);
    }
    return true;
}

void send_all(QueuedPort& port, const std::string& bytes) {
    std::int32_t written = 0;
    port.send_block(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                    static_cast<std::int32_t>(bytes.size()), written);
    // A fatal assertion in a helper leaves only the helper, so a test that must stop there wraps
    // the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(written, static_cast<std::int32_t>(bytes.size()));
}

// The two ends of a caller's stdio connection: what the door gets as its
// standard input and output, and the BBS's ends that play the caller.
struct Streams {
    // One and the same descriptor for a terminal or a socket, two different ones for pipes; the
    // same holds for the caller's ends below.
    int door_in = -1, door_out = -1;     // the door's standard input and output
    int caller_keys = -1;                // written by the caller
    int caller_screen = -1;              // read by the caller
    // These functions keep a pointer to the object that made them, so that object must stay in
    // place and outlive this one.
    std::function<void()> hang_up;       // the BBS drops the caller
    std::function<void()> stop_reading;  // the caller's side stops reading
};

struct Pty {
    PtyPair p;
    Streams streams() {
        Streams s;
        s.door_in = s.door_out = p.slave;
        s.caller_keys = s.caller_screen = p.master;
        s.hang_up = [this] { p.close_master(); };
        // One descriptor carries both directions, so the caller cannot stop reading without
        // dropping the whole line.
        s.stop_reading = s.hang_up;
        return s;
    }
};

// The only kind with a separate channel for each direction, so a hang-up and a caller who stops
// reading are different events here.
struct Pipes {
    int keys[2] = {-1, -1}, screen[2] = {-1, -1};
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    Pipes() {
        EXPECT_EQ(::pipe2(keys, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(screen, O_CLOEXEC), 0);
    }
    ~Pipes() {
        // Ends already closed by hang_up or stop_reading are marked -1 and skipped; closing the
        // number again could hit an unrelated descriptor that has since taken it.
        for (int* fd : {&keys[0], &keys[1], &screen[0], &screen[1]})
            if (*fd >= 0) ::close(*fd);
    }
    Streams streams() {
        Streams s;
        s.door_in = keys[0];
        s.door_out = screen[1];
        s.caller_keys = keys[1];
        s.caller_screen = screen[0];
        // Closing the only write end of the key pipe gives the door end of file on its input,
        // while the screen pipe stays open.
        s.hang_up = [this] {
            ::close(keys[1]);
            keys[1] = -1;
        };
        // With no read end left, the door's next write to the screen pipe fails with EPIPE, while
        // its input still looks alive.
        s.stop_reading = [this] {
            ::close(screen[0]);
            screen[0] = -1;
        };
        return s;
    }
};

// A socket a BBS proxies with telnet already decoded: both streams are it.
struct Socket {
    SocketPair p;
    Streams streams() {
        Streams s;
        s.door_in = s.door_out = p.fd[0];
        s.caller_keys = s.caller_screen = p.fd[1];
        s.hang_up = [this] { p.close_side(1); };
        // As with the terminal, both directions share one descriptor, so this is a full hang-up.
        s.stop_reading = s.hang_up;
        return s;
    }
};

enum class Carrier { pty, pipes, socket };

struct StreamKind {
    const char* name;
    Carrier carrier;
};

// All three connections are created for each test and the parameter only selects which one the
// streams describe. The members stay in place for the whole test, as the hang-up functions point
// into them.
class StdioPortKinds : public ::testing::TestWithParam<StreamKind> {
  protected:
    void SetUp() override {
        switch (GetParam().carrier) {
            case Carrier::pty:
                s = pty.streams();
                break;
            case Carrier::pipes:
                s = pipes.streams();
                break;
            case Carrier::socket:
                s = socket.streams();
                break;
        }
    }
    Pty pty;
    Pipes pipes;
    Socket socket;
    Streams s;
};

TEST_P(StdioPortKinds, EveryByteValuePassesUnchangedBothWays) {
    StdioPort port(s.door_in, s.door_out);
    port.open_handle(0);
    ASSERT_TRUE(port.is_ok());
    EXPECT_TRUE(port.carrier());
    const std::string all = every_byte();

    // The set is sent twice, 512 bytes in all, so a byte that changed the line's state in the
    // first half would spoil the second.
    write_all(s.caller_keys, all + all);
    EXPECT_EQ(drain(port, 512, 5000), all + all) << "keys arrive as typed: no CR/LF change, "
                                                    "no telnet, no signal keys";
    ASSERT_NO_FATAL_FAILURE(send_all(port, all + "\r\n"));
    // 256 values and the line end make 258 bytes: 255 is not doubled and "\r\n" is neither
    // shortened nor extended.
    EXPECT_EQ(read_for(s.caller_screen, 258, 5000), all + "\r\n") << "bytes leave as sent";
    EXPECT_TRUE(port.carrier());
}

TEST_P(StdioPortKinds, HangUpDropsCarrierAndTheStreamsStayTheBbss) {
    // Taken before the port exists, since the port may change the flags while it owns the streams.
    const int in_flags = ::fcntl(s.door_in, F_GETFL);
    const int out_flags = ::fcntl(s.door_out, F_GETFL);
    {
        // The inner block ends the port's life before the checks that follow, so they see what its
        // destructor leaves behind.
        StdioPort port(s.door_in, s.door_out);
        port.open_handle(0);
        ASSERT_TRUE(port.is_ok());
        s.hang_up();
        EXPECT_TRUE(carrier_drops(port, 5000));
        std::uint8_t line = 0, modem = 0;
        port.get_modem_status(line, modem);
        // Bit 128 is the carrier bit, which must agree with carrier().
        EXPECT_EQ(modem & 128, 0);
    }
    // The caller's end is gone, but the door's own descriptors were only lent to the port and must
    // survive it.
    EXPECT_TRUE(fd_open(s.door_in));
    EXPECT_TRUE(fd_open(s.door_out));
    EXPECT_EQ(::fcntl(s.door_in, F_GETFL), in_flags) << "blocking mode put back";
    EXPECT_EQ(::fcntl(s.door_out, F_GETFL), out_flags);
}

TEST_P(StdioPortKinds, ACallerWhoStopsReadingIsAHangUpOnTheNextSend) {
    // As in the door, a write to a closed pipe is an error, not a signal.
    struct IgnorePipeSignal {
        // The default action of SIGPIPE would end the whole test program. The guard is declared
        // before the port, so the old handler returns only after the port has finished its last
        // writes.
        void (*saved)(int) = std::signal(SIGPIPE, SIG_IGN);
        ~IgnorePipeSignal() { std::signal(SIGPIPE, saved); }
    } ignore;
    StdioPort port(s.door_in, s.door_out);
    port.open_handle(0);
    ASSERT_TRUE(port.is_ok());
    s.stop_reading();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A byte may be accepted into the queue before the failure is known, so one send proves
    // nothing; the loop repeats until the carrier drops or 5 s pass.
    while (port.carrier() && std::chrono::steady_clock::now() < until) {
        std::int32_t written = 0;
        port.send_block(reinterpret_cast<const std::uint8_t*>("x"), 1, written);
        port.wait_input(20);
    }
    EXPECT_FALSE(port.carrier());
}

INSTANTIATE_TEST_SUITE_P(Streams, StdioPortKinds,
                         ::testing::Values(StreamKind{"PseudoTerminal", Carrier::pty},
                                           StreamKind{"Pipes", Carrier::pipes},
                                           StreamKind{"DecodedSocket", Carrier::socket}),
                         [](const ::testing::TestParamInfo<StreamKind>& p) {
                             // Used as the suffix of the test's name, so it may hold no spaces or
                             // punctuation.
                             return std::string(p.param.name);
                         });

TEST(StdioPort, TerminalIsRawWhileAdoptedAndPutBackAfter) {
    PtyPair pty;
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
    // If echo were already off, the checks below would pass without the port doing anything.
    ASSERT_TRUE(before.c_lflag & ECHO);
    {
        StdioPort port(pty.slave, pty.slave);
        port.open_handle(0);
        ASSERT_TRUE(port.is_ok());
        termios during{};
        // Settings belong to the terminal, not to a descriptor, so the test can read them through
        // its own slave descriptor while the port is active.
        ASSERT_EQ(::tcgetattr(pty.slave, &during), 0);
        EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
        EXPECT_FALSE(during.c_iflag & ICRNL);
        EXPECT_FALSE(during.c_oflag & OPOST);
        // A caller's Ctrl-C is a key, not an interrupt of the door.
        write_all(pty.master, std::string("\x03\x1c\x1a", 3));
        EXPECT_EQ(drain(port, 3, 5000), std::string("\x03\x1c\x1a", 3));
    }
    // Read after the port's block has ended, so these are the settings it put back.
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(StdioPort, StreamsNoCallerCanBeOnAreRefused) {
    TempDir dir;
    dir.write("file", "x");
    PtyPair pty;
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    // This and the regular file are opened for reading and writing, so they are refused for what
    // they are and not for a missing access right.
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int file_fd = ::open(dir.file("file").c_str(), O_RDWR | O_CLOEXEC);
    // Never bound or connected, so it is a socket with nobody at the other end.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Most rows pair one bad stream with a good terminal, so the refusal can only come from the
    // bad one; the two pipe rows use an end that runs in the wrong direction.
    struct Row {
        const char* name;
        int in, out;
    } const rows[] = {
        {"/dev/null in", null_fd, pty.slave},
        {"/dev/null out", pty.slave, null_fd},
        {"regular file in", file_fd, pty.slave},
        {"input not open", 4000, pty.slave},
        {"output not open", pty.slave, 4000},
        {"read end of a pipe for output", pty.slave, pipe_fds[0]},
        {"write end of a pipe for input", pipe_fds[1], pty.slave},
        {"unconnected socket", listener, listener},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The check that stands alone and the port's own opening must agree on each row.
        EXPECT_FALSE(stdio_streams_usable(r.in, r.out));
        StdioPort port(r.in, r.out);
        port.open_handle(0);
        EXPECT_FALSE(port.is_ok());
        EXPECT_FALSE(port.carrier());
    }
    // These are the test's own descriptors, closed only after the last port that was given them is
    // gone.
    for (int fd : {pipe_fds[0], pipe_fds[1], null_fd, file_fd, listener}) ::close(fd);
}

// Puts `in` and `out` on this process's standard input and output while it
// lives, as a BBS does for a stdio door.
class OnStandardStreams {
  public:
    // The originals are duplicated before dup2 replaces descriptors 0 and 1; otherwise there would
    // be no way back to them.
    OnStandardStreams(int in, int out) : saved_in_(::dup(0)), saved_out_(::dup(1)) {
        ::dup2(in, 0);
        ::dup2(out, 1);
    }
    // Once 0 and 1 are restored the duplicates are closed too, or each table row would leak two
    // descriptors.
    ~OnStandardStreams() {
        ::dup2(saved_in_, 0);
        ::dup2(saved_out_, 1);
        ::close(saved_in_);
        ::close(saved_out_);
    }

  private:
    int saved_in_, saved_out_;
};

enum class Wanted { none, telnet, serial, stdio };

// Line 1 and line 2 of DOOR32.SYS against what the descriptors really are.
TEST(OpenDoor32Port, ChannelDecisionOrder) {
    // The same connections serve all rows, so a port that closed its descriptor on destruction
    // would make later rows fail.
    SocketPair sock;
    PtyPair pty;
    Pipes pipes;
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // An open descriptor is judged by its type: a socket gives telnet and a terminal gives serial.
    // Handle -1, or a number that is not open such as 77, falls back to the standard streams if a
    // caller can be on them. An open descriptor that is no caller line, like /dev/null, is refused
    // with no fallback.
    struct Row {
        const char* name;
        // Types 0, 1 and 2 lead to the same driver for the same socket number; type 3 is refused
        // even with a good socket.
        int comm_type;
        // Kept at 64 bits so that a huge value is not cut down: the low 32 bits of 1 << 40 are 0,
        // which would pass for handle 0 and pick the terminal on standard input.
        std::int64_t handle;
        int in, out;  // what the standard streams are
        Wanted want;
        // Changes the answer for a socket only: it then goes to the plain stream driver, as telnet
        // handling would alter bytes already decoded. A terminal number still gives serial.
        bool bbs_decodes_telnet = false;  // line 4 names a BBS that proxies sockets
    } const rows[] = {
        {"socket number, stdio on /dev/null", 2, sock.fd[0], null_fd, null_fd, Wanted::telnet},
        {"socket number, comm type 0", 0, sock.fd[0], null_fd, null_fd, Wanted::telnet},
        {"socket number, comm type 1", 1, sock.fd[0], null_fd, null_fd, Wanted::telnet},
        {"socket number, BBS decoded telnet", 2, sock.fd[0], null_fd, null_fd, Wanted::stdio, true},
        {"terminal number, BBS decoded telnet", 1, pty.slave, null_fd, null_fd, Wanted::serial,
         true},
        {"-1, BBS decoded telnet", 0, -1, pty.slave, pty.slave, Wanted::stdio, true},
        {"terminal number", 1, pty.slave, null_fd, null_fd, Wanted::serial},
        {"0 on a pseudo-terminal", 2, 0, pty.slave, pty.slave, Wanted::serial},
        {"0 on pipes", 2, 0, pipes.keys[0], pipes.screen[1], Wanted::stdio},
        {"0 on a socket", 2, 0, sock.fd[0], sock.fd[0], Wanted::telnet},
        {"-1 on a pseudo-terminal", 2, -1, pty.slave, pty.slave, Wanted::stdio},
        {"-1 on pipes", 2, -1, pipes.keys[0], pipes.screen[1], Wanted::stdio},
        {"-1, comm type 0", 0, -1, pty.slave, pty.slave, Wanted::stdio},
        {"comm type 0, handle names nothing", 0, 77, pty.slave, pty.slave, Wanted::stdio},
        {"comm type 0, nothing on the streams", 0, -1, null_fd, null_fd, Wanted::none},
        {"-1, nothing on the streams", 2, -1, null_fd, null_fd, Wanted::none},
        {"comm type 2, handle names nothing", 2, 77, pty.slave, pty.slave, Wanted::stdio},
        {"comm type 1, handle names nothing", 1, 77, pipes.keys[0], pipes.screen[1], Wanted::stdio},
        {"handle names nothing, nothing on the streams", 2, 77, null_fd, null_fd, Wanted::none},
        {"handle names /dev/null", 2, null_fd, pty.slave, pty.slave, Wanted::none},
        {"handle 1 on a pipe", 2, 1, pipes.keys[0], pipes.screen[1], Wanted::none},
        {"comm type 3", 3, sock.fd[0], pty.slave, pty.slave, Wanted::none},
        {"handle -2", 2, -2, pty.slave, pty.slave, Wanted::none},
        {"handle past the descriptor range", 2, std::int64_t{1} << 40, pty.slave, pty.slave,
         Wanted::none},
    };
    for (const Row& r : rows) {
        Wanted got = Wanted::none;
        {
            // Declared before the port, so the port is destroyed while descriptors 0 and 1 are
            // still the row's streams.
            OnStandardStreams streams(r.in, r.out);
            auto port = open_door32_line(r.comm_type, r.handle, r.bbs_decodes_telnet);
            // A cast of a null pointer gives null, so a refused row passes through all three tests
            // and stays at none.
            if (dynamic_cast<TelnetPort*>(port.get()))
                got = Wanted::telnet;
            else if (dynamic_cast<SerialPort*>(port.get()))
                got = Wanted::serial;
            else if (dynamic_cast<StdioPort*>(port.get()))
                got = Wanted::stdio;
        }
        // Placed after the block because GoogleTest reports on standard output, which inside it is
        // the row's stream.
        EXPECT_EQ(got, r.want) << r.name;
    }
    ::close(null_fd);
}

// The channel each driver says it serves, for the door log: a socket is
// telnet (or the BBS's plain socket) on whatever descriptor it comes, a
// terminal is the serial line unless it is also a standard stream.
TEST(OpenDoor32Port, SaysWhichChannelItServes) {
    SocketPair sock;
    PtyPair pty;
    Pipes pipes;
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // The channel reported is not simply the driver's type: handle 0 on a terminal is served by
    // SerialPort in the test above, yet is reported here as the standard streams. The channel
    // asked for can differ from the one served, as when a local caller with handle 77 ends up on
    // the streams.
    struct Row {
        const char* name;
        CallerChannel asked;
        std::int64_t handle;
        int in, out;  // what the standard streams are
        CallerChannel served;
    } const rows[] = {
        {"socket number", CallerChannel::telnet, sock.fd[0], null_fd, null_fd,
         CallerChannel::telnet},
        {"socket as standard input", CallerChannel::telnet, 0, sock.fd[0], sock.fd[0],
         CallerChannel::telnet},
        {"socket, BBS decoded telnet", CallerChannel::raw_socket, sock.fd[0], null_fd, null_fd,
         CallerChannel::raw_socket},
        {"terminal number", CallerChannel::serial, pty.slave, null_fd, null_fd,
         CallerChannel::serial},
        {"0 on a pseudo-terminal", CallerChannel::telnet, 0, pty.slave, pty.slave,
         CallerChannel::standard_streams},
        {"-1 on pipes", CallerChannel::telnet, -1, pipes.keys[0], pipes.screen[1],
         CallerChannel::standard_streams},
        {"local, handle names nothing", CallerChannel::local, 77, pty.slave, pty.slave,
         CallerChannel::standard_streams},
    };
    for (const Row& r : rows) {
        CallerChannel served = CallerChannel::fossil;  // none of the answers
        {
            OnStandardStreams streams(r.in, r.out);
            auto port = open_door32_port(r.asked, r.handle, &served);
            EXPECT_NE(port, nullptr) << r.name;
        }
        // Compares the names as text, so a failure shows readable words; the std::string on one
        // side keeps it from comparing pointers.
        EXPECT_EQ(caller_channel_name(served), std::string(caller_channel_name(r.served)))
            << r.name;
    }
    CallerChannel untouched = CallerChannel::fossil;
    // Starts from a value that no row expects, so any write to the result by a refused call would
    // show.
    EXPECT_EQ(open_door32_port(CallerChannel::telnet, null_fd, &untouched), nullptr);
    EXPECT_EQ(untouched, CallerChannel::fossil) << "nothing served, nothing said";
    ::close(null_fd);
}

}  // namespace
