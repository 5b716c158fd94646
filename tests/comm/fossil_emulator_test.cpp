// The emulated resident FOSSIL driver: its answers over a scripted line, and
// its real POSIX line on pipes and a pseudo-terminal.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "comm/fossil_emulator.h"
#include "comm/fossil_port.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace {

// A line in memory: what the caller typed, what reached them, and how much
// more the line takes before it is full.
class ScriptedLine : public FossilLine {
  public:
    // Kept outside the line, because the emulator takes ownership of the line itself. Through this
    // the test can still script the line and see what happened to it.
    struct State {
        std::deque<std::uint8_t> input;
        std::string delivered;
        long room = -1;  // negative: no limit
        bool gone = false;
        int activated = 0, released = 0, waits = 0;
        std::uint8_t flow_bits = 0;
        std::function<void(State&)> on_wait;
    };
    explicit ScriptedLine(State& s) : s_(s) {}

    void activate() override { ++s_.activated; }
    void release() override { ++s_.released; }
    // Tells "nothing yet" (0) from "the caller is gone" (-1). Once gone is set, input that was not
    // yet fetched can no longer be had.
    int receive(std::uint8_t* buf, int max) override {
        if (s_.gone) return -1;
        int n = 0;
        while (n < max && !s_.input.empty()) {
            buf[n++] = s_.input.front();
            s_.input.pop_front();
        }
        return n;
    }
    // May take less than it is offered, and the room shrinks by what it took: with room 2, an
    // offer of 6 bytes delivers 2 and leaves room 0.
    int transmit(const std::uint8_t* buf, int count) override {
        if (s_.gone) return -1;
        long n = count;
        if (s_.room >= 0) n = std::min(n, s_.room);
        s_.delivered.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
        if (s_.room >= 0) s_.room -= n;
        return static_cast<int>(n);
    }
    // Returns without sleeping. A test that needs something to happen during a wait does it in
    // on_wait, which runs after the count has gone up.
    void wait(int, bool) override {
        ++s_.waits;
        if (s_.on_wait) s_.on_wait(s_);
    }
    void set_flow_control(std::uint8_t bits) override { s_.flow_bits = bits; }

  private:
    State& s_;
};

// A port on top of the emulator on top of a scripted line, all on a fake clock. The order of the
// members matters: the driver refers to the line's state and the clock, and the port to the
// driver, so each is built after what it uses and destroyed before it.
class EmulatorTest : public ::testing::Test {
  protected:
    ScriptedLine::State line;
    FakeClock clock;
    FossilEmulator driver{std::make_unique<ScriptedLine>(line), clock};
    FossilPort port{driver, clock};

    void feed(const std::string& s) { line.input.insert(line.input.end(), s.begin(), s.end()); }
    std::int32_t send(const std::string& s) {
        // Starts at -1, so a send that never sets its count cannot pass for one that sent nothing.
        std::int32_t written = -1;
        port.send_block(reinterpret_cast<const std::uint8_t*>(s.data()),
                        static_cast<std::int32_t>(s.size()), written);
        return written;
    }
};

TEST_F(EmulatorTest, AnswersInitialisationAndTakesTheLine) {
    Registers regs;
    regs.set_ah(0x04);
    regs.bx = 0x4F50;
    driver.call(regs);
    EXPECT_EQ(regs.ax, 0x1954);
    EXPECT_EQ(regs.bx & 0xFF, 0x1B) << "highest function";
    EXPECT_EQ(line.activated, 1);
    EXPECT_TRUE(driver.active());

    // A second initialisation does not take the line again.
    EXPECT_TRUE(port.open(1, 38400, 8, 'N', 1));
    // open initialises the driver again, yet the line was activated just once.
    EXPECT_EQ(line.activated, 1);
}

// An emulator without a line behaves as if no driver were resident: the registers come back as
// they were sent. AX does not become 0x1954, and from this FossilPort can tell that its open
// failed.
TEST(EmulatorNotLoaded, NothingAnswersWithoutALine) {
    FakeClock clock;
    FossilEmulator driver(nullptr, clock);
    EXPECT_FALSE(driver.loaded());
    for (std::uint8_t function : {0x00, 0x03, 0x04, 0x1B}) {
        Registers regs;
        regs.set_ah(function);
        regs.bx = 0x4F50;
        driver.call(regs);
        EXPECT_EQ(regs.ah(), function);
        EXPECT_EQ(regs.al(), 0);
        EXPECT_EQ(regs.bx, 0x4F50);
    }
    FossilPort port(driver, clock);
    EXPECT_FALSE(port.open(1, 19200, 8, 'N', 1));
    EXPECT_TRUE(port.open_failed);
}

