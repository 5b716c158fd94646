// The real ZEP-BBS and zep-config killed at each of their writes to the
// player file in turn, every write and not a sample (a library preloaded
// from tests/crash counts the writes and kills the program at the chosen
// one, tearing it half-way). After each crash the file holds every player
// exactly once, or the journal that gives them back; the next start plays
// normally and leaves every player exactly once, ranked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/records.h"
#include "support/child_process.h"
#include "support/scores_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 10000;
constexpr const char* kWatched = "scores.dat,scores.jnl";
// More writes than one run makes: a count past it means a run that loops.
constexpr int kMostEvents = 80;

const char* const kNames[] = {"PLAYER A", "PLAYER B", "PLAYER C", "PLAYER D", "PLAYER E",
                              "PLAYER F", "PLAYER G", "PLAYER H", "PLAYER I", "PLAYER J"};

// Ten players saved today, in rising order of subscribers: the first one's
// save and ranking after Q move every one of them.
std::vector<PlayerRecord> ten_players() {
    std::vector<PlayerRecord> out;
    const auto today = static_cast<std::int16_t>(local_weekday_now());
    for (int i = 0; i < 10; ++i) {
        PlayerRecord r;
        r.real_name.set(kNames[i]);
        r.game_name.set("Alias " + std::string(1, static_cast<char>('A' + i)));
        r.bbs_name.set("Board " + std::to_string(i + 1));
        r.cpu_name.set("8088");
        r.bbs_software.set("RBBS");
        r.users = 50;
        r.subscribers = 10 * (i + 1);
        r.nodes = 1;
        r.money = 100;
        r.ram = 1;
        r.hard_drive = 10;
        r.max_nodes = 1;
        r.max_ram = 1;
        r.mail_waiting = 0;
        r.work_left = 5;
        r.last_day_played = today;
        r.reserved2 = {static_cast<std::uint8_t>(i), 7, 7, 7};
        out.push_back(r);
    }
    return out;
}

// The staged game with the ten players and today's paper.
void lay_out_game(TempDir& dir) {
    for (const auto& e : fs::directory_iterator(ZEP_STAGE_DIR))
        if (e.is_regular_file()) fs::copy_file(e.path(), dir.file(e.path().filename().string()));
    dir.write("scores.dat", scores_file_with(ten_players()));
}

// Every used slot's real name, in slot order.
std::vector<std::string> names_in(const std::string& scores) {
    std::vector<std::string> out;
    for (int slot = 1; slot <= 100; ++slot) {
        PlayerRecord r = player_in_slot(scores, slot);
        if (!r.real_name.empty()) out.push_back(r.real_name.str());
    }
    return out;
}

