// The real zep-config at a terminal: an edit made through its screens lands in
// scores.dat where the game's own reader finds it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "data/player_file.h"
#include "data/records.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/scores_file.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 10000;

const std::string kEditor = staged_program("zep-config");

// A scores.dat with GRACE HOPPER in slot 1, her reserved bytes set.
std::string player_file() {
    PlayerRecord grace;
    grace.real_name.set("GRACE HOPPER");
    grace.game_name.set("Amazing Grace");
    grace.money = 100;
    grace.expert_mode = true;
    grace.reserved1 = {1, 2, 3, 4};
    grace.reserved2 = {9, 8, 7, 6};
    return scores_file_with({grace});
}

class EditorEndToEnd : public ::testing::Test {
  protected:
    void start() {
        ChildOptions options;
        options.argv = {kEditor};
        options.working_dir = dir.path();
        options.env = {{"TERM", "xterm"}};
        std::string error;
        ASSERT_TRUE(child.start(options, &error)) << error;
    }
    // The terminal was given back: the alternate screen was left last.
    bool terminal_restored() const {
        const std::string& out = child.output();
        const std::size_t left = out.rfind("\x1b[?1049l");
        return left != std::string::npos &&
               (out.rfind("\x1b[?1049h") == std::string::npos || left > out.rfind("\x1b[?1049h"));
    }

    // Waits for `text` drawn on the editor's screen after the last keys
    // typed, then types `keys`.
    void expect_then_type(const std::string& text, const std::string& keys) {
        ASSERT_TRUE(child.wait_for_new_text(text, kWaitMs))
            << "waiting for \"" << text << "\"; the screen shows:\n"
            << (child.screen() ? child.screen()->screen_text() : std::string());
        ASSERT_TRUE(child.type(keys));
    }

    // Leaves the editor from its main menu and expects a clean end.
    void quit_from_main_menu() {
        // The menu may have stayed on the screen all along (a message
        // shown under it and taken back).
        ASSERT_TRUE(child.wait_for_text("Main Menu", kWaitMs)) << child.screen()->screen_text();
        ASSERT_TRUE(child.type("q"));
        expect_then_type("Press Any Key", " ");
        const auto exit = child.wait_exit(kWaitMs);
        ASSERT_TRUE(exit.has_value()) << "zep-config did not end";
        EXPECT_EQ(*exit, (ChildExit{true, 0, 0})) << child.error_output();
    }

    TempDir dir;
    ChildProcess child;
};

