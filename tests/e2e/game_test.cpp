// The real ZEP-BBS played at the operator's console in a pseudo-terminal: a
// new player sets up a BBS through the forms and quits, and the player file
// then holds exactly the record the game promised. Damaged or missing game
// data ends the program with the I/O-error report and leaves the player file
// as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "data/records.h"
#include "support/child_process.h"
#include "support/scores_file.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace fs = std::filesystem;

namespace {

// Plays whole sessions of the built program, each in a fresh directory, and judges them by the
// emulated screen, the way the process ended and the bytes left in its data files. A session
// alternates strictly between waiting for a prompt and typing the keys that answer it, so a
// changed prompt stops the test at that step. GameDir supplies the files and start_local goes as
// far as the typed name; the hang-up test starts its child itself. The player file is treated as
// 101 slots of 433 bytes, with slot 0 empty and the first player in slot 1. This limit applies to
// one wait, not to a whole session.
constexpr int kWaitMs = 10000;

// A private copy of the staged game directory: the program changes to its own
// folder and keeps its data there.
class GameDir {
  public:
    GameDir() { copy_staged_game(tmp_.path()); }
    std::string program() const { return tmp_.file("ZEP-BBS"); }
    const std::string& path() const { return tmp_.path(); }
    std::string read(const std::string& name) const { return tmp_.read(name); }
    void write(const std::string& name, const std::string& bytes) const { tmp_.write(name, bytes); }
    bool has(const std::string& name) const { return fs::exists(tmp_.file(name)); }

