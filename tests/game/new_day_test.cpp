/*
 * Checks how a player's day begins and wears on: the daily growth, the phone company's visit, the
 * upkeep after a chore, a wiped-out board, and the ways into the game for returning, new and
 * surplus callers. Tests set fields of the global player, queue the random draws in the order the
 * game will ask for them, and then compare the record, the news file and the screen. Because draws
 * are used up in sequence, a changed order of requests in the game shifts the results. Paths that
 * end the program run inside expect_program_end, so that the test can go on and look at the exit
 * code and the files.
 */
#include <gtest/gtest.h>

#include "data/player_file.h"
#include "door/output.h"
#include "game/new_day.h"
#include "game/prompts.h"
#include "game/state.h"
#include "support/game_fixture.h"
#include "text/game_files.h"

namespace {

class NewDayTest : public GameFixture {
  protected:
    void SetUp() override {
        write_game_data();
        start_game("Test Caller");
    }
};

TEST_F(NewDayTest, DailyStartGrowsTheBoard) {
    struct Case {
        // The wanted figures of the first row fit 100 - 20 = 80 users, 40 + 20 + 15 = 75
        // subscribers and 75 * 3 = 225 money. In the third row, 10 users and 1 subscriber after
        // the clamp give 8, 1 + 2 + 15 = 18 and 5 + 54 = 59.
        std::int32_t users, subscribers, money;
        std::int32_t want_users, want_subscribers, want_money;
    } cases[] = {
        {100, 40, 0, 80, 75, 225},
        {3, 0, 0, 8, 18, 54},  // first raised to 10 users and 1 subscriber
        {-4, -10, 5, 8, 18, 59},
        {9, 0, 0, 8, 18, 54},
    };
    for (const Case& c : cases) {
        player = PlayerRecord{};
        player.users = c.users;
        player.subscribers = c.subscribers;
        player.money = c.money;
        player.ads_placed = 4;
        random_.bounds.clear();
        // The first draw sets the work left and the second the mail, each as draw plus one: 4
        // gives 5 and 9 gives 10.
        random_.queue({4, 9});
        start_new_day();
        EXPECT_EQ(player.users, c.want_users) << c.users;
        EXPECT_EQ(player.subscribers, c.want_subscribers) << c.users;
        EXPECT_EQ(player.money, c.want_money) << c.users;
        EXPECT_EQ(player.ads_placed, 0);
        EXPECT_EQ(player.work_left, 5);
        EXPECT_EQ(player.mail_waiting, 10);
        // Pins the number and order of the draws as well as their ranges. The list was cleared for
        // this case, so an extra request would show up here.
        EXPECT_EQ(random_.bounds, (std::vector<std::uint32_t>{20, 15}))
            << "no draw for the phone company";
    }
}

TEST_F(NewDayTest, ThePhoneCompanyInstallsNineTimesInTen) {
    struct Case {
        std::uint32_t draw;  // r = draw + 1; 7 fails
        std::int32_t nodes, waiting;
    } cases[] = {{0, 4, 0}, {5, 4, 0}, {6, 1, 3}, {9, 4, 0}};
    for (const Case& c : cases) {
        start_game("Test Caller");
        player.nodes = 1;
        player.nodes_waiting = 3;
        player.game_name.set("Zed");
        // The phone company draws first; the two zeros are for the work and mail draws that follow
        // it. On success all three waiting nodes are added at once, 1 + 3 = 4.
        random_.queue({c.draw, 0, 0});
        // Only the failed visit stops for a key, so only that case gets one.
        if (c.draw == 6) type_caller(" ");
        start_new_day();
        EXPECT_EQ(player.nodes, c.nodes) << c.draw;
        EXPECT_EQ(player.nodes_waiting, c.waiting) << c.draw;
    }
    // Read after the loop: the paper outlives start_game, so the item from the third case is still
    // in it.
    std::string news = file(game_file::news);
    EXPECT_NE(news.find("|03The phone co. didn't hook up |11Zed's |03phone lines today\r\n\r\n"),
              std::string::npos);
}

TEST_F(NewDayTest, ChoreUpkeep) {
    struct Case {
        // With 150 users on one node, draw 6 becomes 7, the number shown, and 7 / 2 = 3 leave both
        // counts. With 50 users the first draw picks the reward, 1 for money and 0 for mail, and
        // the second is the amount: 10 + 7 = 17 money.
        std::int32_t nodes, users, subscribers, money;
        std::vector<std::uint32_t> draws;
        std::int32_t want_users, want_subscribers, want_money, want_mail;
        const char* line;  // shown on the caller's screen, or ""
    } cases[] = {
        {1, 150, 60, 0, {6}, 147, 57, 0, 0, "You need more nodes! You just lost 7subscribers!"},
        {1, 200, 4, 0, {0}, 200, 4, 0, 0, "You just lost 1subscribers!"},  // 1 / 2 = 0
        {1, 50, 20, 10, {1, 7}, 50, 20, 17, 0, ""},
        {1, 50, 20, 10, {0, 1}, 50, 20, 10, 1, ""},
        {1, -3, -2, -9, {0, 0}, 10, 0, 0, 0, ""},  // clamps first
    };
    for (const Case& c : cases) {
        start_game("Test Caller");
        player.nodes = c.nodes;
        player.users = c.users;
        player.subscribers = c.subscribers;
        player.money = c.money;
        player.work_left = 3;
        player.mail_waiting = 0;
        for (std::uint32_t d : c.draws) random_.queue({d});
        chore_upkeep();
        EXPECT_EQ(player.work_left, 2);
        EXPECT_EQ(player.users, c.want_users) << c.users;
        EXPECT_EQ(player.subscribers, c.want_subscribers) << c.users;
        EXPECT_EQ(player.money, c.want_money) << c.users;
        EXPECT_EQ(player.mail_waiting, c.want_mail) << c.users;
        // An empty line means that the screen is not checked for that row, not that nothing was
        // shown.
        if (*c.line) {
            EXPECT_TRUE(caller_screen_contains(c.line)) << screen_text();
        }
    }
}

TEST_F(NewDayTest, AWipedOutBoardKeepsItsExtrasButNoAdsToday) {
    player.bbs_name.set("Cellar");
    player.doors = 3;
    player.cd_roms = 2;
    player.networked = true;
    player.work_left = 7;
    // These three start far from their values after the wipe, so a reset that is left out cannot
    // pass by chance.
    player.money = 9999;
    player.nodes = 8;
    player.can_run_better = true;
    apply_user_response(
        [] {
            UserMessage m;
            // The R in first place is what wipes the board out here.
            m.effect = {'R', '+', '+', '+'};
            return m;
        }(),
        1);
    EXPECT_EQ(player.doors, 3);
    EXPECT_EQ(player.cd_roms, 2);
    EXPECT_TRUE(player.networked);
    EXPECT_EQ(player.work_left, 7);
    EXPECT_EQ(player.money, 100);
    EXPECT_EQ(player.nodes, 1);
    EXPECT_FALSE(player.can_run_better);
    EXPECT_EQ(player.cpu_name.str(), "8088");
    // The wipe does not set the counter of placed ads back to 0, as a new day does, but to 5,
    // which uses up today's ads.
    EXPECT_EQ(player.ads_placed, 5);
    // The arrows are single raw bytes in the file, not UTF-8. The |16 behind the board name ends
    // any background that codes inside the name may have set.
    EXPECT_NE(file(game_file::news)
                  .find("|15\xAE|07\xAE|08\xAE |12"
                        "Cellar|16|04 got wiped out today! |08\xAF|07\xAF|15\xAF\r\n\r\n"),
              std::string::npos);
}

TEST_F(NewDayTest, AReturningPlayerOnANewDayGetsTheDailyStartOnce) {
    struct Case {
        // The saved day is compared for being different, not earlier. When the daily start runs,
        // 40 subscribers become 40 + 100 / 5 + 15 = 75.
        std::int16_t last_day;
        bool new_day;
    } cases[] = {{3, false}, {2, true}, {0, true}};  // the fixture's clock is a Wednesday (3)
    for (const Case& c : cases) {
        PlayerRecord r = make_player("TEST CALLER", "Me", 40);
        r.users = 100;
        r.last_day_played = c.last_day;
        write_players({r});
        // The name differs from the saved one in case only and must still find slot 1 instead of
        // being taken for a new caller.
        start_game("test caller");
        random_.queue({0, 0});
        enter_game();
        EXPECT_EQ(player_slot, 1);
        EXPECT_EQ(player.subscribers, c.new_day ? 75 : 40) << c.last_day;
    }
}

TEST_F(NewDayTest, AFullGameTurnsANewCallerAway) {
    std::vector<PlayerRecord> all;
    for (int i = 0; i < 100; ++i) all.push_back(make_player("P" + std::to_string(i), "p", 0));
    write_players(all);
    // The whole file is compared byte by byte, so even a rewritten record or one added at the end
    // would be noticed.
    std::string before = file(game_file::players);
    ProgramEnd end = expect_program_end([] { enter_game(); });
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_TRUE(caller_screen_contains("Sorry, Full Game Today! Maybe some other time!"));
    EXPECT_EQ(file(game_file::players), before);
}

TEST_F(NewDayTest, ACallerWhoDeclinesLeavesNothingBehind) {
    write_players({});
    std::string before = file(game_file::players);
    // The space passes the opening pause and n answers the set-up question. Neither a record nor a
    // news item may be written before that answer.
    type_caller(" n");
    ProgramEnd end = expect_program_end([] { enter_game(); });
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_TRUE(caller_screen_contains("Do you want to set up a Zep-BBS? No")) << screen_text();
    EXPECT_EQ(file(game_file::players), before);
    EXPECT_FALSE(has_file(game_file::news));
}

TEST_F(NewDayTest, ANewCallerNamesTheBoardAndTheAlias) {
    write_players({});
    // Enter on an empty field asks again.
    type_caller(" \r\rThe Cellar\r\r|14Zed\r");
    enter_game();
    EXPECT_EQ(player_slot, 1);
    EXPECT_EQ(player.real_name.str(), "TEST CALLER");
    EXPECT_EQ(player.bbs_name.str(), "The Cellar");
    EXPECT_EQ(player.game_name.str(), "|14Zed");
    EXPECT_EQ(player.users, 10);
    EXPECT_EQ(player.money, 100);
    EXPECT_EQ(player.mail_waiting, 10);
    EXPECT_EQ(player.work_left, 20);
    EXPECT_EQ(player.modem_speed, 14400);
    EXPECT_EQ(player.bbs_software.str(), "RBBS");
    // Saved as soon as it is set up: the other players can mail it and see
    // it on the list at once.
    const PlayerRecord saved = read_slot(1);
    EXPECT_EQ(saved.real_name.str(), "TEST CALLER");
    EXPECT_EQ(saved.game_name.str(), "|14Zed");
    EXPECT_EQ(saved.money, 100);
    // With today stored at once, coming back on the same day does not count as a new day and
    // brings no second round of growth.
    EXPECT_EQ(saved.last_day_played, today_day_of_week);
    EXPECT_NE(file(game_file::news).find("|11The Cellar|16|03 came online today|08!\r\n\r\n"),
              std::string::npos);
    // The pauses are counted on the fixture's clock, so the test can check them by their sum.
    EXPECT_GE(clock().slept_ms(), 400);
}

TEST_F(NewDayTest, ABoardNameOrAliasThatShowsNothingIsAskedAgain) {
    write_players({});
    // Colour codes alone, then spaces and a code: neither shows anything.
    type_caller(" \r|04|12\r |09 \rThe Cellar\r|14\rZed\r");
    enter_game();
    EXPECT_EQ(player.bbs_name.str(), "The Cellar");
    EXPECT_EQ(player.game_name.str(), "Zed");
    EXPECT_EQ(read_slot(1).bbs_name.str(), "The Cellar");
}

TEST_F(NewDayTest, TheFormsFieldColoursStayInTheirFields) {
    // Like the shipped forms, each ends in the field's colours, yellow on
    // blue; what follows a field must not be painted blue.
    write_file(game_file::first_screen,
               "@NEWPLAYER\r\n|CL|09name form|14|17\r\n@NEWALIAS\r\n|CL|09alias form|14|17\r\n");
    write_players({});
    // A name of screen codes alone is asked again.
    type_caller(" \r|CL\rThe Cellar|CR\rZed\r");
    enter_game();
    EXPECT_EQ(player.bbs_name.str(), "The Cellar");
    door_write("|15after");
    auto screen = caller_screen();
    // The second form's clear must have removed the first. That clear is also the moment when a
    // blue background left by the first field would flood the screen.
    ASSERT_EQ(screen->row_text(1), "alias form") << screen_text();
    struct Spot {
        int col, row;
    };
    // Three spots are blank cells and the last lies under the text written after the forms, so
    // both the cleared area and new output are covered.
    for (Spot s : {Spot{1, 1}, Spot{40, 1}, Spot{40, 20}, Spot{8, 12}})
        EXPECT_EQ(screen->cell(s.col, s.row).bg, 0) << s.col << "," << s.row;
    EXPECT_EQ(screen->cell(8, 12).ch, U'a');
}

}  // namespace