TEST_F(EditorEndToEnd, MoneyEditedAtTheTerminalIsWhatTheGameReads) {
    dir.write(game_file::players, player_file());
    ASSERT_NO_FATAL_FAILURE(start());

    expect_then_type("Press Enter", "\r");
    expect_then_type("Your Choice", "1");
    expect_then_type("GRACE HOPPER", "d");
    expect_then_type("Money $", "987654\r");
    expect_then_type("Press Any Key", " ");
    expect_then_type("$987654", "q");
    expect_then_type("Save changes?", "\r");
    expect_then_type("Press Any Key", " ");
    ASSERT_NO_FATAL_FAILURE(quit_from_main_menu());

    EXPECT_TRUE(terminal_restored());

    ScopedChdir in(dir.path());
    const SlotSearch found = find_player_slot("GRACE HOPPER");
    ASSERT_EQ(found.found, 1);
    const std::vector<PlayerRecord> players = read_all_players();
    const PlayerRecord& grace = players.at(1);
    EXPECT_EQ(grace.money, 987654);
    EXPECT_EQ(grace.game_name.str(), "Amazing Grace");
    EXPECT_TRUE(grace.expert_mode);
    EXPECT_EQ(grace.reserved1, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(grace.reserved2, (std::array<std::uint8_t, 4>{9, 8, 7, 6}));
    EXPECT_EQ(dir.read(game_file::players).size(), 43733u);
}

// The operator resets the game, makes a player and renames a computer in the
// real editor; the real game, started next in the same folder, shows all three.
TEST_F(EditorEndToEnd, TheGameShowsWhatTheEditorMade) {
    // The editor's reset and the game's start must fall on the same day.
    wait_clear_of_midnight();
    copy_staged_game(dir.path());
    ASSERT_NO_FATAL_FAILURE(start());
    const std::pair<const char*, const char*> steps[] = {
        {"Press Enter", "\r"},
        {"Main Menu", "5"},
        {"RESET THE GAME", "y"},
        {"Done!", " "},
        {"Main Menu", "1"},
        {"User #1", "a"},
        {"New Name:", "ada tester\r"},
        {"Press Any Key", " "},
        {"Real Name:     ADA TESTER", "b"},
        {"New Name:", "Ada\r"},
        {"Press Any Key", " "},
        {"Game Name:     Ada", "c"},
        {"New BBS Name:", "Lamplight\r"},
        {"Press Any Key", " "},
        {"BBS Name:      Lamplight", "q"},
        {"Save changes?", "\r"},
        {"Press Any Key", " "},
        {"Main Menu", "3"},
        {"CPU Editor", "1\r"},
        {"(1) CPU Name: 8088", "1"},
        {"call this computer?", "Abacus 9000\r"},
        {"ok?", "y"},
        {"Press Any Key", " "},
        {"(1) CPU Name: Abacus 9000", "q"},
        {"Press Any Key", " "},
        {"Add Another CPU", "q\r"},
        {"Main Menu", "q"},
        {"Press Any Key", " "},
    };
    for (const auto& [text, keys] : steps) ASSERT_NO_FATAL_FAILURE(expect_then_type(text, keys));
    auto exit = child.wait_exit(kWaitMs);
    ASSERT_TRUE(exit.has_value()) << "zep-config did not end";
    EXPECT_EQ(*exit, (ChildExit{true, 0, 0})) << child.error_output();

    ChildProcess game;
    ChildOptions options;
    options.argv = {dir.file("ZEP-BBS"), "-L"};
    options.working_dir = dir.path();
    ASSERT_TRUE(game.start(options));
    VtermScreen& screen = *game.screen();
    const auto wait_then_type = [&](const char* text, const char* keys) {
        ASSERT_TRUE(game.wait_for_new_text(text, kWaitMs))
            << "waiting for \"" << text << "\"; the screen shows:\n"
            << screen.screen_text();
        ASSERT_TRUE(game.type(keys));
    };
    ASSERT_NO_FATAL_FAILURE(wait_then_type("Enter your name:", "Ada Tester\r"));
    ASSERT_NO_FATAL_FAILURE(wait_then_type("Press Any Key", " "));
    // The record made in the editor is found by name: no new-player forms.
    ASSERT_TRUE(game.wait_for_new_text("esterday's News", kWaitMs)) << screen.screen_text();
    EXPECT_TRUE(screen.contains("The Game has been RESET!")) << screen.screen_text();
    ASSERT_TRUE(game.type("\r"));
    ASSERT_NO_FATAL_FAILURE(wait_then_type("Enter your choice:", "c"));
    EXPECT_NE(screen.row_text(1).find("BBS Name ■ Lamplight"), std::string::npos)
        << screen.row_text(1);
    ASSERT_NO_FATAL_FAILURE(wait_then_type("What would you like to buy?", "c"));
    ASSERT_TRUE(game.wait_for_new_text("Which system interests you?", kWaitMs))
        << screen.screen_text();
    EXPECT_TRUE(screen.contains("1.  Abacus 9000")) << screen.screen_text();

    game.hang_up();
    exit = game.wait_exit(kWaitMs);
    ASSERT_TRUE(exit.has_value()) << "the game did not end at the hang-up";
}

TEST_F(EditorEndToEnd, AFatalFileErrorAndATerminationSignalRestoreTheTerminal) {
    std::filesystem::create_directory(dir.file(game_file::players));
    ASSERT_NO_FATAL_FAILURE(start());
    expect_then_type("Press Enter", "\r");
    expect_then_type("Your Choice", "1");
    auto exit = child.wait_exit(kWaitMs);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, (ChildExit{true, 3, 0}));
    EXPECT_TRUE(terminal_restored());
    // The report comes after the terminal is back, so the operator can read it.
    EXPECT_NE(child.output().find(game_file::players, child.output().rfind("\x1b[?1049l")),
              std::string::npos)
        << child.output();

    ChildProcess second;
    ChildOptions options;
    options.argv = {kEditor};
    options.working_dir = dir.path();
    options.env = {{"TERM", "xterm"}};
    ASSERT_TRUE(second.start(options));
    ASSERT_TRUE(second.wait_for_text("Press Enter", kWaitMs));
    ASSERT_TRUE(second.send_signal(SIGTERM));
    exit = second.wait_exit(kWaitMs);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, (ChildExit{true, 1, 0}));
    const std::string& out = second.output();
    EXPECT_NE(out.rfind("\x1b[?1049l"), std::string::npos);
}