  private:
    // Tests declare the GameDir before the ChildProcess. Locals are destroyed in reverse order, so
    // the child object goes first and the directory is still there while it does.
    TempDir tmp_;
};

// Starts the game in local mode and answers the name prompt, returning false as soon as starting,
// waiting or typing fails. The caller takes over with the name already sent, so its first wait is
// for whatever follows the prompt. A shell_prefix must end in its own separator, such as ";",
// because the exec is appended directly after it.
bool start_local(ChildProcess& child, const GameDir& dir, const std::string& name,
                 const std::string& shell_prefix = "") {
    ChildOptions o;
    if (shell_prefix.empty()) {
        o.argv = {dir.program(), "-L"};
    } else {
        // With sh -c, the argument after the script becomes $0, so the program path needs no
        // quoting inside the script text. The exec replaces the shell, so the exit status or
        // signal seen later is the game's own and limits or traps set by the prefix carry over to
        // it.
        o.argv = {"/bin/sh", "-c", shell_prefix + " exec \"$0\" -L", dir.program()};
    }
    o.working_dir = dir.path();
    if (!child.start(o)) return false;
    if (!child.wait_for_text("Enter your name:", kWaitMs)) return false;
    return child.type(name + "\r");
}

// The operator's terminal goes away in local mode, at the name prompt or at
// the main menu of a new board: the door ends as at a hang-up, whether the
// terminal was its controlling one (a hang-up signal) or not (only the input
// ends), and the board set up before is in the player file.
TEST(Game, ATerminalThatGoesAwayEndsTheDoorAsAHangUpDoes) {
    // Four sessions run, one for each pairing of place and terminal kind, and each has its own
    // directory so that a board saved in one cannot satisfy the check in another.
    for (const bool at_menu : {false, true}) {
        for (const bool controlling : {true, false}) {
            SCOPED_TRACE(std::string(at_menu ? "at the main menu, " : "at the name prompt, ") +
                         (controlling ? "controlling terminal" : "not the controlling terminal"));
            GameDir dir;
            // A missing player file reads as an empty string here and again after the run, so a
            // session that never creates the file also compares as unchanged.
            const std::string before =
                dir.has(game_file::players) ? dir.read(game_file::players) : "";
            ChildProcess child;
            ChildOptions o;
            // start_local is not used because this test needs the controlling_terminal option and,
            // in half of its sessions, a name prompt that is still unanswered.
            o.argv = {dir.program(), "-L"};
            o.working_dir = dir.path();
            o.controlling_terminal = controlling;
            ASSERT_TRUE(child.start(o));
            // Pairs of the text to wait for and the keys to send once it shows. Their order is the
            // order of the game's own screens, and the last one leaves the player at the main
            // menu.
            const std::vector<std::pair<std::string, std::string>> steps = {
                {"Enter your name:", "Grace Hopper\r"},
                {"Press Any Key", " "},
                {"Do you want to set up a Zep-BBS? Y", "y"},
                {"Name of your BBS:", "Harbour Lights\r"},
                {"Your alias:", "Amazing Grace\r"},
                {"Press Any Key", " "},
                {"esterday's News", "\r"},
                {"Welcome to the game!", "n"},
            };
            if (at_menu) {
                for (const auto& [text, keys] : steps) {
                    ASSERT_TRUE(child.wait_for_new_text(text, kWaitMs))
                        << child.screen()->screen_text();
                    ASSERT_TRUE(child.type(keys));
                }
            }
            // The terminal is taken away only once the prompt is up, so the loss meets a program
            // that has reached its input and not one still starting.
            ASSERT_TRUE(child.wait_for_new_text(at_menu ? "Enter your choice:" : "Enter your name:",
                                                kWaitMs));
            child.hang_up();
            const auto exit = child.wait_exit(kWaitMs);
            ASSERT_TRUE(exit.has_value()) << "the door went on without its terminal";
            // A hang-up signal kills a process by default, which would show here as a signal and
            // not as an exit. A normal exit shows that the program ended by its own path, the one
            // that can still save the player.
            EXPECT_TRUE(exit->exited) << "ended by signal " << exit->signal;
            const std::string after =
                dir.has(game_file::players) ? dir.read(game_file::players) : "";
            if (at_menu) {
                EXPECT_NE(after.find("Harbour Lights"), std::string::npos);
            } else {
                EXPECT_EQ(after, before) << "no player without a name";
            }
        }
    }
}

TEST(Game, ANewPlayerSetsUpABoardAndQuits) {
    GameDir dir;
    ChildProcess child;
    // Taken before the game starts, because the record stores the weekday of play and midnight may
    // pass during the session.
    int day_before = local_weekday_now();
    ASSERT_TRUE(start_local(child, dir, "Grace Hopper"));
    VtermScreen& screen = *child.screen();

    ASSERT_TRUE(child.wait_for_new_text("Press Any Key", kWaitMs)) << screen.screen_text();
    EXPECT_TRUE(screen.contains("Run the busiest board in town.")) << "the intro stands above";
    ASSERT_TRUE(child.type(" "));
    ASSERT_TRUE(child.wait_for_new_text("Do you want to set up a Zep-BBS? Y", kWaitMs))
        << screen.screen_text();
    ASSERT_TRUE(child.type("y"));

    ASSERT_TRUE(child.wait_for_new_text("Name of your BBS:", kWaitMs)) << screen.screen_text();
    // The prompt text can arrive before the cursor has been moved into the input field, so the
    // test also waits for the cursor to settle there before typing.
    ASSERT_TRUE(child.wait_until(
        [&] { return screen.cursor_row() == 8 && screen.cursor_col() == 7; }, kWaitMs))
        << "cursor at " << screen.cursor_col() << "," << screen.cursor_row();
    ASSERT_TRUE(child.type("Harbour Lights\r"));

    ASSERT_TRUE(child.wait_for_new_text("Your alias:", kWaitMs)) << screen.screen_text();
    ASSERT_TRUE(child.wait_until(
        [&] { return screen.cursor_row() == 8 && screen.cursor_col() == 7; }, kWaitMs));
    ASSERT_TRUE(child.type("Amazing Grace\r"));

    ASSERT_TRUE(child.wait_for_new_text("Press Any Key", kWaitMs)) << screen.screen_text();
    ASSERT_TRUE(child.type(" "));
    ASSERT_TRUE(child.wait_for_new_text("esterday's News", kWaitMs)) << screen.screen_text();
    EXPECT_TRUE(screen.contains("Harbour Lights came online today!")) << screen.screen_text();
    ASSERT_TRUE(child.type("\r"));

    // The welcome letter, then the main menu.
    ASSERT_TRUE(child.wait_for_new_text("Welcome to the game!", kWaitMs)) << screen.screen_text();
    ASSERT_TRUE(child.type("n"));
    ASSERT_TRUE(child.wait_for_new_text("Enter your choice:", kWaitMs)) << screen.screen_text();
    EXPECT_NE(screen.row_text(1).find("BBS Name ■ Harbour Lights"), std::string::npos)
        << screen.row_text(1);
    EXPECT_NE(screen.row_text(2).find("Sysop ■ Amazing Grace"), std::string::npos);
    EXPECT_NE(screen.row_text(8).find("Work Left■ 20"), std::string::npos) << screen.row_text(8);
    EXPECT_NE(screen.row_text(4).find("[R]ead Mail        [L]ist Sysops"), std::string::npos);
    EXPECT_NE(screen.row_text(25).find("Grace Hopper"), std::string::npos)
        << "the operator's status line";

    ASSERT_TRUE(child.type("q"));
    ASSERT_TRUE(child.wait_for_new_text("Sysops", kWaitMs)) << screen.screen_text();
    ASSERT_TRUE(child.wait_for_new_text("Amazing Grace", kWaitMs)) << screen.screen_text();
    ASSERT_TRUE(child.type(" "));
    auto exit = child.wait_exit(kWaitMs);
    ASSERT_TRUE(exit.has_value()) << screen.screen_text();
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 0);

