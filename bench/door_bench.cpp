// What the door costs: an idle session waiting for a key, and a full coloured
// screen written through door_write to the caller's port.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "comm/memory_port.h"
#include "door/ansi.h"
#include "door/input.h"
#include "door/operator_side.h"
#include "door/output.h"
#include "door/session.h"
#include "door/time_allowance.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/scripted_backend.h"
#include "support/fake_clock.h"

namespace {

// A caller's connection whose bytes arrive from another thread, as a driver's
// reader thread queues them: wait_input() sleeps on a condition variable
// until a byte comes or the time is up.
class ThreadFedPort : public MemoryPort {
  public:
    void deliver(std::uint8_t ch) {
        {
            std::lock_guard<std::mutex> lock(m_);
            queue_.push_back(ch);
        }
        cv_.notify_all();
    }
    bool char_available() override {
        std::lock_guard<std::mutex> lock(m_);
        return !queue_.empty();
    }
    std::uint8_t read_char() override {
        std::lock_guard<std::mutex> lock(m_);
        if (queue_.empty()) return 0;
        const std::uint8_t c = queue_.front();
        queue_.pop_front();
        return c;
    }
    bool wait_input(int timeout_ms) override {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [this] { return !queue_.empty(); });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::uint8_t> queue_;
};

struct BenchSession {
    TextConsole console;
    ScriptedBackend backend{false};
    BuildProfile profile;

    explicit BenchSession(std::unique_ptr<CallerPort> port, Clock& clock) {
        session = DoorSession{};
        ansi_reset();
        session.console = &console;
        session.backend = &backend;
        session.clock = &clock;
        session.profile = &profile;
        door_install_hooks();
        session.local_mode = false;
        session.channel = CallerChannel::telnet;
        session.alias = "Bench";
        session.port = std::move(port);
        door_set_time_left(120);
        session.next_status_minute = minutes_since_midnight();
        console.set_window(1, 1, 80, 24);
    }
    ~BenchSession() { session = DoorSession{}; }
};

double process_cpu_seconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Ten seconds of a session waiting for its caller on the real clock; the
// caller's key then wakes it. Reports the CPU used as a fraction of one core
// and how long the key took to wake the door.
void BM_IdleKeyWait(benchmark::State& state) {
    const auto idle_for = std::chrono::milliseconds(state.range(0));
    for (auto _ : state) {
        auto owned = std::make_unique<ThreadFedPort>();
        ThreadFedPort* port = owned.get();
        BenchSession s(std::move(owned), system_clock());
        std::chrono::steady_clock::time_point sent_at;
        std::thread caller([&] {
            std::this_thread::sleep_for(idle_for);
            sent_at = std::chrono::steady_clock::now();
            port->deliver('x');
        });
        const double cpu0 = process_cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        const char key = door_get_key();
        const auto woke = std::chrono::steady_clock::now();
        const double cpu = process_cpu_seconds() - cpu0;
        caller.join();
        const double wall = std::chrono::duration<double>(woke - wall0).count();
        benchmark::DoNotOptimize(key);
        state.counters["cpu_fraction_of_one_core"] = cpu / wall;
        state.counters["cpu_ms"] = cpu * 1000;
        state.counters["wake_latency_ms"] =
            std::chrono::duration<double, std::milli>(woke - sent_at).count();
    }
}
BENCHMARK(BM_IdleKeyWait)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A full 80 x 25 screen of text with a colour change every eight characters.
std::string coloured_screen() {
    std::string text = "|CL";
    for (int row = 0; row < 25; ++row) {
        for (int block = 0; block < 10; ++block) {
            const int fg = 1 + (row + block) % 15;
            text += "|" + std::string(fg < 10 ? "0" : "") + std::to_string(fg);
            if (block % 3 == 0) text += "|1" + std::to_string(6 + block % 8);
            text += "Zepboard";
        }
        if (row < 24) text += "|CR";
    }
    return text;
}

void BM_FullColouredScreen(benchmark::State& state) {
    FakeClock clock;
    auto owned = std::make_unique<MemoryPort>();
    MemoryPort* port = owned.get();
    BenchSession s(std::move(owned), clock);
    const std::string screen = coloured_screen();
    std::size_t bytes = 0;
    for (auto _ : state) {
        door_write(screen);
        bytes = port->take_sent().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes_to_caller"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FullColouredScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
