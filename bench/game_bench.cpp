// What the game core costs a caller: start-up up to the first screen after
// the intro with a full player file, and the save-and-rank at the end of a
// day with 100 players in reverse order.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "comm/memory_port.h"
#include "data/player_file.h"
#include "door/ansi.h"
#include "door/operator_side.h"
#include "door/session.h"
#include "game/entry.h"
#include "game/new_day.h"
#include "game/play.h"
#include "game/prompts.h"
#include "game/ranking.h"
#include "game/state.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/scripted_backend.h"
#include "support/fake_clock.h"
#include "text/game_files.h"

namespace fs = std::filesystem;

namespace {

// A remote session in a private game directory, for the life of a benchmark.
class GameBench {
  public:
    // Order matters here: the working directory changes before the first write(), because the data
    // files are named relative to it, and the shared session is reset before its pointers are set
    // to this object's members. Those pointers also mean a GameBench must stay where it was built.
    GameBench()
        : dir_(fs::temp_directory_path() /
               ("zep-bench-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
        session = DoorSession{};
        ansi_reset();
        session.console = &console_;
        session.backend = &backend_;
        session.clock = &clock_;
        session.profile = &profile_;
        door_install_hooks();
        session.local_mode = false;
        session.channel = CallerChannel::telnet;
        // Apart from letter case this is the name write_reversed_players() puts in record 100, so
        // the caller is the player in the last slot.
        session.real_name = "Player 100";
        session.port = std::make_unique<MemoryPort>();
        write(game_file::first_screen,
              "@INTRO\r\n|CL|15Zepboard\r\n@LISTSYSOPSHDR\r\n|CLSysops\r\n");
        write(game_file::cpu_types, "1\r\n8088\r\n1\r\n100\r\n");
        write(game_file::software, "1\r\nRBBS\r\n1\r\n50\r\n");
        write(game_file::messages, std::string(31 * UserMessage::kSize, '\0'));
        read_today();
    }
    // The session goes first because it points at console_, backend_ and clock_, which are
    // destroyed after this body. The old directory is restored before the private one is removed,
    // and the error_code overload keeps a failed removal from throwing out of a destructor.
    ~GameBench() {
        session.port.reset();
        session = DoorSession{};
        fs::current_path(old_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Truncating lets a benchmark rewrite the same file each round, and the temporary stream
    // closes at the end of the statement, so the bytes are written out before the next call reads
    // them.
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
    }
    // 100 players; player i has i subscribers, so slot 1 holds the fewest.
    void write_reversed_players() {
        // Room for 101 records, since slots count from 1: record 0 stays zero, player 1 starts at
        // kSize and player 100 ends at 101 * kSize.
        std::string bytes(PlayerRecord::kSize * 101, '\0');
        for (int i = 1; i <= 100; ++i) {
            PlayerRecord r;
            r.real_name.set("PLAYER " + std::to_string(i));
            r.game_name.set("Player " + std::to_string(i));
            r.subscribers = i;
            r.last_day_played = today_day_of_week;
            PlayerImage image{};
            encode(r, image);
            bytes.replace(static_cast<std::size_t>(i) * PlayerRecord::kSize, PlayerRecord::kSize,
                          reinterpret_cast<const char*>(image.data()), image.size());
        }
        write(game_file::players, bytes);
    }
    // The cast relies on the constructor having installed a MemoryPort. Taking the sent bytes and
    // dropping them stops output piling up across rounds.
    void clear_output() { static_cast<MemoryPort&>(*session.port).take_sent(); }

  private:
    fs::path dir_, old_;
    TextConsole console_;
    ScriptedBackend backend_{false};
    FakeClock clock_{LocalTime{2026, 12, 23, 3, 12, 0, 0, 0}};
    BuildProfile profile_;
};

void BM_StartUpWithAFullPlayerFile(benchmark::State& state) {
    GameBench bench;
    bench.write_reversed_players();
    for (auto _ : state) {
        show_screen(1, "INTRO");
        load_game_data();
        open_player_file();
        enter_game();  // the caller stands in the last slot
        benchmark::DoNotOptimize(player_slot);
        bench.clear_output();
    }
}
BENCHMARK(BM_StartUpWithAFullPlayerFile)->Unit(benchmark::kMicrosecond);

void BM_SaveAndRankOf100InReverseOrder(benchmark::State& state) {
    GameBench bench;
    for (auto _ : state) {
        // Each round needs the reversed file again, since ranking may reorder it; rebuilding and
        // loading it stay outside the measured time.
        state.PauseTiming();
        bench.write_reversed_players();
        open_player_file();
        load_player(100, caller_key());
        state.ResumeTiming();
        save_and_rank();
        benchmark::DoNotOptimize(player_slot);
        state.PauseTiming();
        bench.clear_output();
        // The timer must be running again when the round ends, because the next one begins by
        // pausing it.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveAndRankOf100InReverseOrder)->Unit(benchmark::kMillisecond);

}  // namespace