    std::string scores = dir.read(game_file::players);
    // 43733 is 101 × 433: the empty slot 0 and one hundred player slots. Checking the size first
    // keeps a truncated file from reaching the long byte comparison.
    ASSERT_EQ(scores.size(), 43733u);
    // The record is built by hand from the two typed names and the starting values of a new board.
    // The real name is expected in capitals although it was typed as "Grace Hopper", while the
    // board name and alias keep their case.
    PlayerRecord want;
    want.real_name.set("GRACE HOPPER");
    want.bbs_name.set("Harbour Lights");
    want.cpu_name.set("8088");
    want.bbs_software.set("RBBS");
    want.users = 10;
    want.nodes = 1;
    want.money = 100;
    want.ram = 1;
    want.hard_drive = 10;
    want.modem_speed = 14400;
    want.max_nodes = 1;
    want.max_ram = 1;
    want.mail_waiting = 10;
    want.work_left = 20;
    want.game_name.set("Amazing Grace");
    PlayerImage image{};
    std::string expected(433, '\0');
    // Tries the weekday from before the session and then the one from after it, and accepts a
    // match with either. After a miss, expected is cut back to the 433 zero bytes of slot 0, so
    // that the next attempt appends its record at the right offset.
    for (int day : {day_before, local_weekday_now()}) {
        want.last_day_played = static_cast<std::int16_t>(day);
        encode(want, image);
        expected += std::string(image.begin(), image.end());
        expected += std::string(99 * 433, '\0');
        if (scores == expected) break;
        expected.resize(433);
    }
    EXPECT_EQ(scores, expected) << "slot 1 holds the new player, every other byte is zero";
}

TEST(Game, AReturningPlayerOnANewDayGetsTheOvernightGrowth) {
    GameDir dir;
    // Saved on another day of the week than today (and than a midnight
    // passing during the test would make it).
    PlayerRecord r = harbour_lights((local_weekday_now() + 3) % 7);
    r.subscribers = 40;
    r.ads_placed = 5;
    r.reserved1 = {1, 2, 3, 4};
    dir.write(game_file::players, scores_file_with({r}));

    ChildProcess child;
    // The name is typed in lower case and no set-up question is expected afterwards, so the saved
    // record must be found whatever case the player uses.
    ASSERT_TRUE(start_local(child, dir, "grace hopper"));
    VtermScreen& screen = *child.screen();
    ASSERT_TRUE(child.wait_for_new_text("Press Any Key", kWaitMs)) << screen.screen_text();
    ASSERT_TRUE(child.type(" "));
    ASSERT_TRUE(child.wait_for_new_text("esterday's News", kWaitMs)) << screen.screen_text();
    ASSERT_TRUE(child.type("c"));
    ASSERT_TRUE(child.wait_for_new_text("Enter your choice:", kWaitMs)) << screen.screen_text();
    // The space after the number is part of the match, so 750 would not pass for 75.
    EXPECT_NE(screen.row_text(10).find("Subscribers■ 75 "), std::string::npos)
        << screen.row_text(10);
    EXPECT_NE(screen.row_text(11).find("Users■ 80 "), std::string::npos) << screen.row_text(11);
    ASSERT_TRUE(child.type("q"));
    ASSERT_TRUE(child.wait_for_new_text("Amazing Grace", kWaitMs)) << screen.screen_text();
    ASSERT_TRUE(child.type(" "));
    auto exit = child.wait_exit(kWaitMs);
    ASSERT_TRUE(exit.has_value()) << screen.screen_text();
    EXPECT_EQ(exit->code, 0);

    std::string scores = dir.read(game_file::players);
    ASSERT_EQ(scores.size(), 43733u);
    PlayerImage after_image{};
    // Bytes 433 to 865 are slot 1, so the returning player must have been saved back in place and
    // not appended as a second record.
    std::copy(scores.begin() + 433, scores.begin() + 866, after_image.begin());
    PlayerRecord after;
    decode(after_image, after);
    EXPECT_EQ(after.subscribers, 75);
    EXPECT_EQ(after.users, 80);
    // Income is reckoned on the grown count: 500 + 3 × 75 gives 725, where the 40 subscribers
    // saved before would have given 620.
    EXPECT_EQ(after.money, 500 + 3 * 75);
    EXPECT_EQ(after.ads_placed, 0);
    // Work and mail are checked only against their bounds, since the test does not fix the exact
    // amounts for the day.
    EXPECT_GE(after.work_left, 1);
    EXPECT_LE(after.work_left, 20);
    EXPECT_GE(after.mail_waiting, 1);
    EXPECT_LE(after.mail_waiting, 15);
    EXPECT_NE(after.last_day_played, r.last_day_played);
    EXPECT_EQ(after.reserved1, r.reserved1) << "reserved bytes are carried";
    EXPECT_EQ(scores.substr(866), std::string(99 * 433, '\0'));
}