// The picture left on the terminal after a fatal error is the one the editor
// had drawn when it failed: the reset question answered "Yes", then "Done!"
// never shown.
TEST_F(EditorEndToEnd, AFatalErrorLeavesTheLastPictureAsItWas) {
    std::filesystem::create_directory(dir.file(game_file::bar));
    ASSERT_NO_FATAL_FAILURE(start());
    expect_then_type("Press Enter", "\r");
    expect_then_type("Your Choice", "5");
    expect_then_type("RESET THE GAME", "y");
    const auto exit = child.wait_exit(kWaitMs);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, (ChildExit{true, 3, 0}));
    EXPECT_TRUE(terminal_restored());
    EXPECT_TRUE(child.screen()->contains("RESET THE GAME?! Yes")) << child.screen()->screen_text();
    EXPECT_TRUE(child.screen()->contains(game_file::bar)) << child.screen()->screen_text();
}

// A full disk stops a message being written part-way, a new one (A) or a
// changed one (B, then Q and Enter): the program ends with the report and
// messages.dat is left as it was, in whole records, for the editor and the
// game.
TEST_F(EditorEndToEnd, AMessageWrittenOnAFullDiskLeavesTheBaseAsItWas) {
    UserMessage m;
    m.from.set("Ellie Mae");
    m.effect = {'+', '+', '+', '+'};
    MessageImage image{};
    encode(m, image);
    const std::string base =
        std::string(UserMessage::kSize, '\0') + std::string(image.begin(), image.end());
    const std::pair<long long, const char*> cases[] = {
        {static_cast<long long>(base.size()) + 1000, "a"},
        {static_cast<long long>(UserMessage::kSize) + 10, "b"},
    };
    for (const auto& [limit, keys] : cases) {
        SCOPED_TRACE(keys);
        TempDir here;
        here.write(game_file::messages, base);
        ChildProcess editor;
        ChildOptions options;
        options.argv = {kEditor};
        options.working_dir = here.path();
        options.env = {{"TERM", "xterm"}};
        options.file_size_limit = limit;
        std::string error;
        ASSERT_TRUE(editor.start(options, &error)) << error;
        const std::pair<const char*, std::string> steps[] = {
            {"Press Enter", "\r"},
            {"Your Choice", "4"},
            {"Message #1 of 1", keys},
        };
        for (const auto& [text, typed] : steps) {
            ASSERT_TRUE(editor.wait_for_new_text(text, kWaitMs)) << editor.screen()->screen_text();
            ASSERT_TRUE(editor.type(typed));
        }
        if (std::string(keys) == "b") {
            ASSERT_TRUE(editor.wait_for_new_text("New Name:", kWaitMs));
            ASSERT_TRUE(editor.type("Somebody Else\r "));
            ASSERT_TRUE(editor.wait_for_new_text("Somebody Else", kWaitMs));
            ASSERT_TRUE(editor.type("q"));
            ASSERT_TRUE(editor.wait_for_new_text("Save changes?", kWaitMs));
            ASSERT_TRUE(editor.type("\r"));
        }
        const auto exit = editor.wait_exit(kWaitMs);
        ASSERT_TRUE(exit.has_value()) << "zep-config did not end";
        EXPECT_EQ(*exit, (ChildExit{true, 3, 0}));
        EXPECT_EQ(here.read(game_file::messages), base);
    }
}

