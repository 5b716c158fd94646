// ZEP-DOS as Linux BBSes start it: a DOOR.SYS, CHAIN.TXT or DORINFO1.DEF in
// the node folder and the caller on the standard streams (a pseudo-terminal),
// served through the emulated FOSSIL driver.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/drop_file_text.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"
#include "text/game_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStepMs = 15000;

const std::string kProgram = staged_program("ZEP-DOS");

// DOOR.SYS in the 52-line form, LF line ends, as a Linux BBS writes it.
std::string door_sys() {
    return DoorSys{
        .alias = "Amazing Grace", .other = door_sys_package_lines("Jersey City, NJ"), .blank = ""}
        .text("\n");
}

// CHAIN.TXT with seconds left written with a decimal part, CR LF.
std::string chain_txt() {
    return ChainTxt{
        .alias = "Amazing Grace", .seconds = "3540.00", .other = {{1, "7"}}, .count = 37}
        .text();
}

// DORINFO1.DEF upper-cased, 13 lines ending in -1, CR LF.
std::string dorinfo_def() {
    return join_lines({"ZEPBOARD TEST BBS", "SYSOP", "", "COM1", "38400 BAUD,N,8,1", " 0", "GRACE",
                       "HOPPER", "JERSEY CITY, NJ", "1", "50", "60", "-1"},
                      "\r\n");
}

class DosDoor : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kProgram)) << kProgram;
        // The game's data as staged, in a folder of its own: the DOS-style
        // build works in the folder it is started in.
        copy_staged_game(game.path(), std::vector<std::string>{});
        fs::create_directory(fs::path(game.path()) / "node1");
    }

    /// Starts the door with `drop_name` (written with `content`) in node1.
    void start(const std::string& drop_name, const std::string& content) {
        const std::string drop = game.path() + "/node1/" + drop_name;
        game.write("node1/" + drop_name, content);
        ChildOptions o;
        o.argv = {kProgram, drop};
        o.working_dir = game.path();
        o.streams = ChildOptions::Streams::pty;
        o.screen_input = VtermScreen::Input::cp437;
        // Were the operator's shell ever started, it would leave this mark.
        game.write("shell.sh", "#!/bin/sh\ntouch '" + game.file("shell-ran") + "'\n");
        fs::permissions(game.file("shell.sh"), fs::perms::owner_all);
        o.env["COMSPEC"] = game.file("shell.sh");
        o.env["SHELL"] = game.file("shell.sh");
        std::string error;
        ASSERT_TRUE(door.start(o, &error)) << error;
    }

    /// Waits for `text` drawn after the last keys typed.
    bool see(const std::string& text) { return door.wait_for_new_text(text, kStepMs); }

    /// Answers a "Press Any Key" prompt and waits until it is gone. The
    /// prompt itself, not the ranking's "Press Any Key To Abort!" after a
    /// quit: a key there would cut the ranking short.
    void press_any_key() {
        ASSERT_TRUE(see("Press Any Key --")) << door.screen()->screen_text();
        ASSERT_TRUE(door.type(" "));
        ASSERT_TRUE(
            door.wait_until([&] { return !door.screen()->contains("Press Any Key --"); }, kStepMs))
            << door.screen()->screen_text();
    }

    void type(const std::string& bytes) { ASSERT_TRUE(door.type(bytes)); }

    /// Plays as a new caller from the intro up to the new BBS's name prompt.
    void play_to_bbs_name() {
        press_any_key();
        ASSERT_TRUE(see("Do you want to set up a Zep-BBS")) << door.screen()->screen_text();
        type("Y");
        ASSERT_TRUE(see("Setting up your new BBS")) << door.screen()->screen_text();
    }

    /// Passes the letters waiting at the main menu ("Next") until the menu
    /// shows.
    void read_mail_to_main_menu() {
        for (int letter = 0; letter < 20; ++letter) {
            const VtermScreen& screen = *door.screen();
            ASSERT_TRUE(door.wait_until(
                [&] {
                    return screen.contains_new("[Q]uit") || screen.contains_new("message command");
                },
                kStepMs))
                << screen.screen_text();
            if (screen.contains_new("[Q]uit")) return;
            type("N");
        }
        FAIL() << "no main menu after 20 letters";
    }

    TempDir game;
    ChildProcess door;
};

struct DropCase {
    const char* name;
    std::string file;
    std::string content;
};

void PrintTo(const DropCase& c, std::ostream* os) {
    *os << c.file;
}

class DosDropFiles : public DosDoor, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DosDropFiles, ANewCallerPlaysToTheMenuAndQuitsSaved) {
    start(GetParam().file, GetParam().content);
    ASSERT_NO_FATAL_FAILURE(play_to_bbs_name());
    type("Fossil Test BBS\r");
    ASSERT_TRUE(see("Your name as a sysop")) << door.screen()->screen_text();
    type("Admiral\r");
    ASSERT_NO_FATAL_FAILURE(press_any_key());
    ASSERT_TRUE(see("ontinue Game")) << door.screen()->screen_text();
    type("C");
    ASSERT_NO_FATAL_FAILURE(read_mail_to_main_menu());
    // The status panel as the caller sees it, through the FOSSIL line.
    EXPECT_TRUE(door.screen()->contains("BBS Name ■ Fossil Test BBS"));
    EXPECT_TRUE(door.screen()->contains("Sysop ■ Admiral"));

