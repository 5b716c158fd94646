/*
 * Plays sessions with scripted answers and checks the records, the newspaper and the screen
 * afterwards. Answers are handed out one at a time as the game waits for a key, so a list has to
 * match the order of the game's questions. The fixture writes the game data, and a test that needs
 * existing players writes them before start_game. Calling start_game again within a test is a
 * later call to the same game, with its files kept.
 */
#include <gtest/gtest.h>

#include "data/player_file.h"
#include "door/time_allowance.h"
#include "game/entry.h"
#include "game/play.h"
#include "game/prompts.h"
#include "game/state.h"
#include "support/game_fixture.h"
#include "text/game_files.h"

namespace {

class SessionFlowTest : public GameFixture {
  protected:
    void SetUp() override { write_game_data(3); }
};

TEST_F(SessionFlowTest, ANewCallerPlaysADayAndComesBackTheNext) {
    start_game("Ada Lovelace");
    // set up? yes, BBS name, alias, any key, continue, quit, any key after the list
    // set up? yes; the two forms; any key; continue; the welcome letter; quit;
    // any key after the sysop list
    answer_when_asked({" ", "y", "Engine Room\r", "Countess\r", " ", "\r", "n", "q", " "});
    game_session();
    // A leftover key would mean that the script and the questions had come apart.
    EXPECT_EQ(port().input_left(), 0u);
    PlayerRecord saved = read_slot(1);
    EXPECT_EQ(saved.real_name.str(), "ADA LOVELACE");
    EXPECT_EQ(saved.bbs_name.str(), "Engine Room");
    EXPECT_EQ(saved.game_name.str(), "Countess");
    EXPECT_EQ(saved.last_day_played, 3);
    EXPECT_EQ(saved.users, 10);
    EXPECT_EQ(saved.money, 100);
    EXPECT_EQ(saved.work_left, 20);
    EXPECT_EQ(saved.mail_waiting, 10);
    EXPECT_EQ(read_slot(2).real_name.str(), "");
    EXPECT_EQ(user_message_count, 3);
    EXPECT_EQ(software_type_count, 2);
    EXPECT_TRUE(
        caller_screen_contains("Closing Zepboard Game. Please wait, Countess . . . Click !"))
        << screen_text();
    std::string news = file(game_file::news);
    // The paper opens with its day number, which is how the change from 3 to 4 shows below.
    EXPECT_EQ(news.substr(0, 3), "3\r\n");
    EXPECT_NE(news.find("Engine Room|16|03 came online today"), std::string::npos);

    // The next morning: the daily start runs once, before the menu.
    start_game("ada lovelace", 1);
    // The draws are one below the results: 4 gives 5 work left and 6 gives 7 letters.
    random_.queue({4, 6});
    answer_when_asked({" ", "\r", "q", " "});
    game_session();
    saved = read_slot(1);
    EXPECT_EQ(saved.last_day_played, 4);
    EXPECT_EQ(saved.subscribers, 1 + 2 + 15);
    EXPECT_EQ(saved.users, 8);
    // Three for each of the 18 subscribers comes on top of the 100, which makes 154.
    EXPECT_EQ(saved.money, 100 + 3 * 18);
    EXPECT_EQ(saved.work_left, 5);
    EXPECT_EQ(saved.mail_waiting, 7);
    EXPECT_EQ(file(game_file::news).substr(0, 3), "4\r\n") << "a new paper for Thursday";
    EXPECT_NE(file(game_file::old_news).find("Engine Room"), std::string::npos);
}

TEST_F(SessionFlowTest, ARecordWithoutAnAliasIsAskedForOne) {
    PlayerRecord r = make_player("ADA LOVELACE", "", 5);
    r.last_day_played = 3;
    write_players({r});
    start_game("Ada Lovelace");
    // The first bare Enter is an empty alias, so the question comes again and takes Countess; the
    // second Enter continues past the news.
    answer_when_asked({" ", "\r", "Countess\r", "\r", "q", " "});
    game_session();
    EXPECT_EQ(read_slot(1).game_name.str(), "Countess");
    EXPECT_TRUE(caller_screen_contains("Thank you for using Zepboard!"));
}

TEST_F(SessionFlowTest, TheAliasFieldsColoursEndWithTheField) {
    PlayerRecord r = make_player("ADA LOVELACE", "", 5);
    r.last_day_played = 3;
    write_players({r});
    start_game("Ada Lovelace");
    // The caller hangs up at the news, which follows the yellow-on-blue field.
    answer_when_asked({" ", "Countess\r"});
    expect_program_end([] { game_session(); });
    auto screen = caller_screen();
    // Makes sure the news is up, since the form itself has the blue field and would be the wrong
    // screen to check.
    ASSERT_TRUE(screen->contains("(C)ontinue Game or View (Y)esterday's News")) << screen_text();
    for (int row : {1, 12, 20, 24}) EXPECT_EQ(screen->cell(79, row).bg, 0) << "row " << row;
}

// The catalogue is read before a player file is made, so a missing one stops the program with no
// player file on disk.
TEST_F(SessionFlowTest, AMissingCatalogueEndsStartUpWithTheReportAndWritesNoPlayer) {
    std::remove(game_file::cpu_types);
    start_game("Ada Lovelace");
    ProgramEnd end = expect_program_end([] { game_session(); });
    EXPECT_EQ(end.exit_code, kFatalIoExitCode);
    EXPECT_NE(end.report.find(game_file::cpu_types), std::string::npos) << end.report;
    EXPECT_FALSE(has_file(game_file::players));
}

TEST_F(SessionFlowTest, APlayPastMidnightCountsForTheDayItStarted) {
    PlayerRecord r = make_player("ADA LOVELACE", "Countess", 5);
    r.last_day_played = 3;
    r.networked = true;
    write_players({r});
    start_game("Ada Lovelace");
    // Must outlast the 13 hours the clock jumps below, or the session could end for lack of time
    // instead of by the quit.
    door_set_time_left(999);  // a local sysop's evening
    answer_when_asked({" ", "\r", "q", " "});
    auto answer = port().on_empty;
    bool moved = false;
    port().on_empty = [&, answer](MemoryPort& p) {
        // The answer goes in first, so a count of 3 means that the q has just been fed but not yet
        // read.
        answer(p);
        // As the "q" arrives at the main menu the clock passes midnight into
        // Thursday.
        if (!moved && waits_answered() == 3) {
            clock().advance_seconds(13 * 3600);
            moved = true;
        }
    };
    game_session();
    EXPECT_TRUE(moved);
    // Still day 3 although the clock has moved on to the next one: the session keeps the day it
    // began with.
    EXPECT_EQ(read_slot(1).last_day_played, 3);
    EXPECT_EQ(read_slot(1).subscribers, 5) << "no daily start";
    EXPECT_EQ(network_text, "Yes");
}

}  // namespace