// A reset, or the player editor making a missing player file, on a full disk
// ends with the report and leaves a player file of whole records (here none),
// which the game and the editor open again, instead of part of one.
TEST_F(EditorEndToEnd, APlayerFileWrittenOnAFullDiskIsLeftInWholeRecords) {
    const std::pair<bool, const char*> cases[] = {{true, "5y"}, {false, "1"}};
    for (const auto& [existed, keys] : cases) {
        SCOPED_TRACE(keys);
        TempDir here;
        if (existed) here.write(game_file::players, player_file());
        ChildProcess editor;
        ChildOptions options;
        options.argv = {kEditor};
        options.working_dir = here.path();
        options.env = {{"TERM", "xterm"}};
        options.file_size_limit = 20000;
        std::string error;
        ASSERT_TRUE(editor.start(options, &error)) << error;
        ASSERT_TRUE(editor.wait_for_text("Press Enter", kWaitMs));
        ASSERT_TRUE(editor.type("\r"));
        ASSERT_TRUE(editor.wait_for_new_text("Your Choice", kWaitMs));
        ASSERT_TRUE(editor.send(keys));
        const auto exit = editor.wait_exit(kWaitMs);
        ASSERT_TRUE(exit.has_value()) << "zep-config did not end";
        EXPECT_EQ(*exit, (ChildExit{true, 3, 0}));
        EXPECT_EQ(here.read(game_file::players).size() % PlayerRecord::kSize, 0u);
    }
}

// A slot written back on a full disk is cut short: the slot gets its old
// bytes back before the report, instead of half of each record.
TEST_F(EditorEndToEnd, ASlotWrittenOnAFullDiskKeepsItsOldBytes) {
    const std::string before = player_file();
    dir.write(game_file::players, before);
    ChildOptions options;
    options.argv = {kEditor};
    options.working_dir = dir.path();
    options.env = {{"TERM", "xterm"}};
    // The write of slot 1 stops after its first 200 bytes.
    options.file_size_limit = PlayerRecord::kSize + 200;
    std::string error;
    ASSERT_TRUE(child.start(options, &error)) << error;
    expect_then_type("Press Enter", "\r");
    expect_then_type("Your Choice", "1");
    expect_then_type("GRACE HOPPER", "d");
    expect_then_type("Money $", "5\r");
    expect_then_type("Press Any Key", " ");
    expect_then_type("$5", "q");
    expect_then_type("Save changes?", "\r");
    const auto exit = child.wait_exit(kWaitMs);
    ASSERT_TRUE(exit.has_value()) << "zep-config did not end";
    EXPECT_EQ(*exit, (ChildExit{true, 3, 0}));
    EXPECT_EQ(dir.read(game_file::players), before);
}

// Started in a terminal smaller than its screen, the editor shows what fits;
// once the operator enlarges the window it draws the rest, status bar
// included, without waiting for a key.
TEST_F(EditorEndToEnd, AResizedTerminalIsDrawnAgainWithoutAKey) {
    ChildOptions options;
    options.argv = {kEditor};
    options.working_dir = dir.path();
    options.env = {{"TERM", "xterm"}};
    options.cols = 60;
    options.rows = 20;
    std::string error;
    ASSERT_TRUE(child.start(options, &error)) << error;
    ASSERT_TRUE(child.wait_for_text("Press Enter", kWaitMs)) << child.screen()->screen_text();
    EXPECT_FALSE(child.screen()->contains("Configuration Program"));

    ASSERT_TRUE(child.resize(80, 25));
    ASSERT_TRUE(child.wait_for_text("Configuration Program", kWaitMs))
        << child.screen()->screen_text();
    EXPECT_NE(child.screen()->row_text(25).find("Zepboard Configuration Program"),
              std::string::npos)
        << child.screen()->screen_text();

    ASSERT_TRUE(child.send("\rq "));
    const auto exit = child.wait_exit(kWaitMs);
    ASSERT_TRUE(exit.has_value()) << "zep-config did not end";
    EXPECT_EQ(*exit, (ChildExit{true, 0, 0})) << child.error_output();
    EXPECT_TRUE(terminal_restored());
}