TEST_F(EmulatorTest, MovesBytesBothWays) {
    ASSERT_TRUE(port.open(1, 38400, 8, 'N', 1));
    EXPECT_FALSE(port.char_available());
    feed("hi\r");
    EXPECT_TRUE(port.char_available());
    EXPECT_EQ(port.read_char(), 'h');
    std::uint8_t buf[8] = {};
    std::int32_t read = 0;
    // Asks for 8 bytes with 2 left: the call returns what is there and does not wait for more.
    port.read_block(buf, 8, read);
    EXPECT_EQ(read, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "i\r");

    // Five bytes, among them an escape and one above 0x7F; both have to pass through unchanged.
    EXPECT_EQ(send("\x1b[2J\xDB"), 5);
    EXPECT_EQ(line.delivered, "\x1b[2J\xDB");
    EXPECT_TRUE(port.carrier());
}

TEST_F(EmulatorTest, StatusAndBufferCountsFollowAFullLine) {
    ASSERT_TRUE(port.open(1, 38400, 8, 'N', 1));
    line.room = 0;  // the caller's terminal takes nothing (held back)
    std::string big(5000, 'x');
    // More than the buffer holds. The line takes nothing, so the count accepted is exactly the
    // buffer's capacity.
    EXPECT_EQ(send(big), FossilEmulator::output_capacity);
    EXPECT_FALSE(port.ready_to_send(1));
    EXPECT_EQ(send("more"), 0);

    feed("abc");
    std::int32_t in_free = 0, out_free = 0, in_used = 0, out_used = 0;
    port.get_buffer_status(in_free, out_free, in_used, out_used);
    EXPECT_EQ(in_used, 3);
    EXPECT_EQ(in_free, FossilEmulator::input_capacity - 3);
    EXPECT_EQ(out_free, 0);
    EXPECT_EQ(out_used, FossilEmulator::output_capacity);

    // The terminal reads again: the buffer drains on the next call.
    line.room = -1;
    EXPECT_TRUE(port.ready_to_send(1));
    EXPECT_EQ(line.delivered, std::string(FossilEmulator::output_capacity, 'x'));
    std::uint8_t lsr = 0, msr = 0;
    port.get_modem_status(lsr, msr);
    // The three unread bytes and the emptied output buffer both have to show in the line status.
    EXPECT_EQ(lsr & 0x61, 0x61);
    EXPECT_EQ(msr & 0x88, 0x88);
}

TEST_F(EmulatorTest, InputStopsAtTheBufferSizeAndLosesNothing) {
    ASSERT_TRUE(port.open(1, 38400, 8, 'N', 1));
    std::string typed;
    // A repeating run of digits, so bytes lost or out of order show up in the comparison.
    for (int i = 0; i < 6000; ++i) typed += static_cast<char>('0' + i % 10);
    feed(typed);
    std::string got;
    std::uint8_t buf[1000];
    // Six full reads of 1000 cover the 6000 bytes. The four spare passes allow for shorter reads,
    // and a read with nothing left adds nothing.
    for (int pass = 0; pass < 10; ++pass) {
        std::int32_t read = 0;
        port.read_block(buf, 1000, read);
        EXPECT_LE(read, 1000);
        got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(read));
    }
    EXPECT_EQ(got, typed);
}

TEST_F(EmulatorTest, ALineThatGoesAwayIsLostCarrier) {
    ASSERT_TRUE(port.open(1, 38400, 8, 'N', 1));
    feed("y");
    // This call also moves the 'y' into the driver's own buffer. Without it the byte would still
    // be in the line when the line goes away, and could not be read afterwards.
    EXPECT_TRUE(port.char_available());
    line.gone = true;
    // The loss is noticed when the driver next turns to the line, which carrier() makes it do.
    EXPECT_FALSE(port.carrier());
    EXPECT_FALSE(driver.active());
    // What had arrived can still be read; nothing more goes out.
    EXPECT_EQ(port.read_char(), 'y');
    EXPECT_EQ(send("lost"), 0);
    EXPECT_EQ(port.read_char(), 0) << "02h returns instead of waiting for ever";
}

