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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/file_journal.h"
#include "data/records.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/scores_file.h"
#include "support/screen_script.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 30000;  // a dozen programs at once share the machine
// The names the kill library watches: a data file and its journal.
std::string with_journal(const char* name) {
    return std::string(name) + "," + journal_path_for(name);
}
// More writes than one run makes: a count past it means a run that loops.
constexpr int kMostEvents = 80;

const char* const kNames[] = {"PLAYER A", "PLAYER B", "PLAYER C", "PLAYER D", "PLAYER E",
                              "PLAYER F", "PLAYER G", "PLAYER H", "PLAYER I", "PLAYER J"};

// Ten players saved today, in rising order of subscribers: the first one's
// save and ranking after Q move every one of them.
std::vector<PlayerRecord> ten_players() {
    std::vector<PlayerRecord> out;
    for (int i = 0; i < 10; ++i) {
        PlayerRecord r =
            board_played_today(kNames[i], "Alias " + std::string(1, static_cast<char>('A' + i)),
                               "Board " + std::to_string(i + 1), 50, 10 * (i + 1));
        r.ram = 1;
        r.hard_drive = 10;
        r.max_nodes = 1;
        r.max_ram = 1;
        r.mail_waiting = 0;
        r.work_left = 5;
        r.reserved2 = {static_cast<std::uint8_t>(i), 7, 7, 7};
        out.push_back(r);
    }
    return out;
}

// The staged game with the ten players.
// The sweeps run several programs at once from several threads. A program
// copied while another thread forks would stay open for writing in that
// child for a moment, and starting it then fails ("text file busy"): copies
// and starts take turns.
std::mutex copy_or_start;

bool start_child(ChildProcess& child, const ChildOptions& options, std::string* error = nullptr) {
    std::lock_guard<std::mutex> turn(copy_or_start);
    return child.start(options, error);
}