TEST(Game, BadGameDataEndsWithTheReportAndKeepsThePlayerFile) {
    // Each case either removes a file or replaces one; the unused pointers stay null and skip that
    // step. A report of plain "I/O error" marks a failure of the system, and a longer one marks
    // contents the game itself refused, which is checked more strictly below.
    struct Case {
        const char* name;
        const char* remove;  // a data file taken away
        const char* damage;  // a data file replaced by this text
        const char* damage_text;
        std::string shell;   // runs before the game
        const char* report;  // what the report says
    } cases[] = {
        {"missing catalogue", game_file::cpu_types, nullptr, nullptr, "", "I/O error"},
        // Refused contents are said in words, with no system error borrowed.
        {"catalogue count not a number", nullptr, game_file::software, "lots\r\n", "",
         "Refused data: software.dat, line 1: the number of entries \"lots\" is not a number."},
        {"catalogue with too many entries", nullptr, game_file::cpu_types, "60\r\n", "",
         "Refused data: cputypes.dat, line 1: the number of entries (60) is more than 50."},
        {"paper without its day number", nullptr, game_file::news, "Monday\r\n", "",
         "Refused data: zepnews.asc, line 1: the paper's day number is not a number there"},
        {"unreadable screen file", game_file::first_screen, nullptr, nullptr, "", "I/O error"},
        // With a 1 KB file-size limit the new paper of the day cannot be
        // written; a file-size signal must not kill the program instead.
        {"file size limit", nullptr, game_file::news, "9\r\n", "trap '' XFSZ; ulimit -f 2;",
         "I/O error"},
    };
    for (const Case& c : cases) {
        GameDir dir;
        PlayerRecord r;
        r.real_name.set("GRACE HOPPER");
        r.game_name.set("Amazing Grace");
        PlayerImage image{};
        encode(r, image);
        // A valid player in slot 1 gives the game something to lose, so the later comparison shows
        // that the failed run left a real record alone.
        std::string scores = std::string(433, '\0') + std::string(image.begin(), image.end()) +
                             std::string(99 * 433, '\0');
        dir.write(game_file::players, scores);
        if (c.remove) fs::remove(dir.path() + "/" + c.remove);
        if (c.damage) dir.write(c.damage, c.damage_text);
        ChildProcess child;
        // start_local must succeed in every case, so the name prompt has to appear even with
        // damaged data and the failure is expected only after the name is sent.
        ASSERT_TRUE(start_local(child, dir, "Grace Hopper", c.shell)) << c.name;
        auto exit = child.wait_exit(kWaitMs);
        ASSERT_TRUE(exit.has_value()) << c.name << "\n" << child.screen()->screen_text();
        EXPECT_TRUE(exit->exited) << c.name << " signal " << exit->signal;
        EXPECT_NE(exit->code, 0) << c.name;
        EXPECT_EQ(exit->code, 3) << c.name;
        EXPECT_NE(child.output().find(c.report), std::string::npos) << c.name << "\n"
                                                                    << child.output();
        // Refused contents must not also be reported as a system failure, so for these cases the
        // whole output is searched for the other wording.
        if (std::string(c.report) != "I/O error") {
            EXPECT_EQ(child.output().find("I/O error"), std::string::npos) << child.output();
        }
        EXPECT_EQ(dir.read(game_file::players), scores) << c.name;
        if (c.damage) {
            // The replaced file must keep the text the test gave it. In the file-size case this
            // means that a new paper which cannot be written leaves the old "9" in place, neither
            // emptied nor half overwritten.
            EXPECT_EQ(dir.read(c.damage), c.damage_text) << c.name;
        }
    }
}

}  // namespace