// Each of the ten players stands in exactly one slot, and every one but the
// caller (whom the game saves again) with the very bytes laid out.
::testing::AssertionResult every_player_once(const std::string& scores,
                                             const std::string& caller) {
    if (scores.size() != 101u * PlayerRecord::kSize)
        return ::testing::AssertionFailure() << "scores.dat is " << scores.size() << " bytes";
    std::vector<std::string> names = names_in(scores);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    if (sorted != std::vector<std::string>(std::begin(kNames), std::end(kNames))) {
        auto f = ::testing::AssertionFailure() << "the players are:";
        for (const auto& n : names) f << " [" << n << "]";
        return f;
    }
    std::map<std::string, PlayerRecord> laid_out;
    for (const PlayerRecord& r : ten_players()) laid_out[r.real_name.str()] = r;
    for (int slot = 1; slot <= 10; ++slot) {
        PlayerRecord r = player_in_slot(scores, slot);
        if (r.real_name.str() != caller && !(r == laid_out[r.real_name.str()]))
            return ::testing::AssertionFailure() << r.real_name.str() << " changed";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ranked(const std::string& scores) {
    for (int slot = 1; slot < 10; ++slot) {
        if (player_in_slot(scores, slot).subscribers < player_in_slot(scores, slot + 1).subscribers)
            return ::testing::AssertionFailure() << "slot " << slot << " is below slot " << slot + 1;
    }
    return ::testing::AssertionSuccess();
}

// How a run meets the library: not at all, counting the writes into a
// file, or killed at write `at`.
struct Kill {
    int at = -1;  // -1: no library; 0: count only
    std::string count_file;
};

ChildOptions program(const TempDir& dir, std::vector<std::string> argv, const Kill& kill) {
    ChildOptions o;
    o.argv = std::move(argv);
    o.working_dir = dir.path();
    o.env = {{"TERM", "xterm"}};
    if (kill.at >= 0) {
        o.env["LD_PRELOAD"] = ZEP_KILL_LIBRARY;
        o.env["ZEP_KILL_FILES"] = kWatched;
        o.env["ZEP_KILL_AT"] = std::to_string(kill.at);
        if (!kill.count_file.empty()) o.env["ZEP_KILL_COUNT"] = kill.count_file;
        // A sanitizer build wants its runtime first; the library is plain C.
        o.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    }
    return o;
}

// Runs job(1) .. job(n) a few at a time (the programs spend most of their
// time in the game's own pauses) and returns what each one reported; an
// empty report is a pass.
std::vector<std::string> run_all(int n, const std::function<std::string(int)>& job) {
    std::vector<std::string> reports(static_cast<std::size_t>(n) + 1);
    std::atomic<int> next{1};
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w) {
        workers.emplace_back([&] {
            for (int at = next++; at <= n; at = next++) {
                try {
                    reports[static_cast<std::size_t>(at)] = job(at);
                } catch (const std::exception& e) {
                    reports[static_cast<std::size_t>(at)] = e.what();
                }
            }
        });
    }
    for (auto& w : workers) w.join();
    return reports;
}

int events_counted(const TempDir& counts) {
    const std::string text = counts.read("count");
    return text.empty() ? 0 : std::stoi(text);
}

std::string failure(const ::testing::AssertionResult& r, const std::string& what) {
    return r ? std::string() : what + ": " + r.message();
}

std::string exit_text(const std::optional<ChildExit>& e) {
    if (!e) return "still running";
    return e->exited ? "exit " + std::to_string(e->code) : "signal " + std::to_string(e->signal);
}

// Waits for each text in turn and answers it, until the program ends.
using Script = std::vector<std::pair<std::string, std::string>>;
std::optional<ChildExit> run_script(ChildProcess& child, const Script& script) {
    const auto alive = [&] { return !child.wait_exit(0).has_value(); };
    for (const auto& [text, keys] : script) {
        if (!child.wait_until([&] { return !alive() || child.screen()->contains(text); },
                              kWaitMs) ||
            !alive() || !child.send(keys))
            break;
    }
    return child.wait_exit(kWaitMs);
}

// The caller plays to the main menu and quits: the save and the ranking,
// then the sysop list and the farewell pauses. A caller who has no board
// sets one up first.
std::optional<ChildExit> play_and_quit(const TempDir& dir, const std::string& name,
                                       const Kill& kill, bool new_player = false) {
    ChildProcess child;
    if (!child.start(program(dir, {dir.file("ZEP-BBS"), "-L"}, kill))) return std::nullopt;
    Script script = {{"Enter your name:", name + "\r"}, {"Press Any Key", " "}};
    if (new_player) {
        script.insert(script.end(), {{"set up a Zep-BBS?", "y"},
                                     {"Name of your BBS:", "Harbour Lights\r"},
                                     {"Your alias:", "Amazing Grace\r"},
                                     {"Press Any Key", " "},
                                     {"esterday's News:", "c"},
                                     {"Welcome to the game!", "n"},
                                     {"Enter your choice:", "q"}});
    } else {
        script.insert(script.end(), {{"esterday's News:", "c"}, {"Enter your choice:", "q"}});
    }
    for (int i = 0; i < 4; ++i) script.push_back({"Press Any Key", " "});
    return run_script(child, script);
}

struct EditorCase {
    const char* name;
    Script script;
    // What the file may hold after the change, besides every player once.
    std::function<bool(const std::string&)> also_fine;
};

TEST(CrashSweep, TheDoorKilledAtEachWriteOfItsSaveAndRankingLosesNobody) {
    TempDir counts;
    {
        TempDir dir;
        lay_out_game(dir);
        const auto exit = play_and_quit(dir, "Player A", {0, counts.file("count")});
        ASSERT_EQ(exit_text(exit), "exit 0");
    }
    // Two saves and a ranking that moves all ten.
    const int events = events_counted(counts);
    ASSERT_GE(events, 12);
    ASSERT_LT(events, kMostEvents);

    const auto reports = run_all(events, [](int at) -> std::string {
        TempDir dir;
        lay_out_game(dir);
        const auto exit = play_and_quit(dir, "Player A", {at, ""});
        if (exit_text(exit) != "signal 9") return "the door ended by " + exit_text(exit);
        const std::string after_crash = dir.read("scores.dat");
        std::string report;
        if (!fs::exists(dir.file("scores.jnl")))
            report += failure(every_player_once(after_crash, "PLAYER A"), "with no journal");

        // The next start rolls an unfinished change back and plays on.
        const auto next = play_and_quit(dir, "Player A", {});
        if (exit_text(next) != "exit 0") return report + " the next start: " + exit_text(next);
        const std::string scores = dir.read("scores.dat");
        report += failure(every_player_once(scores, "PLAYER A"), "after the next start");
        report += failure(ranked(scores), "after the next start");
        if (fs::exists(dir.file("scores.jnl"))) report += " the journal stayed";
        return report;
    });
    for (int at = 1; at <= events; ++at)
        EXPECT_EQ(reports[static_cast<std::size_t>(at)], "") << "killed at write " << at;
}

TEST(CrashSweep, TheEditorKilledAtEachWriteLeavesTheFileOldOrNew) {
    const auto money_is = [](std::int32_t want) {
        return [want](const std::string& scores) {
            for (int slot = 1; slot <= 100; ++slot) {
                PlayerRecord r = player_in_slot(scores, slot);
                if (r.real_name.str() == "PLAYER A") return r.money == want;
            }
            return false;
        };
    };
    const EditorCase cases[] = {
        {"a player's money changed",
         {{"Press Enter", "\r"},
          {"Your Choice", "1"},
          {"PLAYER A", "d"},
          {"Money $", "987654\r"},
          {"Press Any Key", " "},
          {"$987654", "q"},
          {"Save changes?", "\r"},
          {"Press Any Key", " "},
          {"Main Menu", "q"},
          {"Press Any Key", " "}},
         money_is(987654)},
        {"the game reset",
         {{"Press Enter", "\r"},
          {"Main Menu", "5"},
          {"RESET THE GAME", "y"},
          {"Done!", " "},
          {"Main Menu", "q"},
          {"Press Any Key", " "}},
         [](const std::string& scores) { return names_in(scores).empty(); }},
    };
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir counts;
        {
            TempDir dir;
            lay_out_game(dir);
            ChildProcess editor;
            ASSERT_TRUE(editor.start(program(dir, {dir.file("zep-config")}, {0, counts.file("count")})));
            ASSERT_EQ(exit_text(run_script(editor, c.script)), "exit 0");
            EXPECT_TRUE(c.also_fine(dir.read("scores.dat"))) << "the change was made";
        }
        const int events = events_counted(counts);
        ASSERT_GE(events, 2);
        ASSERT_LT(events, kMostEvents);

        const auto reports = run_all(events, [&](int at) -> std::string {
            TempDir dir;
            lay_out_game(dir);
            ChildProcess editor;
            if (!editor.start(program(dir, {dir.file("zep-config")}, {at, ""})))
                return "zep-config did not start";
            const auto exit = run_script(editor, c.script);
            if (exit_text(exit) != "signal 9") return "zep-config ended by " + exit_text(exit);
            const std::string after_crash = dir.read("scores.dat");
            std::string report;
            if (!fs::exists(dir.file("scores.jnl")) && !c.also_fine(after_crash))
                report += failure(every_player_once(after_crash, ""), "with no journal");

            // The next start of the game: the old file or the new one, whole.
            // Only a reset (which needs no journal) can leave no player.
            const bool reset_done = names_in(after_crash).empty();
            const auto next = play_and_quit(dir, "Player A", {}, reset_done);
            if (exit_text(next) != "exit 0") return report + " the next start: " + exit_text(next);
            const std::string scores = dir.read("scores.dat");
            if (fs::exists(dir.file("scores.jnl"))) report += " the journal stayed";
            if (reset_done) {
                if (names_in(scores) != std::vector<std::string>{"PLAYER A"})
                    report += " after a reset only the new board stands";
            } else {
                report += failure(every_player_once(scores, "PLAYER A"), "after the next start");
                report += failure(ranked(scores), "after the next start");
            }
            return report;
        });
        for (int at = 1; at <= events; ++at)
            EXPECT_EQ(reports[static_cast<std::size_t>(at)], "") << "killed at write " << at;
    }
}

}  // namespace
