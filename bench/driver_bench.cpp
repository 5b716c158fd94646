// What the POSIX drivers cost a remote caller: a full coloured screen through
// TelnetPort against the same bytes written straight to the socket, the time
// from a caller's key to its echo, and the processor time an idle remote
// session takes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "comm/serial_port_posix.h"
#include "comm/telnet_port_posix.h"

namespace {

using Clock = std::chrono::steady_clock;

// A connected loopback TCP pair: [0] the door's end, [1] the caller's.
struct LoopbackPair {
    int fd[2] = {-1, -1};
    LoopbackPair() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        ::listen(listener, 1);
        fd[1] = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(fd[1], reinterpret_cast<sockaddr*>(&a), sizeof a);
        fd[0] = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        const int one = 1;
        ::setsockopt(fd[1], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~LoopbackPair() {
        for (int f : fd) {
            if (f >= 0) ::close(f);
        }
    }
};

// Every cell of 80 x 25 in its own colour pair, as the game paints a picture.
std::string coloured_screen() {
    std::string s = "\x1b[2J\x1b[H";
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            const int fg = (row + col) % 8, bg = (row * 3 + col) % 8;
            s += "\x1b[" + std::string(col % 2 ? "1;" : "0;") + std::to_string(30 + fg) + ";" +
                 std::to_string(40 + bg) + "m";
            s += static_cast<char>(0xB0 + (col % 4));
        }
        if (row < 24) s += "\r\n";
    }
    return s;
}

// Reads `count` bytes from `fd` (the caller's side), giving up after 10 s.
bool receive(int fd, std::size_t count) {
    char buf[65536];
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (count > 0 && Clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        count -= std::min<std::size_t>(count, static_cast<std::size_t>(n));
    }
    return count == 0;
}

void drain_announcement(int fd) {
    receive(fd, 9);
}

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The game sends each byte as a one-byte send_block and then waits for a
// key; the writer thread batches the bytes. "ratio" is the time through TelnetPort over the time of
// one write of the same bytes to the socket. The comparison with one send per
// byte (16 ms of processor time a screen, not in the manual time) is taken on
// the first kPerByteRounds screens only, and the screens are bounded, so the
// benchmark takes a second or two and not minutes.
void BM_FullScreenTelnetVsRawSocket(benchmark::State& state) {
    LoopbackPair pair;
    TelnetPort port;
    port.open_handle(pair.fd[0]);
    drain_announcement(pair.fd[1]);
    const std::string screen = coloured_screen();
    constexpr int kPerByteRounds = 20;
    double telnet_total = 0, raw_total = 0, per_byte_total = 0, per_byte_raw_total = 0;
    int rounds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (const char ch : screen) port.send_char(static_cast<std::uint8_t>(ch));
        port.char_available();  // the key wait that follows every screen
        if (!receive(pair.fd[1], screen.size())) state.SkipWithError("caller got too little");
        const double telnet = seconds_since(t0);

        t0 = Clock::now();
        std::size_t done = 0;
        while (done < screen.size()) {
            const ssize_t n =
                ::send(pair.fd[0], screen.data() + done, screen.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (!receive(pair.fd[1], screen.size())) state.SkipWithError("caller got too little");
        const double raw = seconds_since(t0);

        // What a driver without a writer thread would do: one send per byte.
        if (rounds++ < kPerByteRounds) {
            t0 = Clock::now();
            for (const char ch : screen) ::send(pair.fd[0], &ch, 1, MSG_NOSIGNAL);
            if (!receive(pair.fd[1], screen.size())) state.SkipWithError("caller got too little");
            per_byte_total += seconds_since(t0);
            per_byte_raw_total += raw;
        }

        state.SetIterationTime(telnet);
        telnet_total += telnet;
        raw_total += raw;
    }
    state.counters["screen_bytes"] = static_cast<double>(screen.size());
    state.counters["raw_us"] = raw_total / static_cast<double>(state.iterations()) * 1e6;
    state.counters["ratio"] = raw_total > 0 ? telnet_total / raw_total : 0;
    state.counters["per_byte_send_ratio"] =
        per_byte_raw_total > 0 ? per_byte_total / per_byte_raw_total : 0;
    port.release();
}
BENCHMARK(BM_FullScreenTelnetVsRawSocket)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

// A caller's key travels to the door and its echo back: the game thread
// waits as the door's key wait does (wait_input in short slices).
void BM_KeyToEchoLatency(benchmark::State& state) {
    LoopbackPair pair;
    TelnetPort port;
    port.open_handle(pair.fd[0]);
    drain_announcement(pair.fd[1]);
    std::atomic<bool> done{false};
    std::thread game([&] {
        while (!done) {
            if (port.wait_input(30)) port.send_char(port.read_char());
        }
    });
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const char key = 'k';
        ::send(pair.fd[1], &key, 1, MSG_NOSIGNAL);
        if (!receive(pair.fd[1], 1)) state.SkipWithError("no echo");
        state.SetIterationTime(seconds_since(t0));
    }
    done = true;
    game.join();
    port.release();
}
BENCHMARK(BM_KeyToEchoLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

double process_cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// An idle remote session: the driver's threads and a key wait looping on
// wait_input(30), for two seconds. "cpu_fraction" is processor time over
// wall time (0.01 is one per cent of one processor).
template <typename Setup>
void idle_session(benchmark::State& state, Setup setup) {
    for (auto _ : state) {
        auto holder = setup();
        CallerPort& port = *holder.port;
        const double cpu0 = process_cpu_seconds();
        const auto t0 = Clock::now();
        while (Clock::now() - t0 < std::chrono::seconds(2)) {
            if (port.wait_input(30)) port.read_char();
            port.carrier();
        }
        const double wall = seconds_since(t0);
        state.SetIterationTime(wall);
        state.counters["cpu_fraction"] = (process_cpu_seconds() - cpu0) / wall;
    }
}

struct TelnetIdle {
    std::unique_ptr<LoopbackPair> pair = std::make_unique<LoopbackPair>();
    std::unique_ptr<TelnetPort> port = std::make_unique<TelnetPort>();
    TelnetIdle() {
        port->open_handle(pair->fd[0]);
        drain_announcement(pair->fd[1]);
    }
};

struct PtyIdle {
    int master = -1, slave = -1;
    std::unique_ptr<SerialPort> port = std::make_unique<SerialPort>();
    PtyIdle() {
        ::openpty(&master, &slave, nullptr, nullptr, nullptr);
        port->open_handle(slave);
    }
    PtyIdle(PtyIdle&& o) noexcept : master(o.master), slave(o.slave), port(std::move(o.port)) {
        o.master = o.slave = -1;
    }
    ~PtyIdle() {
        port.reset();
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
};

void BM_IdleTelnetSessionCpu(benchmark::State& state) {
    idle_session(state, [] { return TelnetIdle(); });
}
BENCHMARK(BM_IdleTelnetSessionCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleSerialSessionCpu(benchmark::State& state) {
    idle_session(state, [] { return PtyIdle(); });
}
BENCHMARK(BM_IdleSerialSessionCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