void lay_out_game(TempDir& dir) {
    std::lock_guard<std::mutex> turn(copy_or_start);
    copy_staged_game(dir.path(), {{"ZEP-BBS", "zep-config"}});
    dir.write(game_file::players, scores_file_with(ten_players()));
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
// `gone`, when given, may also be missing altogether (a burnout that was made).
::testing::AssertionResult every_player_once(const std::string& scores, const std::string& caller,
                                             const std::string& gone = "") {
    if (scores.size() != 101u * PlayerRecord::kSize)
        return ::testing::AssertionFailure()
               << game_file::players << " is " << scores.size() << " bytes";
    std::vector<std::string> names = names_in(scores);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> all(std::begin(kNames), std::end(kNames));
    std::vector<std::string> without = all;
    without.erase(std::remove(without.begin(), without.end(), gone), without.end());
    if (sorted != all && (gone.empty() || sorted != without)) {
        auto f = ::testing::AssertionFailure() << "the players are:";
        for (const auto& n : names) f << " [" << n << "]";
        return f;
    }
    std::map<std::string, PlayerRecord> laid_out;
    for (const PlayerRecord& r : ten_players()) laid_out[r.real_name.str()] = r;
    for (int slot = 1; slot <= static_cast<int>(names.size()); ++slot) {
        PlayerRecord r = player_in_slot(scores, slot);
        if (r.real_name.str() != caller && !(r == laid_out[r.real_name.str()]))
            return ::testing::AssertionFailure() << r.real_name.str() << " changed";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ranked(const std::string& scores) {
    const int used = static_cast<int>(names_in(scores).size());
    for (int slot = 1; slot < used; ++slot) {
        if (player_in_slot(scores, slot).subscribers < player_in_slot(scores, slot + 1).subscribers)
            return ::testing::AssertionFailure()
                   << "slot " << slot << " is below slot " << slot + 1;
    }
    return ::testing::AssertionSuccess();
}

// How a run meets the library: not at all, counting the writes into a
// file, or killed at write `at`.
struct Kill {
    int at = -1;  // -1: no library; 0: count only
    std::string count_file;
    std::string watched = with_journal(game_file::players);
    bool tear = true;   // false: killed before the write instead
    bool fail = false;  // the event fails (a full or failing disk) instead of a kill
    // Not killed: the power-cut library writes, into this folder, the files
    // as a power cut at each sync point would leave them.
    std::string cut_out = "";
};

ChildOptions program(const TempDir& dir, std::vector<std::string> argv, const Kill& kill) {
    ChildOptions o;
    o.argv = std::move(argv);
    o.working_dir = dir.path();
    o.env = {{"TERM", "xterm"}};
    if (!kill.cut_out.empty()) {
        o.env["LD_PRELOAD"] = ZEP_POWER_CUT_LIBRARY;
        o.env["ZEP_CUT_DIR"] = fs::canonical(dir.path()).string();
        o.env["ZEP_CUT_OUT"] = kill.cut_out;
        o.env["ZEP_CUT_SKIP"] = "ZEP-BBS,zep-config";
    }
    if (kill.at >= 0) {
        o.env["LD_PRELOAD"] = ZEP_KILL_LIBRARY;
        o.env["ZEP_KILL_FILES"] = kill.watched;
        o.env["ZEP_KILL_TEAR"] = kill.tear ? "1" : "0";
        o.env["ZEP_KILL_FAIL"] = kill.fail ? "1" : "0";
        o.env["ZEP_KILL_AT"] = std::to_string(kill.at);
        if (!kill.count_file.empty()) o.env["ZEP_KILL_COUNT"] = kill.count_file;
    }
    if (kill.at >= 0 || !kill.cut_out.empty()) {
        // A sanitizer build wants its runtime first; the library is plain C.
        const char* asan = std::getenv("ASAN_OPTIONS");
        o.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") +
                                (asan != nullptr ? ":" : "") + "verify_asan_link_order=0";
    }
    return o;
}

// Runs job(1) .. job(n) a dozen at a time and returns what each one
// reported; an empty report is a pass. The programs spend most of their
// time in the game's own pauses, not on a processor: on two cores a dozen
// at once take about two thirds of the time six do, with the processors
// still not full.
constexpr int kWorkers = 12;

std::vector<std::string> run_all(int n, const std::function<std::string(int)>& job) {
    std::vector<std::string> reports(static_cast<std::size_t>(n) + 1);
    std::atomic<int> next{1};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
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
    return r ? std::string() : what + ": " + r.message() + "; ";
}

std::string exit_text(const std::optional<ChildExit>& e) {
    if (!e) return "still running";
    return e->exited ? "exit " + std::to_string(e->code) : "signal " + std::to_string(e->signal);
}

using Script = ScreenScript;

// Plays the script, then waits for the program to end. Each text must be
// drawn after the keys before it: a prompt still on the screen from before
// would send keys ahead into the news, which reads and drops the keys
// typed while it scrolls.
std::optional<ChildExit> run_script(ChildProcess& child, const Script& script) {
    play_screen_script(child, script, kWaitMs, ScriptWait::drawn_anew);
    return child.wait_exit(kWaitMs);
}

// The caller plays to the main menu and quits: the save and the ranking,
// then the sysop list and the farewell pauses. A caller who has no board
// sets one up first.
std::optional<ChildExit> play_and_quit(const TempDir& dir, const std::string& name,
                                       const Kill& kill, bool new_player = false,
                                       const Script& at_menu = {}) {
    ChildProcess child;
    if (!start_child(child, program(dir, {dir.file("ZEP-BBS"), "-L"}, kill))) return std::nullopt;
    Script script = {{"Enter your name:", name + "\r"}, {"Press Any Key", " "}};
    if (new_player) {
        script.insert(script.end(), {{"set up a Zep-BBS?", "y"},
                                     {"Name of your BBS:", "Harbour Lights\r"},
                                     {"Your alias:", "Amazing Grace\r"},
                                     {"Press Any Key", " "},
                                     {"esterday's News:", "c"},
                                     {"Welcome to the game!", "n"}});
    } else {
        script.push_back({"esterday's News:", "c"});
    }
    script.insert(script.end(), at_menu.begin(), at_menu.end());
    script.push_back({"Enter your choice:", "q"});
    // The pauses, not the ranking's "Press Any Key To Abort!": a key there
    // before the ranking looks would stop it after one step.
    for (int i = 0; i < 4; ++i) script.push_back({"Press Any Key -", " "});
    return run_script(child, script);
}

// A journal left by a killed save in one game, copied beside another
// game's scores.dat, does not match that file: the next start sets it aside
// with a line in the log and leaves every player of that game as they were.
TEST(CrashSweep, AJournalFromAnotherGameIsSetAsideNotApplied) {
    TempDir first;
    lay_out_game(first);
    // The first event is the journal's write, the second its sync, the
    // third the save's write into scores.dat, torn.
    ASSERT_EQ(exit_text(play_and_quit(first, "Player A", {3, ""})), "signal 9");
    const std::string journal = first.read(journal_path_for(game_file::players));
    ASSERT_TRUE(journal_pending(first.file(game_file::players)));

    TempDir other;
    lay_out_game(other);
    std::vector<PlayerRecord> players = ten_players();
    for (PlayerRecord& r : players) r.money += 1000;
    other.write(game_file::players, scores_file_with(players));
    other.write(journal_path_for(game_file::players), journal);
    ASSERT_EQ(exit_text(play_and_quit(other, "Player B", {})), "exit 0");
    const std::string scores = other.read(game_file::players);
    for (int slot = 1; slot <= 10; ++slot) {
        const PlayerRecord r = player_in_slot(scores, slot);
        if (r.real_name.str() == "PLAYER B") continue;
        const auto laid_out = std::find_if(players.begin(), players.end(), [&](const auto& p) {
            return p.real_name.str() == r.real_name.str();
        });
        ASSERT_NE(laid_out, players.end()) << "slot " << slot;
        EXPECT_TRUE(r == *laid_out) << r.real_name.str() << " was overwritten";
    }
    EXPECT_EQ(other.read(set_aside_journal_path_for(game_file::players)), journal);
    const std::string log = other.read(game_file::door_log);
    EXPECT_NE(log.find("scores.dat.jnl does not match scores.dat: set aside as scores.dat.jnl.bad"),
              std::string::npos)
        << log;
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
        const std::string after_crash = dir.read(game_file::players);
        std::string report;
        if (!journal_pending(dir.file(game_file::players)))
            report += failure(every_player_once(after_crash, "PLAYER A"), "with no journal");

        // The next start rolls an unfinished change back and plays on.
        const auto next = play_and_quit(dir, "Player A", {});
        if (exit_text(next) != "exit 0") return report + " the next start: " + exit_text(next);
        const std::string scores = dir.read(game_file::players);
        report += failure(every_player_once(scores, "PLAYER A"), "after the next start");
        report += failure(ranked(scores), "after the next start");
        if (journal_pending(dir.file(game_file::players))) report += " the journal stayed";
        return report;
    });
    for (int at = 1; at <= events; ++at)
        EXPECT_EQ(reports[static_cast<std::size_t>(at)], "") << "killed at write " << at;
}

// The first caller, with the fewest subscribers, gives up in a burnout: the
// record is freed and every other player moves up, in one change.
std::optional<ChildExit> burn_out_player_a(const TempDir& dir, const Kill& kill) {
    ChildProcess child;
    if (!start_child(child, program(dir, {dir.file("ZEP-BBS"), "-L"}, kill)))
        return std::optional<ChildExit>();
    const Script script = {{"Enter your name:", "Player A\r"}, {"Press Any Key", " "},
                           {"esterday's News:", "c"},          {"Enter your choice:", "b"},
                           {"hat do you want to do", "!"},     {"shut down your BBS?", "y"}};
    return run_script(child, script);
}

// A board still there is the board as it was, not one saved dying.
std::string not_half_burnt(const std::string& scores) {
    for (int slot = 1; slot <= 100; ++slot) {
        const PlayerRecord r = player_in_slot(scores, slot);
        if (r.real_name.str() == "PLAYER A" && r.subscribers != 10)
            return "PLAYER A stands with " + std::to_string(r.subscribers) + " subscribers; ";
    }
    return "";
}

TEST(CrashSweep, TheDoorKilledAtEachWriteOfABurnoutLeavesTheBoardOrNone) {
    const auto play = burn_out_player_a;
    TempDir counts;
    {
        TempDir dir;
        lay_out_game(dir);
        ASSERT_EQ(exit_text(play(dir, {0, counts.file("count")})), "exit 0");
        ASSERT_EQ(names_in(dir.read(game_file::players)).size(), 9u) << "the board is gone";
    }
    const int events = events_counted(counts);
    ASSERT_GE(events, 10);
    ASSERT_LT(events, kMostEvents);
    const auto reports = run_all(events, [&](int at) -> std::string {
        TempDir dir;
        lay_out_game(dir);
        const auto exit = play(dir, {at, ""});
        if (exit_text(exit) != "signal 9") return "the door ended by " + exit_text(exit);
        std::string report;
        if (!journal_pending(dir.file(game_file::players))) {
            report +=
                failure(every_player_once(dir.read(game_file::players), "PLAYER A", "PLAYER A"),
                        "with no journal");
            report += not_half_burnt(dir.read(game_file::players));
        }
        // Another caller next: the burnout was made whole or not at all.
        const auto next = play_and_quit(dir, "Player B", {});
        if (exit_text(next) != "exit 0") return report + " the next start: " + exit_text(next);
        const std::string scores = dir.read(game_file::players);
        report +=
            failure(every_player_once(scores, "PLAYER B", "PLAYER A"), "after the next start");
        report += not_half_burnt(scores);
        report += failure(ranked(scores), "after the next start");
        if (journal_pending(dir.file(game_file::players))) report += " the journal stayed";
        return report;
    });
    for (int at = 1; at <= events; ++at)
        EXPECT_EQ(reports[static_cast<std::size_t>(at)], "") << "killed at write " << at;
}

std::vector<EditorCase> editor_cases() {
    const auto money_is = [](std::int32_t want) {
        return [want](const std::string& scores) {
            for (int slot = 1; slot <= 100; ++slot) {
                PlayerRecord r = player_in_slot(scores, slot);
                if (r.real_name.str() == "PLAYER A") return r.money == want;
            }
            return false;
        };
    };
    return {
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
}

TEST(CrashSweep, TheEditorKilledAtEachWriteLeavesTheFileOldOrNew) {
    const std::vector<EditorCase> cases = editor_cases();
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir counts;
        {
            TempDir dir;
            lay_out_game(dir);
            ChildProcess editor;
            ASSERT_TRUE(start_child(
                editor, program(dir, {dir.file("zep-config")}, {0, counts.file("count")})));
            ASSERT_EQ(exit_text(run_script(editor, c.script)), "exit 0");
            EXPECT_TRUE(c.also_fine(dir.read(game_file::players))) << "the change was made";
        }
        const int events = events_counted(counts);
        ASSERT_GE(events, 2);
        ASSERT_LT(events, kMostEvents);

        const auto reports = run_all(events, [&](int at) -> std::string {
            TempDir dir;
            lay_out_game(dir);
            ChildProcess editor;
            std::string error;
            if (!start_child(editor, program(dir, {dir.file("zep-config")}, {at, ""}), &error))
                return "zep-config did not start: " + error;
            const auto exit = run_script(editor, c.script);
            if (exit_text(exit) != "signal 9") return "zep-config ended by " + exit_text(exit);
            const std::string after_crash = dir.read(game_file::players);
            std::string report;
            if (!journal_pending(dir.file(game_file::players)) && !c.also_fine(after_crash))
                report += failure(every_player_once(after_crash, ""), "with no journal");

            // The next start of the game: the old file or the new one, whole.
            // Only a reset (which needs no journal) can leave no player.
            const bool reset_done = names_in(after_crash).empty();
            const auto next = play_and_quit(dir, "Player A", {}, reset_done);
            if (exit_text(next) != "exit 0") return report + " the next start: " + exit_text(next);
            const std::string scores = dir.read(game_file::players);
            if (journal_pending(dir.file(game_file::players))) report += " the journal stayed";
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

// The bar before the caller speaks: nine entries of the regulars' kind, the
// oldest two long, so that the caller's entry pushing them out makes the
// file shorter (a rollback must give back every byte the cut took).
std::vector<std::string> old_bar() {
    std::vector<std::string> lines;
    for (int i = 1; i <= 9; ++i) {
        lines.push_back("|01- |03Speaker " + std::to_string(i));
        lines.push_back("|09words " + std::to_string(i) + (i <= 2 ? std::string(60, 'w') : ""));
    }
    return lines;
}

// A bar of 18 lines that is the old one moved on by whole entries: the
// caller's, then maybe a regular's.
::testing::AssertionResult whole_bar(const std::string& text) {
    std::vector<std::string> lines = split_lines(text);
    std::vector<std::string> all = old_bar();
    all.push_back("|01- |03Alias A");
    all.push_back("|09hello there|16");
    if (lines.size() == 18 && std::equal(lines.begin(), lines.end(), all.begin()))
        return ::testing::AssertionSuccess();
    if (lines.size() == 18 && std::equal(lines.begin(), lines.end(), all.begin() + 2))
        return ::testing::AssertionSuccess();
    if (lines.size() == 18 && std::equal(lines.begin(), lines.end() - 2, all.begin() + 4) &&
        lines[16].rfind("|01- |03", 0) == 0)
        return ::testing::AssertionSuccess();  // and a regular chimed in
    auto f = ::testing::AssertionFailure() << lines.size() << " lines:";
    for (const auto& l : lines) f << " [" << l << "]";
    return f;
}

// No announcement header stands without its line and the closing empty
// line after it.
::testing::AssertionResult whole_items(const std::string& text) {
    std::vector<std::string> lines = split_lines(text);
    for (std::size_t i = 11; i < lines.size(); ++i) {
        if (lines[i].find("|13says") == std::string::npos) continue;
        if (i + 2 >= lines.size() || lines[i + 1] != "alpha line" || !lines[i + 2].empty())
            return ::testing::AssertionFailure() << "a header at line " << i + 1 << " alone";
    }
    return ::testing::AssertionSuccess();
}

// One of the shared text files, the door killed at each of its writes to it
// while the caller adds to it, then started again to read it.
struct TextCase {
    const char* name;
    std::string watched;
    bool tear;
    const char* file;
    Script adds;   // from the main menu back to it
    Script looks;  // the next start: from the main menu back to it
    std::function<::testing::AssertionResult(const std::string&)> whole;
};

std::string old_bar_text() {
    std::string bar;
    for (const auto& l : old_bar()) bar += l + "\r\n";
    return bar;
}

std::vector<TextCase> text_cases() {
    return {
        {"the bar",
         with_journal(game_file::bar),
         true,
         game_file::bar,
         {{"Enter your choice:", "b"},
          {"hat do you want to do", "j"},
          {"Say Something?", "y"},
          {"on your mind", "hello there\r"},
          {"hat do you want to do", "q"}},
         {{"Enter your choice:", "b"},
          {"hat do you want to do", "j"},
          {"Say Something?", "n"},
          {"hat do you want to do", "q"}},
         whole_bar},
        // The item goes in through the paper's journal: a torn write of it
        // is rolled back.
        {"an announcement",
         with_journal(game_file::news),
         true,
         game_file::news,
         {{"Enter your choice:", "m"}, {"one line to put", "alpha line\r"}},
         {{"Enter your choice:", "v"}, {"esterday's News:", "c"}},
         whole_items},
    };
}

// Yesterday's paper: day 9, never today's day of the week, so a start rolls
// it over.
const std::string kYesterdaysPaper =
    "9\r\n|14Yesterday's paper\r\n|10Amazing Grace bought a modem!\r\n";

// The first `n` lines of a text, each with its line end.
std::string first_lines(const std::string& text, std::size_t n) {
    std::string out;
    std::vector<std::string> lines = split_lines(text);
    for (std::size_t i = 0; i < n && i < lines.size(); ++i) out += lines[i] + "\r\n";
    return out;
}

// Today's paper as a start begins it: the day number, the masthead and an
// empty line (11 lines), from one start of the game.
const std::string& todays_paper_head() {
    static const std::string head = [] {
        TempDir dir;
        lay_out_game(dir);
        play_and_quit(dir, "Player A", {}, false);
        return first_lines(dir.read(game_file::news), 11);
    }();
    return head;
}

// How much of a paper there is, for a report.
std::string paper_size(const std::string& paper) {
    return std::to_string(split_lines(paper).size()) + " lines, " + std::to_string(paper.size()) +
           " bytes";
}

// The day's paper after a start: today's, begun whole, yesterday's in
// zepnews.old, and no change pending.
std::string rolled_over(const TempDir& dir) {
    std::string report;
    const std::string paper = dir.read(game_file::news);
    if (paper.rfind(todays_paper_head(), 0) != 0)
        report += " today's paper is not whole (" + paper_size(paper) + ")";
    if (dir.read(game_file::old_news) != kYesterdaysPaper)
        report +=
            " zepnews.old is not yesterday's (" + paper_size(dir.read(game_file::old_news)) + ")";
    if (journal_pending(dir.file(game_file::news))) report += " the news journal stayed";
    return report;
}

// A new day's paper is written through the paper's journal, after
// yesterday's went whole to zepnews.old. A door killed at any write of
// that (each write torn first) leaves yesterday's paper or today's, whole,
// and the next start gives today's with yesterday's in zepnews.old.
TEST(CrashSweep, ADoorKilledStartingTheDaysPaperLeavesYesterdaysOrTodays) {
    const std::string watched = with_journal(game_file::news) + "," + game_file::old_news;
    const auto lay_out = [](TempDir& dir) {
        lay_out_game(dir);
        dir.write(game_file::news, kYesterdaysPaper);
    };
    TempDir counts;
    {
        TempDir dir;
        lay_out(dir);
        ASSERT_EQ(
            exit_text(play_and_quit(dir, "Player A", {0, counts.file("count"), watched}, false)),
            "exit 0");
        ASSERT_EQ(rolled_over(dir), "");
    }
    const int events = events_counted(counts);
    ASSERT_GE(events, 4);  // zepnews.old renamed in, the journal, the paper, its sync
    ASSERT_LT(events, kMostEvents);
    const auto reports = run_all(events, [&](int at) -> std::string {
        TempDir dir;
        lay_out(dir);
        const auto killed = play_and_quit(dir, "Player A", {at, "", watched, true}, false);
        if (exit_text(killed) != "signal 9") return "the door ended by " + exit_text(killed);
        std::string report;
        const std::string paper = dir.read(game_file::news);
        if (!journal_pending(dir.file(game_file::news)) && paper != kYesterdaysPaper &&
            paper.rfind(todays_paper_head(), 0) != 0)
            report += " with no journal the paper is torn (" + paper_size(paper) + ")";
        const auto next = play_and_quit(dir, "Player A", {}, false);
        if (exit_text(next) != "exit 0") return report + " the next start: " + exit_text(next);
        return report + rolled_over(dir);
    });
    for (int n = 1; n <= events; ++n)
        EXPECT_EQ(reports[static_cast<std::size_t>(n)], "") << "killed at event " << n;
}

// An empty paper (one an earlier version emptied before writing the new
// one) belongs to no day: the next start begins today's and keeps
// yesterday's in zepnews.old, not the empty one.
TEST(CrashSweep, AnEmptyPaperLeavesYesterdaysInZepnewsOld) {
    TempDir dir;
    lay_out_game(dir);
    dir.write(game_file::news, "");
    dir.write(game_file::old_news, kYesterdaysPaper);
    ASSERT_EQ(exit_text(play_and_quit(dir, "Player A", {}, false)), "exit 0");
    EXPECT_EQ(rolled_over(dir), "");
}

TEST(CrashSweep, TheDoorKilledAtEachWriteOfTheBarOrTheNewsLeavesThemWhole) {
    const std::string bar = old_bar_text();
    const std::vector<TextCase> cases = text_cases();
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lay_out = [&](TempDir& dir) {
            lay_out_game(dir);
            dir.write(game_file::bar, bar);
        };
        TempDir counts;
        {
            TempDir dir;
            lay_out(dir);
            const auto exit = play_and_quit(
                dir, "Player A", {0, counts.file("count"), c.watched, c.tear}, false, c.adds);
            ASSERT_EQ(exit_text(exit), "exit 0");
        }
        const int events = events_counted(counts);
        ASSERT_GE(events, 1);
        ASSERT_LT(events, kMostEvents);
        // Killed at each event, then (the disk failing instead) each one
        // failing in turn, which the door rolls back itself.
        const auto reports = run_all(2 * events, [&](int n) -> std::string {
            const bool fail = n > events;
            const int at = fail ? n - events : n;
            TempDir dir;
            lay_out(dir);
            Kill kill{at, "", c.watched, c.tear};
            kill.fail = fail;
            const auto exit = play_and_quit(dir, "Player A", kill, false, c.adds);
            // A regular who did not chime in this time leaves fewer writes.
            const std::string ended = exit_text(exit);
            if (ended != (fail ? "exit 3" : "signal 9") && ended != "exit 0")
                return "the door ended by " + ended;
            std::string report;
            const bool journal = journal_pending(dir.file(c.file));
            if (!journal) report += failure(c.whole(dir.read(c.file)), "with no journal");
            const auto next = play_and_quit(dir, "Player A", {}, false, c.looks);
            if (exit_text(next) != "exit 0") return report + " the next start: " + exit_text(next);
            report += failure(c.whole(dir.read(c.file)), "after the next start");
            if (journal_pending(dir.file(c.file))) report += " the journal stayed";
            return report;
        });
        for (int n = 1; n <= 2 * events; ++n)
            EXPECT_EQ(reports[static_cast<std::size_t>(n)], "")
                << (n > events ? "failed at event " : "killed at event ")
                << (n > events ? n - events : n);
    }
}

// A power cut, not only a kill: each scenario runs once under the power-cut
// library (tests/crash/power_cut.c), which writes, at every sync point of
// the run and at its end, the game folder as a power cut there could leave
// it (only synced bytes and synced names; unsynced writes lost, torn or
// whole; names created or removed since the folder's last sync there or
// not). Each of those folders is then started again: every file must come
// back whole, old or new.

std::uint64_t fnv(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The programs and, copied over them, the files of one power cut.
void lay_out_cut(TempDir& dir, const std::string& cut) {
    {
        std::lock_guard<std::mutex> turn(copy_or_start);
        copy_staged_game(dir.path(), {{"ZEP-BBS", "zep-config"}});
    }
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name != "ZEP-BBS" && name != "zep-config") fs::remove_all(e.path());
    }
    fs::copy(cut, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The score bulletins are replaced through a temporary file and a rename:
// after any cut each one is a whole version (one that was on the disk
// whole at some moment: at the start or synced) or none.
std::string bulletins_whole(const TempDir& dir, const std::string& whole) {
    std::string report;
    for (const char* name : {game_file::bulletin_ansi, game_file::bulletin_ascii,
                             game_file::bulletin_json, game_file::bulletin_html}) {
        if (!fs::exists(dir.file(name))) continue;
        char sum[17];
        std::snprintf(sum, sizeof sum, "%016llx",
                      static_cast<unsigned long long>(fnv(dir.read(name))));
        if (whole.find(sum) == std::string::npos) report += std::string(name) + " is torn; ";
    }
    return report;
}

struct CutCase {
    const char* name;
    std::function<void(TempDir&)> lay_out;
    std::function<std::optional<ChildExit>(const TempDir&, const Kill&)> run;
    // Starts the game again on the files a cut left and reports.
    std::function<std::string(TempDir&)> next_start;
    // Looks at the files a cut left, before the start, knowing every
    // content that was ever whole on the disk.
    std::function<std::string(const TempDir&, const std::string& whole)> after_cut = nullptr;
};

void sweep_power_cuts(const CutCase& c) {
    SCOPED_TRACE(c.name);
    TempDir live, out;
    c.lay_out(live);
    Kill cut;
    cut.cut_out = out.path();
    ASSERT_EQ(exit_text(c.run(live, cut)), "exit 0");
    std::vector<std::string> cuts;
    for (const auto& e : fs::directory_iterator(out.path()))
        if (e.is_directory()) cuts.push_back(e.path().filename().string());
    std::sort(cuts.begin(), cuts.end());
    ASSERT_GE(cuts.size(), 3u) << "the run synced nothing";
    const std::string whole = out.read("whole");
    const auto reports = run_all(static_cast<int>(cuts.size()), [&](int n) -> std::string {
        TempDir dir;
        lay_out_cut(dir, out.file(cuts[static_cast<std::size_t>(n - 1)]));
        std::string report = bulletins_whole(dir, whole);
        if (c.after_cut) report += c.after_cut(dir, whole);
        return report + c.next_start(dir);
    });
    for (std::size_t i = 0; i < cuts.size(); ++i)
        EXPECT_EQ(reports[i + 1], "") << "a power cut at " << cuts[i];
}

// After the cut the caller plays again; every player stands once, ranked,
// and no change is pending.
std::string plays_on(TempDir& dir, const std::string& caller, const std::string& gone = "",
                     bool new_player = false) {
    const std::string name = caller == "PLAYER A" ? "Player A" : "Player B";
    const auto next = play_and_quit(dir, name, {}, new_player);
    if (exit_text(next) != "exit 0") return "the next start: " + exit_text(next);
    const std::string scores = dir.read(game_file::players);
    std::string report;
    if (new_player) {
        if (names_in(scores) != std::vector<std::string>{"PLAYER A"})
            report += " after a reset only the new board stands";
    } else {
        report += failure(every_player_once(scores, caller, gone), "after the next start");
    }
    report += failure(ranked(scores), "after the next start");
    if (journal_pending(dir.file(game_file::players))) report += " the journal stayed";
    return report;
}

TEST(PowerCutSweep, TheDoorsSaveRankingAndBulletinsComeBackWhole) {
    sweep_power_cuts(
        {"ten players ranked", lay_out_game,
         [](const TempDir& dir, const Kill& cut) { return play_and_quit(dir, "Player A", cut); },
         [](TempDir& dir) { return plays_on(dir, "PLAYER A"); }});
    sweep_power_cuts({"a burnout", lay_out_game, burn_out_player_a, [](TempDir& dir) {
                          return not_half_burnt(dir.read(game_file::players)) +
                                 plays_on(dir, "PLAYER B", "PLAYER A");
                      }});
}

TEST(PowerCutSweep, TheEditorsChangesComeBackWhole) {
    for (const EditorCase& c : editor_cases()) {
        sweep_power_cuts({c.name, lay_out_game,
                          [&](const TempDir& dir, const Kill& cut) {
                              ChildProcess editor;
                              if (!start_child(editor, program(dir, {dir.file("zep-config")}, cut)))
                                  return std::optional<ChildExit>();
                              return run_script(editor, c.script);
                          },
                          [](TempDir& dir) {
                              const bool reset_done =
                                  names_in(dir.read(game_file::players)).empty();
                              return plays_on(dir, "PLAYER A", "", reset_done);
                          }});
    }
}

TEST(PowerCutSweep, TheBarAndTheNewsComeBackWhole) {
    const std::string bar = old_bar_text();
    for (const TextCase& c : text_cases()) {
        sweep_power_cuts({c.name,
                          [&](TempDir& dir) {
                              lay_out_game(dir);
                              dir.write(game_file::bar, bar);
                          },
                          [&](const TempDir& dir, const Kill& cut) {
                              return play_and_quit(dir, "Player A", cut, false, c.adds);
                          },
                          [&](TempDir& dir) -> std::string {
                              const auto next = play_and_quit(dir, "Player A", {}, false, c.looks);
                              if (exit_text(next) != "exit 0")
                                  return "the next start: " + exit_text(next);
                              std::string report =
                                  failure(c.whole(dir.read(c.file)), "after the next start");
                              if (journal_pending(dir.file(c.file)))
                                  report += " the journal stayed";
                              return report + failure(every_player_once(
                                                          dir.read(game_file::players), "PLAYER A"),
                                                      "after the next start");
                          }});
    }
}

// A new day's paper under a power cut: at every sync point the paper is
// yesterday's or today's, whole, or a journal waits that the next start
// settles; zepnews.old is none or a whole version; and the next start
// gives today's paper with yesterday's in zepnews.old.
TEST(PowerCutSweep, TheDaysNewPaperComesBackWhole) {
    sweep_power_cuts({"a new day's paper",
                      [](TempDir& dir) {
                          lay_out_game(dir);
                          dir.write(game_file::news, kYesterdaysPaper);
                      },
                      [](const TempDir& dir, const Kill& cut) {
                          return play_and_quit(dir, "Player A", cut, false);
                      },
                      [](TempDir& dir) -> std::string {
                          const auto next = play_and_quit(dir, "Player A", {}, false);
                          if (exit_text(next) != "exit 0")
                              return "the next start: " + exit_text(next);
                          return rolled_over(dir);
                      },
                      [](const TempDir& dir, const std::string& whole) {
                          std::string report;
                          for (const char* name : {game_file::news, game_file::old_news}) {
                              if (!fs::exists(dir.file(name))) continue;
                              if (name == game_file::news && journal_pending(dir.file(name)))
                                  continue;
                              char sum[17];
                              std::snprintf(sum, sizeof sum, "%016llx",
                                            static_cast<unsigned long long>(fnv(dir.read(name))));
                              if (whole.find(sum) == std::string::npos)
                                  report += std::string(name) + " is torn (" +
                                            paper_size(dir.read(name)) + "); ";
                          }
                          return report;
                      }});
}

// zep-config with `args` on pipes, `input` on its standard input; what it
// wrote goes to `*out`.
std::optional<ChildExit> zep_config_piped(const TempDir& dir, const std::vector<std::string>& args,
                                          const Kill& kill, const std::string& input = "",
                                          std::string* out = nullptr) {
    ChildOptions o = program(dir, {dir.file("zep-config")}, kill);
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.streams = ChildOptions::Streams::pipes;
    ChildProcess child;
    if (!start_child(child, o)) return std::nullopt;
    if (!input.empty()) child.send(input);
    child.close_input();
    auto exit = child.wait_exit(kWaitMs);
    if (out) *out = child.output() + child.error_output();
    return exit;
}

constexpr const char* kLeagueKey = "a key for the power-cut league";

// A league board in `dir`: its outbound and inbound inside the game folder.
std::string join_league(const TempDir& dir, const std::string& board, const std::string& address) {
    fs::create_directories(dir.file("out"));
    fs::create_directories(dir.file("in"));
    std::string out;
    const auto made =
        zep_config_piped(dir, {"league", "new", "P", board, address, "21:1/100", "out", "in"}, {},
                         std::string(kLeagueKey) + "\n", &out);
    return exit_text(made) == "exit 0" ? "" : "league new: " + exit_text(made) + " " + out;
}

// What a member (21:1/200) sends the hub: its signed standings.
std::string member_standings() {
    TempDir member;
    lay_out_game(member);
    if (!join_league(member, "M", "21:1/200").empty()) return "";
    if (exit_text(zep_config_piped(member, {"league", "run"}, {})) != "exit 0") return "";
    for (const auto& e : fs::recursive_directory_iterator(member.file("league/out")))
        if (e.path().extension() == ".zls")
            return member.read(fs::relative(e.path(), member.path()));
    return "";
}

// Every file the league keeps is whole after a cut.
std::string league_whole(const TempDir& dir, const std::string& whole) {
    std::string report;
    if (!fs::exists(dir.file("league"))) return report;
    for (const auto& e : fs::recursive_directory_iterator(dir.file("league"))) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name == "lock" || name[0] == '.') continue;
        char sum[17];
        std::snprintf(
            sum, sizeof sum, "%016llx",
            static_cast<unsigned long long>(fnv(dir.read(fs::relative(e.path(), dir.path())))));
        if (whole.find(sum) == std::string::npos)
            report += fs::relative(e.path(), dir.path()).string() + " is torn; ";
    }
    return report;
}

// The standings are queued: the flow file `flow` names the payload, which
// is there.
std::string queued(const TempDir& dir, const std::string& flow, const std::string& payload) {
    std::string report;
    const std::vector<std::string> lines = split_lines(dir.read(flow));
    if (std::none_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return std::string_view(l).ends_with("/" + fs::path(payload).filename().string());
        }))
        report += "the standings are not in " + flow + "; ";
    if (!fs::exists(dir.file(payload))) report += payload + " is missing; ";
    return report;
}

// The league's next run after a cut, which must end well. A busy flag whose
// text (who holds it) the cut lost says nobody the next run can see is gone:
// it waits for the flag's age bound, as docs/league.md says. Past that bound
// it goes.
std::string next_league_run(TempDir& dir, const std::string& flag, std::string& out) {
    const bool flag_blank = fs::exists(dir.file(flag)) && fs::file_size(dir.file(flag)) == 0;
    auto next = zep_config_piped(dir, {"league", "run"}, {}, "", &out);
    if (flag_blank && exit_text(next) == "exit 3" &&
        out.find("the mailer is busy") != std::string::npos) {
        fs::remove(dir.file(flag));
        next = zep_config_piped(dir, {"league", "run"}, {}, "", &out);
    }
    return exit_text(next) == "exit 0" ? "" : "the next run: " + exit_text(next) + " " + out;
}

// The hub of a league takes a member's standings from its inbound, merges
// them with its own, and queues the merged standings for the member.
TEST(PowerCutSweep, TheLeaguesCollectAndSendComeBackWhole) {
    const std::string standings = member_standings();
    ASSERT_FALSE(standings.empty()) << "the member queued no standings";
    sweep_power_cuts({"a league send and collect",
                      [&](TempDir& dir) {
                          lay_out_game(dir);
                          ASSERT_EQ(join_league(dir, "H", "21:1/100"), "");
                          ASSERT_EQ(exit_text(zep_config_piped(
                                        dir, {"league", "member", "add", "21:1/200"}, {})),
                                    "exit 0");
                          dir.write("in/000100c8.zls", standings);
                      },
                      [](const TempDir& dir, const Kill& cut) {
                          return zep_config_piped(dir, {"league", "run"}, cut);
                      },
                      [](TempDir& dir) -> std::string {
                          std::string out;
                          if (std::string failed = next_league_run(dir, "out/000100c8.bsy", out);
                              !failed.empty())
                              return failed;
                          const std::string report = queued(
                              dir, "out/000100c8.flo", "league/out/0015000100c80000/00010064.zlt");
                          return report.empty() ? report : report + "(the next run: " + out + ")";
                      },
                      league_whole});
}

// A member queues its standings for the hub: after a cut anywhere, the next
// run has them queued (the flow file's line is on the disk once the state
// says they were sent, or they are sent again).
TEST(PowerCutSweep, AMembersSendComesBackQueued) {
    sweep_power_cuts({"a member's send",
                      [](TempDir& dir) {
                          lay_out_game(dir);
                          ASSERT_EQ(join_league(dir, "M", "21:1/200"), "");
                      },
                      [](const TempDir& dir, const Kill& cut) {
                          return zep_config_piped(dir, {"league", "run"}, cut);
                      },
                      [](TempDir& dir) -> std::string {
                          std::string out;
                          if (std::string failed = next_league_run(dir, "out/00010064.bsy", out);
                              !failed.empty())
                              return failed;
                          const std::string report = queued(
                              dir, "out/00010064.flo", "league/out/0015000100640000/000100c8.zls");
                          return report.empty() ? report : report + "(the next run: " + out + ")";
                      },
                      league_whole});
}

}  // namespace
