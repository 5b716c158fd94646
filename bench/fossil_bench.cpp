// What the DOS-style profile's FOSSIL line costs: a screen sent byte by byte
// (as the door writes) through FossilPort and the emulated driver into a
// pipe that another thread drains, and the processor time of an idle
// caller's wait.
//
// Targets: a full 80 x 24 coloured screen (about 2 KB) goes out in well
// under 10 ms; an idle wait of one second uses under 5 ms of processor time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "comm/dos_services.h"
#include "comm/fossil_emulator.h"
#include "comm/fossil_port.h"
#include "platform/clock.h"

namespace {

std::string coloured_screen() {
    std::string s = "\x1b[2J";
    for (int row = 0; row < 24; ++row) {
        s += "\x1b[1;3" + std::to_string(row % 8) + "m";
        s += std::string(79, static_cast<char>(0xB0 + row % 3));
        s += "\r\n";
    }
    return s;
}

struct PipeLine {
    int to_door[2] = {-1, -1};
    int from_door[2] = {-1, -1};
    std::atomic<bool> stop{false};
    std::thread drain;

    PipeLine() {
        if (::pipe(to_door) != 0 || ::pipe(from_door) != 0) return;
        drain = std::thread([this] {
            char buf[4096];
            while (::read(from_door[0], buf, sizeof buf) > 0) {
            }
        });
    }
    ~PipeLine() {
        ::close(from_door[1]);
        if (drain.joinable()) drain.join();
        ::close(from_door[0]);
        ::close(to_door[0]);
        ::close(to_door[1]);
    }
};

void BM_FossilScreenByteByByte(benchmark::State& state) {
    PipeLine pipes;
    // The emulator owns its line; the pipe ends are closed by PipeLine.
    FossilEmulator driver(open_stream_line(pipes.to_door[0], pipes.from_door[1]), system_clock());
    FossilPort port(driver, system_clock());
    if (!port.open(1, 38400, 8, 'N', 1)) {
        state.SkipWithError("no line");
        return;
    }
    const std::string screen = coloured_screen();
    for (auto _ : state) {
        for (char c : screen) port.send_char(static_cast<std::uint8_t>(c));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * screen.size()));
    port.close();
}
BENCHMARK(BM_FossilScreenByteByByte)->Unit(benchmark::kMillisecond);

double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_FossilIdleWaitSecond(benchmark::State& state) {
    PipeLine pipes;
    FossilEmulator driver(open_stream_line(pipes.to_door[0], pipes.from_door[1]), system_clock());
    FossilPort port(driver, system_clock());
    if (!port.open(1, 38400, 8, 'N', 1)) {
        state.SkipWithError("no line");
        return;
    }
    int idle_calls = 0;
    EmulatedDos dos([&] {
        ++idle_calls;
        driver.wait_for_activity(dos_idle_wait_ms);
    });
    DosIdle idle(dos);
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpu_seconds();
        const std::uint64_t start = system_clock().monotonic_ms();
        // The key wait: look for input, then make the idle call.
        while (system_clock().monotonic_ms() - start < 1000) {
            if (port.char_available()) break;
            idle.idle();
        }
        cpu += cpu_seconds() - before;
    }
    state.counters["cpu_ms_per_s"] = 1000.0 * cpu / static_cast<double>(state.iterations());
    state.counters["idle_calls_per_s"] =
        static_cast<double>(idle_calls) / static_cast<double>(state.iterations());
    port.close();
}
BENCHMARK(BM_FossilIdleWaitSecond)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