TEST_F(EmulatorTest, ReceiveWaitsOnTheLineUntilAByteArrives) {
    ASSERT_TRUE(port.open(1, 38400, 8, 'N', 1));
    line.on_wait = [](ScriptedLine::State& s) {
        // The count is raised before this runs, so 'Z' arrives during the third wait and the read
        // ends with waits at 3.
        if (s.waits == 3) s.input.push_back('Z');
    };
    EXPECT_EQ(port.read_char(), 'Z');
    EXPECT_EQ(line.waits, 3);

    line.on_wait = [](ScriptedLine::State& s) {
        // The count goes on from 3, so the line goes away in the second wait of this read.
        if (s.waits == 5) s.gone = true;
    };
    EXPECT_EQ(port.read_char(), 0);
}

TEST_F(EmulatorTest, DroppingDtrHangsUp) {
    ASSERT_TRUE(port.open(1, 38400, 8, 'N', 1));
    port.set_dtr(true);
    EXPECT_TRUE(port.carrier());
    port.set_dtr(false);
    EXPECT_FALSE(port.carrier());
}

TEST_F(EmulatorTest, InformationBlockAndIdentification) {
    ASSERT_TRUE(port.open(1, 9600, 8, 'N', 1));
    EXPECT_EQ(port.get_driver_info(), FossilEmulator::ident_text);
    std::uint8_t block[32] = {};
    Registers regs;
    regs.set_ah(0x1B);
    // Room for 32 bytes is offered, but the block has 19, and AX reports the number actually
    // copied.
    regs.cx = 32;
    regs.es_di = block;
    regs.es_di_size = sizeof block;
    driver.call(regs);
    EXPECT_EQ(regs.ax, 19) << "bytes transferred";
    EXPECT_EQ(block[0], 19);
    // 9600 baud is code 7 in the top three bits (0xE0) and eight data bits are 3 in the low two;
    // no parity and one stop bit add nothing, which gives 0xE3.
    EXPECT_EQ(block[18], 0xE3) << "the line parameters set by open";
    EXPECT_EQ(block[16], 80);
    EXPECT_EQ(block[17], 25);

    // A short buffer gets only what fits.
    std::uint8_t small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // AH has to be set again, because the answer to the first call left 19 in AX.
    regs.set_ah(0x1B);
    regs.cx = 21;
    regs.es_di = small;
    // Smaller than both CX and the block, so this limit decides: 2 bytes are copied and the 0xEE
    // in the third place must survive.
    regs.es_di_size = 2;
    driver.call(regs);
    EXPECT_EQ(regs.ax, 2);
    EXPECT_EQ(small[2], 0xEE);
}

TEST_F(EmulatorTest, PurgesAndFlowControl) {
    ASSERT_TRUE(port.open(1, 38400, 8, 'N', 1));
    feed("junk");
    EXPECT_TRUE(port.char_available());
    port.purge_input();
    EXPECT_FALSE(port.char_available());

    // With no room on the line the six bytes stay in the driver's buffer, where purge_output can
    // still drop them.
    line.room = 0;
    EXPECT_EQ(send("unsent"), 6);
    port.purge_output();
    line.room = -1;
    // Now that the line has room, this call would let any bytes still buffered go out, so the
    // empty result below proves they were dropped.
    EXPECT_TRUE(port.carrier());
    EXPECT_EQ(line.delivered, "");

    port.set_flow_control(true, true, false);
    // The two options switched on give bits 0 and 3; the third is off and adds nothing.
    EXPECT_EQ(line.flow_bits, 0x09);
}

TEST_F(EmulatorTest, CloseSendsWhatIsBufferedThenGivesTheLineBack) {
    ASSERT_TRUE(port.open(1, 38400, 8, 'N', 1));
    line.room = 0;
    EXPECT_EQ(send("Click!"), 6);
    // Each wait makes room for two more bytes, so the six of "Click!" need three waits, and close
    // has to keep trying after a partial write.
    line.on_wait = [](ScriptedLine::State& s) { s.room = 2; };
    port.close();
    EXPECT_EQ(line.delivered, "Click!");
    EXPECT_EQ(line.released, 1);
    EXPECT_FALSE(driver.active());
}

TEST_F(EmulatorTest, CloseGivesUpOnATerminalThatNeverReads) {
    ASSERT_TRUE(port.open(1, 38400, 8, 'N', 1));
    line.room = 0;
    EXPECT_EQ(send("stuck"), 5);
    // The fake clock stands still unless it is moved. Each wait counts as 50 ms, which lets close
    // reach its time limit.
    line.on_wait = [this](ScriptedLine::State&) { clock.advance_ms(50); };
    port.close();
    EXPECT_EQ(line.released, 1);
    // One wait for each 50 ms of the limit, and one more for the round in which the limit is
    // reached.
    EXPECT_LE(line.waits, FossilEmulator::drain_limit_ms / 50 + 1);
}

