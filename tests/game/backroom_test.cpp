/*
 * Checks the back room: the wall of sayings in the bar file, what a visitor sees of it and adds to
 * it, and the menu that leads there. The wall is 18 lines, two per entry, speaker first, with the
 * newest entry at the end; each new entry pushes the older ones up by two. The tests type keys
 * through bar_listen, bar_say or backroom_menu and then read the file back with bar(), or look at
 * the screen where colours matter.
 */
#include "game/backroom.h"

#include <gtest/gtest.h>

#include <map>

#include "data/bar_file.h"
#include "data/player_file.h"
#include "door/output.h"
#include "game/prompts.h"
#include "platform/file.h"
#include "support/game_fixture.h"
#include "text/game_files.h"

namespace {

class BackroomTest : public ActivityTest {
  protected:
    std::vector<std::string> bar() const {
        std::vector<std::string> lines;
        EXPECT_EQ(bar_read_lines(game_file::bar, lines), 0);
        return lines;
    }
};

TEST_F(BackroomTest, FirstVisitShowsTheGreetingBetweenTwoRules) {
    ASSERT_FALSE(file_exists(game_file::bar));
    ASSERT_TRUE(play("\r", bar_listen));
    EXPECT_EQ(bar(), bar_initial_lines());
    std::string rule;
    for (int i = 0; i < 70; ++i) rule += "─";
    std::string expected = "You listen for a little while, and hear: \r\n" + rule + "\r\n";
    // Sixteen empty lines and the two of the greeting fill the 18-line wall.
    for (int i = 0; i < 16; ++i) expected += "\r\n";
    expected += "- Orrin Vask\r\nGreetings Fellow Sysops! Good luck!\r\n" + rule + "\r\n";
    // The default N is printed with the cursor stepped back onto it, so "Nope!!" overwrites it.
    // Enter takes that default, which is why last_key ends up as 'N'.
    expected += "Say Something? N\bNope!!\r\n";
    std::string shown = sent_text();
    EXPECT_NE(shown.find(expected), std::string::npos) << shown;
    EXPECT_EQ(last_key, 'N');
}

TEST_F(BackroomTest, SayingSomethingAddsTheEntryAndSometimesARegular) {
    struct Case {
        std::vector<std::uint32_t> draws;
        bool regular;
        const char* regular_name;
    };
    // The first draw, below 5, decides whether a regular speaks up: 2 brings one, 0 and 4 do not.
    // Only then is a second value drawn, below 8, as the index into bar_regulars, so {2, 7} gives
    // the last of them.
    const Case cases[] = {
        {{0}, false, nullptr},
        {{4}, false, nullptr},
        {{2, 0}, true, "Hadley Crisp"},
        {{2, 7}, true, "Rex Mogul"},
    };
    player.game_name.set("|12Zap|07per");
    for (const Case& c : cases) {
        // Each case starts from the opening wall: an emptied file is filled again by
        // bar_create_if_missing. Otherwise the greeting would already have moved up and the fixed
        // line numbers below would be off.
        ASSERT_EQ(replace_file(game_file::bar, ""), 0);
        ASSERT_EQ(bar_create_if_missing(game_file::bar), 0);
        random_.bounds.clear();
        int seeds = random_.seeds;
        for (std::uint32_t v : c.draws) random_.values.push_back(v);
        ASSERT_TRUE(play("yHello there|15!\r", bar_listen));
        std::vector<std::string> lines = bar();
        ASSERT_EQ(lines.size(), 18u);
        std::size_t at = c.regular ? 14 : 16;
        EXPECT_EQ(lines[at], "|01- |03|12Zap|07per");
        EXPECT_EQ(lines[at + 1], "|09Hello there|15!|16");
        if (c.regular) {
            EXPECT_EQ(lines[16], std::string("|01- |03") + c.regular_name);
            EXPECT_EQ(random_.bounds, (std::vector<std::uint32_t>{5, 8}));
            EXPECT_EQ(random_.seeds - seeds, 1) << "one seed per speech";
            EXPECT_EQ(lines[12], "|01- |03Orrin Vask");
        } else {
            EXPECT_EQ(lines[14], "|01- |03Orrin Vask");
            EXPECT_EQ(random_.bounds, (std::vector<std::uint32_t>{5}));
        }
        EXPECT_EQ(lines.back().substr(0, 3), c.regular ? "|01" : "|09");
    }
    EXPECT_EQ(bar_regulars[7].line, "Please buy my crappy software!");
}

TEST_F(BackroomTest, EveryRegularSpeaksOverManySpeeches) {
    // The game's own generator, seeded from the clock as in play: speeches
    // follow each other within the same millisecond here.
    random_set_source(nullptr);
    std::map<std::string, int> heard;
    int speeches = 0;
    // Stops as soon as all eight have been heard; the limit only ends the loop if one of them
    // stays silent. The next-to-last line is the newest speaker, which is the caller when no
    // regular answered.
    for (; speeches < 1500 && heard.size() < 8; ++speeches) {
        ASSERT_TRUE(play("Hi\r", bar_say));
        std::vector<std::string> lines = bar();
        const std::string& last_speaker = lines[lines.size() - 2];
        for (const BarRegular& r : bar_regulars)
            if (last_speaker == "|01- |03" + std::string(r.name)) ++heard[std::string(r.name)];
    }
    random_set_source(&random_);
    EXPECT_EQ(heard.size(), 8u) << "after " << speeches << " speeches";
}

TEST_F(BackroomTest, TheWhiteOnBlueOfTheSayLineEndsWithIt) {
    // Clearing the screen paints it in the current background, so a blue left over from the input
    // line would show across the whole screen, not just behind "next".
    ASSERT_TRUE(play("yHello\r", [] {
        bar_listen();
        door_clear_screen();
        door_write("|15next");
    }));
    auto screen = caller_screen();
    ASSERT_EQ(screen->row_text(1), "next");
    for (int col : {1, 40, 80}) EXPECT_EQ(screen->cell(col, 1).bg, 0) << col;
    EXPECT_EQ(screen->cell(40, 20).bg, 0);
}

TEST_F(BackroomTest, ASpeakersBackgroundEndsWithTheirName) {
    // The speaker line keeps the alias as stored; on the wall its background
    // ends with the name, so the line said below it is not painted in it.
    player.game_name.set("|17Zap");
    ASSERT_TRUE(play("yHello\r", bar_listen));
    EXPECT_EQ(bar()[16], "|01- |03|17Zap");
    ASSERT_TRUE(play("\r", bar_listen));
    auto screen = caller_screen();
    // The lowest row reading "Hello" is kept, and the speaker is on the row above it. Column 4 is
    // the "a" of "- Zap", inside the name's background.
    int said = 0;
    for (int row = 1; row <= 25; ++row)
        if (screen->row_text(row) == "Hello") said = row;
    ASSERT_NE(said, 0);
    EXPECT_EQ(screen->row_text(said - 1), "- Zap");
    EXPECT_EQ(screen->cell(4, said - 1).bg, 1);
    for (int col : {1, 5, 40}) EXPECT_EQ(screen->cell(col, said).bg, 0) << col;
}

TEST_F(BackroomTest, AnEmptyLineIsStillAnEntry) {
    ASSERT_TRUE(play("y\r", bar_listen));
    std::vector<std::string> lines = bar();
    EXPECT_EQ(lines[16], "|01- |03Tester");
    EXPECT_EQ(lines[17], "|09|16");
}

TEST_F(BackroomTest, ALineEndingInAGraveAccentShowsAsTyped) {
    ASSERT_TRUE(play("yCheers`\r", bar_listen));
    // A grave accent starts a colour code together with the character after it, as in "`2". With
    // the closing |16 put behind it, the accent would take the bar and leave "16" on the screen,
    // so the code goes in front of the accent.
    EXPECT_EQ(bar()[17], "|09Cheers|16`");
    ASSERT_TRUE(play("\r", bar_listen));
    const std::string shown = sent_text();
    EXPECT_NE(shown.find("Cheers`\r\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("16"), std::string::npos) << shown;
}

TEST_F(BackroomTest, MenuKeys) {
    player.money = 1000;
    // C redraws; J listens (Enter: nothing said); 1 renames the BBS; 2 is
    // declined; Q leaves.
    ASSERT_TRUE(play("xCJ\r1yNew Name\r2n Q", backroom_menu));
    // The menu is drawn on entry and again after C, J, 1 and 2, which makes five; the unknown key
    // x draws nothing. Only the new board name is paid for.
    EXPECT_EQ(times_shown("[BACKANSI]"), 5);
    EXPECT_EQ(times_shown("Nope!!"), 1);
    EXPECT_EQ(player.bbs_name.str(), "New Name");
    EXPECT_EQ(player.game_name.str(), "Tester");
    EXPECT_EQ(player.money, 900);
    EXPECT_EQ(bar(), bar_initial_lines());
}

}  // namespace
