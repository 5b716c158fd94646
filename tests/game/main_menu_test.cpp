/*
 * Plays the main menu, the help menu and the colour lesson against an in-memory port and checks
 * what a virtual terminal makes of the bytes sent. The tests set the global player record and
 * player_slot, queue keys or install an on_empty hook that answers when input runs out, then run
 * one pass and look at the screen, the globals or the saved records. A hook can photograph the
 * screen at the moment the game waits, before the key changes it. Keys must be ready or a hook in
 * place before a pass begins, since the pass reads them as it runs.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "data/player_file.h"
#include "door/output.h"
#include "game/help.h"
#include "game/main_menu.h"
#include "game/prompts.h"
#include "game/state.h"
#include "platform/file.h"
#include "support/game_fixture.h"

namespace {

// Puts the caller's record straight into the globals without going through enter_game, so a test
// can bend single fields before the menu draws them.
class MainMenuTest : public GameFixture {
  protected:
    void SetUp() override {
        write_game_data();
        start_game("Test Caller");
        player = make_player("TEST CALLER", "Zed", 0);
        player.bbs_name.set("The Cellar");
        player.modem_speed = 14400;
        player_slot = 1;
    }
    // The screen when the menu waits for its key.
    std::unique_ptr<VtermScreen> menu_screen(const std::string& key) {
        std::unique_ptr<VtermScreen> shot;
        // The hook runs once the queued input is used up, which is after the menu has drawn
        // itself. Only the first wait is photographed; later waits just feed the key again, so the
        // picture stays the one from before any key was handled.
        port().on_empty = [&, key](MemoryPort& p) {
            if (!shot) shot = caller_screen();
            p.feed(key);
        };
        main_menu_pass();
        // The hook refers to the local variable shot, so it must be gone before this function
        // returns, or the next wait would write through a dead reference.
        port().on_empty = nullptr;
        return shot;
    }
};

TEST_F(MainMenuTest, ThePanelShowsTheClampedCounters) {
    // The floors differ: users rise to 10, while subscribers, work left and mail show 0. Money has
    // no floor and keeps its sign.
    player.users = -4;
    player.subscribers = -10;
    player.work_left = -3;
    player.mail_waiting = -1;
    player.money = -250;
    // Twenty letters, of which the panel row has room for 18, so the shown name ends at R and the
    // frame behind it stays in place.
    player.bbs_software.set("ABCDEFGHIJKLMNOPQRST");
    network_text = "Yes";
    auto screen = menu_screen("?");
    ASSERT_TRUE(screen);
    EXPECT_NE(screen->row_text(1).find("BBS Name ■ The Cellar"), std::string::npos)
        << screen->row_text(1);
    EXPECT_NE(screen->row_text(2).find("Sysop ■ Zed"), std::string::npos);
    // The blanks behind the digit belong to the check: they show that the value is padded to its
    // field and leaves no other digits there.
    EXPECT_NE(screen->row_text(8).find("Work Left■ 0   "), std::string::npos)
        << screen->row_text(8);
    EXPECT_NE(screen->row_text(9).find("Unread Mail■ 0  "), std::string::npos);
    EXPECT_NE(screen->row_text(10).find("Subscribers■ 0       "), std::string::npos);
    EXPECT_NE(screen->row_text(11).find("Users■ 10      "), std::string::npos);
    EXPECT_NE(screen->row_text(16).find("Network■ Yes "), std::string::npos);
    EXPECT_NE(screen->row_text(17).find("■ ABCDEFGHIJKLMNOPQR ■"), std::string::npos)
        << screen->row_text(17);
    EXPECT_NE(screen->row_text(19).find("Money■ $-250        "), std::string::npos)
        << screen->row_text(19);
    EXPECT_NE(screen->row_text(4).find("[R]ead Mail        [L]ist Sysops"), std::string::npos)
        << screen->row_text(4);
    EXPECT_NE(screen->row_text(10).find("[X]-Pert Mode      [Q]uit"), std::string::npos);
    EXPECT_NE(screen->row_text(13).find("Enter your choice:"), std::string::npos);
    EXPECT_EQ(screen->cursor_col(), 56);
    EXPECT_EQ(screen->cursor_row(), 13);
    // The clamp is written back to the record and is not just a matter of display.
    EXPECT_EQ(player.users, 10);
    EXPECT_EQ(player.money, -250) << "the menu does not correct money";
    EXPECT_EQ(last_key, '?');
}

TEST_F(MainMenuTest, ALongAliasStaysOnItsRowOfThePanel) {
    // The form takes 35 characters; from column 48 only 33 fit on the row.
    struct Case {
        const char* alias;
        const char* shown;
    };
    // Colour codes take no columns. The second alias has 35 characters but shows 32, so it fits
    // whole; a cut at 33 stored characters would lose its last two letters.
    const Case cases[] = {
        {"A23456789B123456789C123456789D12345", "A23456789B123456789C123456789D123"},
        {"|12A23456789B123456789C123456789D12", "A23456789B123456789C123456789D12"},
        {"|12A23456789B123456789C123456789D12|07", "A23456789B123456789C123456789D12"},
        {"|12Short", "Short"},
    };
    for (const Case& c : cases) {
        player.game_name.set(c.alias);
        take_caller_bytes();
        auto screen = menu_screen("?");
        ASSERT_TRUE(screen);
        // The alias follows the last square on the row. The square takes three bytes in UTF-8 and
        // the blank one, hence the 4.
        EXPECT_EQ(screen->row_text(2).substr(screen->row_text(2).rfind("■ ") + 4), c.shown)
            << c.alias;
        // Columns 48 to 80 hold 33 characters. One more would wrap and push the next row of the
        // frame away from its left edge.
        EXPECT_EQ(screen->row_text(3).find("╠╣ │┌"), 0u) << c.alias << ": " << screen->row_text(3);
        EXPECT_NE(screen->row_text(13).find("Enter your choice:"), std::string::npos) << c.alias;
        EXPECT_EQ(player.game_name.str(), c.alias) << "only the panel cuts it";
    }
}

TEST_F(MainMenuTest, TheBoxShowsEveryKeyTheMenuTakesAndTheInstructionsNoOther) {
    // Collects X from each "[X]" with exactly one character between the brackets, so "[Q]uit"
    // gives Q. The length test keeps the look-ahead inside the text, and the set drops repeats.
    const auto keys_in = [](const std::string& text) {
        std::set<char> keys;
        for (std::size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1))
            if (at + 2 < text.size() && text[at + 2] == ']') keys.insert(text[at + 1]);
        return keys;
    };
    auto screen = menu_screen("?");
    ASSERT_TRUE(screen);
    std::string box;
    // The 36 counts bytes, not columns, and substr throws if a row is shorter than that. The
    // newline keeps a bracket at the end of one row from pairing with the start of the next.
    for (int row = 3; row <= 12; ++row) box += screen->row_text(row).substr(36) + "\n";
    std::string taken = main_menu_keys();
    ASSERT_EQ(taken.back(), '?');
    // The question mark is accepted but has no entry in the box, so it is taken off before the two
    // sets are compared for equality.
    taken.pop_back();
    EXPECT_EQ(keys_in(box), std::set<char>(taken.begin(), taken.end())) << box;

    // The instructions explain menu keys only (and not every one of them).
    std::string source;
    ASSERT_EQ(
        read_whole_file(std::string(ZEP_SOURCE_DIR) + "/assets/screens/zep-scr.1.txt", source), 0);
    const std::size_t from = source.find("@INSTRUCTIONS\n");
    ASSERT_NE(from, std::string::npos);
    // The section ends before the next line that starts with @. If it is the last one, find gives
    // npos and the length is merely too large, so substr takes the rest.
    const std::string instructions = source.substr(from, source.find("\n@", from + 1) - from);
    for (const char key : keys_in(instructions))
        EXPECT_NE(taken.find(key), std::string::npos) << "the instructions explain [" << key << "]";
}

TEST_F(MainMenuTest, ExpertModeHidesThePanelUntilXAgain) {
    player.expert_mode = true;
    // The picture is taken before x is handled, so it still shows the short prompt although the
    // flag is already off when the pass returns. The second pass is the mirror image.
    auto screen = menu_screen("x");
    EXPECT_EQ(screen->row_text(1), "Your Choice (X=Turn menu ON)?");
    EXPECT_FALSE(screen->contains("Subscribers"));
    EXPECT_FALSE(player.expert_mode);
    screen = menu_screen("X");
    EXPECT_TRUE(screen->contains("Subscribers"));
    EXPECT_TRUE(player.expert_mode);
}

TEST_F(MainMenuTest, QuitSetsTheFlagAndOtherKeysWait) {
    // Both keys arrive together. The menu passes over z without ending its pass, then takes q and
    // records it in upper case.
    auto screen = menu_screen("zq");
    EXPECT_TRUE(quit_requested);
    EXPECT_EQ(last_key, 'Q');
}

TEST_F(MainMenuTest, ListSysopsSavesRanksAndLists) {
    write_players({make_player("BOB", "Bob", 3), make_player("TEST CALLER", "Zed", 0)});
    player_slot = 2;
    // Only the record in memory has 50 subscribers; the file says 0, behind Bob's 3. The caller
    // reaches slot 1 only if the record is saved before the ranking, and player_slot must follow
    // it from 2 to 1.
    player.subscribers = 50;
    type_caller("l ");
    main_menu_pass();
    EXPECT_EQ(read_slot(1).real_name.str(), "TEST CALLER");
    EXPECT_EQ(player_slot, 1);
    EXPECT_TRUE(caller_screen_contains("LISTSYSOPSHDR shown")) << screen_text();
}

class HelpTest : public GameFixture {
  protected:
    void SetUp() override {
        write_game_data();
        start_game();
    }
};

TEST_F(HelpTest, TheQuestionsPickWhatIsShown) {
    struct Case {
        const char* keys;
        // Enter means yes to the lesson but no to the instructions. In the second row the Enter
        // between the two spaces is an empty line typed into the lesson.
        bool lesson, instructions;
    } cases[] = {
        {"n"
         "y"
         " ",
         false, true},
        {"\r"
         " "
         "\r"
         " "
         "\r",
         true, false},
        {"n"
         "n",
         false, false},
    };
    for (const Case& c : cases) {
        start_game();
        type_caller(c.keys);
        help_menu();
        std::string sent = caller_bytes();
        EXPECT_EQ(sent.find("pipecode") != std::string::npos, c.lesson) << c.keys;
        EXPECT_EQ(caller_screen_contains("INSTRUCTIONS shown"), c.instructions) << c.keys;
        // Nothing may be left over: a spare key would mean that an expected question or pause did
        // not come.
        EXPECT_EQ(port().input_left(), 0u) << c.keys;
    }
}

TEST_F(HelpTest, TheLessonShowsCodesLiterallyAndThePlayersLineInColour) {
    std::unique_ptr<VtermScreen> codes;
    int waits = 0;
    port().on_empty = [&](MemoryPort& p) {
        // The first wait is the page of codes, the second asks for the player's line, and later
        // ones are pauses that a space ends.
        if (++waits == 1) {
            codes = caller_screen();
            p.feed(" ");
        } else if (waits == 2) {
            p.feed("|14Hi\r");
        } else {
            p.feed(" ");
        }
    };
    colour_lesson();
    ASSERT_TRUE(codes);
    EXPECT_TRUE(codes->contains("It should look like this: |"));
    EXPECT_TRUE(codes->contains("|14 - Yellow"));
    int row = 0;
    for (int r = 1; r <= 25; ++r)
        if (codes->row_text(r) == "|12 - Red") row = r;
    ASSERT_NE(row, 0);
    // The row shows its code as text and is painted in that colour too, so the same number is both
    // printed and applied.
    EXPECT_EQ(codes->cell(1, row).fg, 12);
    auto screen = caller_screen();
    for (int r = 1; r <= 25; ++r) {
        if (screen->row_text(r) == "Ok, This is what they'll see:") {
            EXPECT_EQ(screen->row_text(r + 1), "Hi");
            EXPECT_EQ(screen->cell(1, r + 1).fg, 14);
            return;
        }
    }
    ADD_FAILURE() << screen_text();
}

TEST_F(HelpTest, ABackgroundInTheLessonLineEndsWithIt) {
    // The line is shown in its colours; the prompts and screens after it are
    // not painted in its background.
    answer_when_asked({"\r", " ", "|17Hi\r", " ", "n"});
    help_menu();
    // Code 15 changes only the foreground, so a background left over from the lesson would still
    // show here.
    door_write("|15next");
    auto screen = caller_screen();
    int shown = 0, question = 0;
    for (int r = 1; r <= 25; ++r) {
        if (screen->row_text(r) == "Hi") shown = r;
        if (screen->row_text(r).rfind("Would you like help with the game?", 0) == 0) question = r;
    }
    ASSERT_NE(shown, 0) << screen_text();
    ASSERT_NE(question, 0) << screen_text();
    EXPECT_EQ(screen->cell(1, shown).bg, 1);
    EXPECT_EQ(screen->cell(1, shown + 1).bg, 0);
    EXPECT_EQ(screen->cell(1, question).bg, 0);
    // A terminal may fill a cleared screen with the current background. Cells that nothing was
    // written to, such as those on row 10, would then give a leftover colour away.
    door_clear_screen();
    door_write("|15next");
    screen = caller_screen();
    ASSERT_EQ(screen->row_text(1), "next");
    for (int col : {1, 40, 80}) EXPECT_EQ(screen->cell(col, 10).bg, 0) << col;
}

}  // namespace