TEST_F(EmulatorTest, IdleWaitsOnTheLineOnlyWhileActive) {
    driver.wait_for_activity(30);
    EXPECT_EQ(line.waits, 0) << "not initialised: nothing to wait on";
    ASSERT_TRUE(port.open(1, 38400, 8, 'N', 1));
    driver.wait_for_activity(30);
    EXPECT_EQ(line.waits, 1);
    feed("k");
    driver.wait_for_activity(30);
    EXPECT_EQ(line.waits, 1) << "input waiting: returns at once";
}

// The POSIX line on real descriptors.

struct Pipe {
    // A failed pipe call leaves both ends at -1, which the destructor skips.
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) r = fds[0], w = fds[1];
    }
    ~Pipe() {
        if (r >= 0) ::close(r);
        if (w >= 0) ::close(w);
    }
    // Gives the reader end of file once its buffered bytes are used up. The -1 keeps the
    // destructor from closing the same number twice, which could hit a descriptor opened since.
    void close_write() {
        ::close(w);
        w = -1;
    }
};

// Takes what can be read right now and returns. The descriptor is made non-blocking for the loop,
// which then ends on an empty pipe as well as on end of file or an error; the old flags are put
// back afterwards.
std::string read_available(int fd) {
    std::string s;
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, static_cast<std::size_t>(n));
    }
    ::fcntl(fd, F_SETFL, flags);
    return s;
}

TEST(StreamLine, UnusableDescriptorsMeanNoDriver) {
    TempDir dir;
    dir.write("plain", "not a caller");
    const int null_fd = ::open("/dev/null", O_RDWR);
    const int file_fd = ::open(dir.file("plain").c_str(), O_RDWR);
    const int dir_fd = ::open(dir.path().c_str(), O_RDONLY);
    Pipe p;
    // A number that was a good pipe end a moment ago and is now closed.
    int closed_fd = ::dup(p.r);
    ::close(closed_fd);
    struct Case {
        const char* name;
        int in, out;
    };
    const Case cases[] = {
        {"/dev/null in", null_fd, p.w},   {"/dev/null out", p.r, null_fd},
        {"closed in", closed_fd, p.w},    {"closed out", p.r, closed_fd},
        {"plain file", file_fd, file_fd}, {"directory", dir_fd, p.w},
        {"write end as input", p.w, p.w}, {"read end as output", p.r, p.r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open_stream_line(c.in, c.out), nullptr);
    }
    // The pipe used in the cases above works when each end is on its proper side, so the refusals
    // came from the other descriptor or from the direction.
    EXPECT_NE(open_stream_line(p.r, p.w), nullptr);
    ::close(null_fd);
    ::close(file_fd);
    ::close(dir_fd);
}

TEST(StreamLine, ServesACallerOnPipesUntilEndOfFile) {
    Pipe to_door, from_door;
    FossilEmulator driver(open_stream_line(to_door.r, from_door.w), system_clock());
    FossilPort port(driver, system_clock());
    ASSERT_TRUE(port.open(1, 38400, 8, 'N', 1));

    // The flags belong to the open pipe end, which the line shares with the test, so the driver's
    // change can be seen from here.
    const int in_flags = ::fcntl(to_door.r, F_GETFL);
    EXPECT_TRUE(in_flags & O_NONBLOCK) << "the line reads without blocking while open";

    ASSERT_EQ(::write(to_door.w, "q", 1), 1);
    EXPECT_TRUE(port.wait_input(10000));
    EXPECT_EQ(port.read_char(), 'q');
    EXPECT_TRUE(port.send_char('A'));
    port.send_string("BC");
    // No waiting is needed: the bytes went to the pipe within the send calls themselves.
    EXPECT_EQ(read_available(from_door.r), "ABC");

    to_door.close_write();
    EXPECT_FALSE(port.carrier()) << "end of file is lost carrier";
    port.close();
    EXPECT_FALSE(::fcntl(to_door.r, F_GETFL) & O_NONBLOCK) << "flags are given back";
}