    // The caller's Alt-J (shell), Alt-Z (key help) and Alt-K (kick), as their
    // terminal sends them, reach no operator key.
    // The quit that follows is read after them, so once it is done they were
    // all handled: a kick would have left no game to quit.
    type("\x1bj\x1bz\x1bk");
    type("Q");
    ASSERT_NO_FATAL_FAILURE(press_any_key());
    ASSERT_TRUE(see("Click")) << door.screen()->screen_text();

    const auto end = door.wait_exit(kStepMs);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
    EXPECT_EQ(door.output().find("shelled"), std::string::npos);
    EXPECT_FALSE(fs::exists(game.file("shell-ran")));

    // The player was saved under the BBS name typed.
    const std::string scores = game.read(game_file::players);
    EXPECT_NE(scores.find("Fossil Test BBS"), std::string::npos);
    EXPECT_NE(scores.find("Admiral"), std::string::npos);
    // The caller's stream carried the game only: the operator's status line
    // and the local console never reached it.
    EXPECT_EQ(door.output().find("Alt-Z"), std::string::npos);
    EXPECT_EQ(door.output().find("LOCAL"), std::string::npos);
    EXPECT_EQ(door.output().find("\x1b[?1049h"), std::string::npos)
        << "no terminal-library start-up sequence on the caller's line";
}

INSTANTIATE_TEST_SUITE_P(LinuxBbsFiles, DosDropFiles,
                         ::testing::Values(DropCase{"DoorSys", "DOOR.SYS", door_sys()},
                                           DropCase{"ChainTxt", "CHAIN.TXT", chain_txt()},
                                           DropCase{"DorinfoDef", "DORINFO1.DEF", dorinfo_def()}),
                         [](const ::testing::TestParamInfo<DropCase>& p) {
                             return std::string(p.param.name);
                         });

struct HangUpCase {
    const char* name;
    std::function<void(ChildProcess&)> hang_up;
};

void PrintTo(const HangUpCase& c, std::ostream* os) {
    *os << c.name;
}

class DosHangUp : public DosDoor, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(DosHangUp, MidPromptEndsWithoutSaving) {
    start("DOOR.SYS", door_sys());
    ASSERT_NO_FATAL_FAILURE(play_to_bbs_name());
    type("Half a na");
    ASSERT_TRUE(see("Half a na")) << door.screen()->screen_text();
    GetParam().hang_up(door);

    const auto end = door.wait_exit(kStepMs);
    ASSERT_TRUE(end.has_value()) << "the door must notice the hang-up";
    EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
    EXPECT_EQ(game.read(game_file::players).find("Half a na"), std::string::npos);
    EXPECT_EQ(game.read(game_file::players).find("GRACE HOPPER"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DosHangUp,
    ::testing::Values(HangUpCase{"TerminalCloses", [](ChildProcess& c) { c.hang_up(); }},
                      HangUpCase{"HangUpSignal", [](ChildProcess& c) { c.send_signal(SIGHUP); }}),
    [](const ::testing::TestParamInfo<HangUpCase>& p) { return std::string(p.param.name); });

// Without a usable caller stream no FOSSIL driver answers, so the session
// start refuses with its error line.
TEST_F(DosDoor, NoCallerStreamMeansNoDriver) {
    game.write("node1/DOOR.SYS", door_sys());
    struct Case {
        const char* name;
        const char* redirect;
    };
    const Case cases[] = {
        {"standard input /dev/null", "</dev/null"},
        {"standard input closed", "<&-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess child;
        ChildOptions o;
        // The shell only arranges the descriptors; the door is exec'ed.
        o.argv = {"/bin/sh", "-c", std::string("exec \"$0\" \"$1\" ") + c.redirect, kProgram,
                  game.path() + "/node1/DOOR.SYS"};
        o.working_dir = game.path();
        o.streams = ChildOptions::Streams::pipes;
        ASSERT_TRUE(child.start(o));
        const auto end = child.wait_exit(kStepMs);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
        EXPECT_EQ(child.output(), "ERROR: Unable to open communications port\n");
        EXPECT_FALSE(fs::exists(game.file(game_file::players)));
    }
}

TEST_F(DosDoor, UsageNamesTheDosDropFiles) {
    ChildOptions o;
    o.argv = {kProgram};
    o.working_dir = game.path();
    o.streams = ChildOptions::Streams::pipes;
    ASSERT_TRUE(door.start(o));
    const auto end = door.wait_exit(kStepMs);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
    EXPECT_NE(door.output().find("Example : ZEP-BBS C:\\BBS\\DORINFO1.DEF\n"
                                 "          ZEP-BBS C:\\BBS\\DOOR.SYS\n"
                                 "          ZEP-BBS C:\\BBS\\CHAIN.TXT\n"),
              std::string::npos)
        << door.output();
}

}  // namespace