// A catalogue the operator made read-only is refused before anything can be
// typed into it, and stays as it was, although the folder would let the
// editor replace it.
TEST_F(EditorEndToEnd, AReadOnlyCatalogueIsRefusedAndKept) {
    const std::string catalogue = "2\r\nAbacus\r\n1\r\n100\r\nSlide Rule\r\n2\r\n200\r\n";
    dir.write(game_file::cpu_types, catalogue);
    const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(dir.file(game_file::cpu_types), read_only, fs::perm_options::replace);
    ChildOptions options;
    options.argv = {kEditor};
    options.working_dir = dir.path();
    options.env = {{"TERM", "xterm"}};
    if (geteuid() == 0) {
        // Root writes whatever the permissions say: edit as nobody, who may
        // make files in the folder.
        for (const fs::path& p : {fs::path(dir.file("x")), fs::path(kEditor)}) {
            const std::string closed = folder_closed_to_others(p.string());
            if (!closed.empty()) GTEST_SKIP() << closed << " is closed to other users";
        }
        fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
        options.run_as_uid = 65534;
        options.run_as_gid = 65534;
    }
    std::string error;
    ASSERT_TRUE(child.start(options, &error)) << error;
    expect_then_type("Press Enter", "\r");
    expect_then_type("Your Choice", "3");
    expect_then_type("read-only", " ");
    ASSERT_NO_FATAL_FAILURE(quit_from_main_menu());
    EXPECT_EQ(dir.read(game_file::cpu_types), catalogue);
    EXPECT_EQ(fs::status(dir.file(game_file::cpu_types)).permissions(), read_only);
}

// The terminal goes away while the editor waits for a key: it ends as at a
// hang-up, whether the terminal was its controlling one (a hang-up signal) or
// not (only the input ends), and leaves the terminal as it found it.
TEST_F(EditorEndToEnd, ATerminalThatGoesAwayEndsTheEditor) {
    for (const bool controlling : {true, false}) {
        SCOPED_TRACE(controlling ? "controlling terminal" : "not the controlling terminal");
        ChildProcess editor;
        ChildOptions options;
        options.argv = {kEditor};
        options.working_dir = dir.path();
        options.env = {{"TERM", "xterm"}};
        options.controlling_terminal = controlling;
        std::string error;
        ASSERT_TRUE(editor.start(options, &error)) << error;
        ASSERT_TRUE(editor.wait_for_text("Press Enter", kWaitMs));
        editor.hang_up();
        const auto exit = editor.wait_exit(kWaitMs);
        ASSERT_TRUE(exit.has_value()) << "zep-config went on without its terminal";
        EXPECT_EQ(*exit, (ChildExit{true, 1, 0})) << editor.error_output();
    }
}

TEST_F(EditorEndToEnd, WithoutATerminalItSaysSoAndFails) {
    ChildOptions options;
    options.argv = {kEditor};
    options.working_dir = dir.path();
    options.streams = ChildOptions::Streams::null;
    std::string error;
    ASSERT_TRUE(child.start(options, &error)) << error;
    const auto exit = child.wait_exit(kWaitMs);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, (ChildExit{true, 2, 0}));
    EXPECT_NE(child.error_output().find("needs a terminal"), std::string::npos)
        << child.error_output();
    EXPECT_FALSE(file_exists(dir.file(game_file::players)));
}

}  // namespace