TEST(StreamLine, AReaderThatGoesAwayIsLostCarrier) {
    Pipe to_door, from_door;
    FossilEmulator driver(open_stream_line(to_door.r, from_door.w), system_clock());
    FossilPort port(driver, system_clock());
    ASSERT_TRUE(port.open(1, 38400, 8, 'N', 1));
    ::close(from_door.r);
    // Already closed by hand, so the destructor must skip it.
    from_door.r = -1;
    // A write to a pipe nobody reads fails (SIGPIPE is ignored by the door).
    struct sigaction ignore {
    }, old{};
    // By default the signal would end the whole test process before the write could report its
    // failure.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    // The input pipe is still open at its far end, so the loss can be found only by writing.
    port.send_char('x');
    EXPECT_FALSE(port.carrier());
    ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(StreamLine, OutputHeldBackOnATerminalArrivesWhole) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string sent;
    // The pattern repeats every 251 bytes, which does not divide evenly into buffers sized in
    // powers of two, so a block lost or sent twice shifts the data visibly.
    for (int i = 0; i < 200'000; ++i) sent += static_cast<char>(i % 251);
    std::string got;
    {
        // In a scope of its own, so the driver lets go of the terminal before the descriptors are
        // closed below.
        FossilEmulator driver(open_stream_line(slave, slave), system_clock());
        FossilPort port(driver, system_clock());
        ASSERT_TRUE(port.open(1, 38400, 8, 'N', 1));
        // The caller's side reads nothing for a while (the terminal and the
        // kernel's buffer fill up), then drains whatever is there.
        int slices = 0;
        // Runs while the send is held up. The first 200 runs read nothing and let the buffers
        // fill; from then on each run makes room.
        auto slice = [&] {
            if (++slices > 200) got += read_available(master);
        };
        std::int32_t written = 0;
        port.send_block_wait(reinterpret_cast<const std::uint8_t*>(sent.data()),
                             static_cast<std::int32_t>(sent.size()), written, slice);
        // Everything was accepted, but the last part may still be in the driver's buffer.
        EXPECT_EQ(written, static_cast<std::int32_t>(sent.size()));
        EXPECT_GT(slices, 200) << "the output was really held back";
        // What is still buffered goes out at close.
        std::thread drain([&] {
            // A limit, so that lost bytes end in a failed comparison and not in a test that hangs.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (got.size() < sent.size() && std::chrono::steady_clock::now() < give_up) {
                const std::string more = read_available(master);
                if (more.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                got += more;
            }
        });
        // close can empty the buffer only while somebody reads the other end, so the reading has
        // to run on another thread at the same time.
        port.close();
        // After this the main thread may use got again; until then it belongs to the reading
        // thread.
        drain.join();
    }
    EXPECT_TRUE(got == sent) << "received " << got.size() << " of " << sent.size() << " bytes";
    ::close(master);
    ::close(slave);
}

TEST(StreamLine, AHangUpSignalIsLostCarrier) {
    Pipe to_door, from_door;
    FossilEmulator driver(open_stream_line(to_door.r, from_door.w), system_clock());
    FossilPort port(driver, system_clock());
    ASSERT_TRUE(port.open(1, 38400, 8, 'N', 1));
    // Must come before the raise, since an unhandled SIGHUP ends the process.
    install_signal_handlers();
    // The flags are shared by the whole process, so one left set by an earlier test would look
    // like a hang-up here.
    reset_signal_flags();
    EXPECT_TRUE(port.carrier());
    // The handler has run by the time raise returns, so the next call can already see the flag.
    std::raise(SIGHUP);
    EXPECT_FALSE(port.carrier());
    EXPECT_FALSE(port.send_char('x'));
    // Cleared again, or tests that run later would find their carrier lost.
    reset_signal_flags();
}

TEST(StreamLine, ATerminalGoesRawWhileOpenAndIsGivenBack) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    // The terminal has to start in line mode; otherwise the checks for raw mode would prove
    // nothing.
    ASSERT_TRUE(before.c_lflag & ICANON);
    {
        FossilEmulator driver(open_stream_line(slave, slave), system_clock());
        FossilPort port(driver, system_clock());
        ASSERT_TRUE(port.open(1, 38400, 8, 'N', 1));
        termios raw{};
        ASSERT_EQ(::tcgetattr(slave, &raw), 0);
        EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_FALSE(raw.c_oflag & OPOST);
        EXPECT_FALSE(raw.c_iflag & ICRNL);

        // A key arrives at once, without a line end, and is not echoed.
        ASSERT_EQ(::write(master, "k", 1), 1);
        EXPECT_TRUE(port.wait_input(10000));
        EXPECT_EQ(port.read_char(), 'k');
        port.send_string("\r\n");
        port.close();
        // Exactly two bytes: an echoed 'k' would come before them, and output processing could
        // turn the line feed into another "\r\n".
        EXPECT_EQ(read_available(master), "\r\n");

        termios after{};
        // The test's own descriptors keep the terminal alive after close, so its restored settings
        // can be compared with those saved at the start.
        ASSERT_EQ(::tcgetattr(slave, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
    }
    ::close(master);
    ::close(slave);
}

}  // namespace
