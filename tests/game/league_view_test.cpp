// The league in the game: the main menu's league row and key appear only
// with league.cfg, and the standings screen shows the boards and players in
// order with this board's rows marked, pausing with -More-.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/player_file.h"
#include "game/league_view.h"
#include "game/main_menu.h"
#include "game/prompts.h"
#include "game/state.h"
#include "league/league.h"
#include "support/game_fixture.h"
#include "text/game_files.h"

namespace {

// Goes both into league.cfg and into write_league_file, so that the files dropped into the inbound
// directory carry the key the board is set up with.
constexpr const char* kKey = "the league's own key";

// Plays a board at 21:1/200 whose hub is 21:1/100. The order of the steps matters: league.cfg and
// the hub's file have to be in place before league_session_start(), which reads the settings and
// collects what has arrived. The screens are then taken at each wait for a key. The caller is in
// slot 1, and the in and out directories exist before any league file names them.
class LeagueViewTest : public GameFixture {
  protected:
    void SetUp() override {
        write_game_data();
        start_game("Test Caller");
        player = make_player("TEST CALLER", "Zed", 0);
        player_slot = 1;
        std::filesystem::create_directories(dir_.file("in"));
        std::filesystem::create_directories(dir_.file("out"));
    }
    void TearDown() override {
        // The next test starts without a league.
        std::filesystem::remove(dir_.file(game_file::league));
        // The league is kept in the program's state, not in the test's directory, so it has to be
        // started again now that league.cfg is gone.
        league_session_start();
    }
    void join_league() {
        write_file(game_file::league,
                   "league = Harbour League\nboard = The Cellar BBS\naddress = 21:1/200\n"
                   "hub = 21:1/100\noutbound = " +
                       dir_.file("out") + "\ninbound = " + dir_.file("in") + "\nkey = " + kKey +
                       "\n");
    }
    // League standings from the hub: `players` players, every third one of
    // this board.
    void standings_arrive(int players) {
        LeagueFile f;
        f.kind = LeagueFile::Kind::league;
        f.league = "Harbour League";
        f.from = *parse_ftn_address("21:1/100");
        f.to = *parse_ftn_address("21:1/200");
        f.serial = 7;
        f.day = 20261224;
        f.boards.push_back(
            {*parse_ftn_address("21:1/100"), 20261224, 9000, players - players / 3, "The Hub"});
        f.boards.push_back(
            {*parse_ftn_address("21:1/200"), 20261223, 4000, players / 3, "The Cellar BBS"});
        // Scores fall by one per player, so the players are already in rank order: Player 1 has
        // 1000, Player 2 has 999. The remainder 1 picks Player 2, 5, 8 and so on for this board,
        // which gives 1 of 3 or 13 of 40 and agrees with the counts in the board rows above.
        for (int i = 0; i < players; ++i)
            f.players.push_back({*parse_ftn_address(i % 3 == 1 ? "21:1/200" : "21:1/100"), 1000 - i,
                                 10, 5, "Player " + std::to_string(i + 1),
                                 "BBS " + std::to_string(i + 1)});
        // The file is named after the hub's net and node as four hex digits each: 1 is 0001 and
        // 100 is 0064.
        write_file("in/00010064.zlt", write_league_file(f, kKey));
    }
    // The screens at each wait for a key, answering the first waits with
    // `answers` and every later one with the last of them.
    std::vector<std::unique_ptr<VtermScreen>> screens_of(const std::function<void()>& body,
                                                         const std::vector<std::string>& answers) {
        // `answers` must not be empty. With {"g", "?"} the first wait gets "g" and each later one
        // "?", because the index stops at the last entry. After eleven screens no more keys are
        // fed, so a screen that keeps asking cannot go on being answered.
        std::vector<std::unique_ptr<VtermScreen>> shots;
        port().on_empty = [&](MemoryPort& p) {
            if (shots.size() > 10) return;
            shots.push_back(caller_screen());
            p.feed(answers[std::min(shots.size(), answers.size()) - 1]);
        };
        body();
        // The handler refers to `shots` and `answers`, which end with this call, so it must not
        // stay installed.
        port().on_empty = nullptr;
        return shots;
    }
};

TEST_F(LeagueViewTest, WithoutALeagueTheMenuHasNoLeagueRowAndGIsNoKey) {
    league_session_start();
    EXPECT_FALSE(league_active());
    // One pass of the menu lasts until a key it knows. If G were taken here, the pass would end on
    // it and last_key would not be '?'.
    auto shots = screens_of([] { main_menu_pass(); }, {"g", "?"});
    ASSERT_GE(shots.size(), 1u);
    EXPECT_TRUE(shots[0]->row_text(11).ends_with("╬╣ ═════════════════════════════════════════"))
        << shots[0]->row_text(11);
    EXPECT_EQ(shots[0]->row_text(12).find("League"), std::string::npos);
    EXPECT_EQ(last_key, '?') << "G waits for another key";
    EXPECT_FALSE(has_file("league"));
}

TEST_F(LeagueViewTest, InALeagueTheMenuOffersTheStandingsOnG) {
    join_league();
    // Has to come before the session starts, because that is when the inbound directory is
    // emptied; the check below finds the file gone.
    standings_arrive(3);
    league_session_start();
    ASSERT_TRUE(league_active());
    EXPECT_FALSE(has_file("in/00010064.zlt")) << "collected at the door's start";
    auto shots = screens_of([] { main_menu_pass(); }, {"g", " "});
    ASSERT_GE(shots.size(), 2u);
    const VtermScreen& menu = *shots[0];
    EXPECT_TRUE(menu.row_text(10).ends_with("╬╣ [X]-Pert Mode      [Q]uit")) << menu.row_text(10);
    EXPECT_TRUE(menu.row_text(11).ends_with("╬╣ [G]lobal League Standings")) << menu.row_text(11);
    EXPECT_TRUE(menu.row_text(12).ends_with("╬╣ ═════════════════════════════════════════"))
        << menu.row_text(12);
    EXPECT_NE(menu.row_text(13).find("Enter your choice:"), std::string::npos);

    const VtermScreen& league = *shots[1];
    // Two boards fill rows 4 and 5, and the players start on row 8. The player rows show a board
    // name that their records do not hold: it is looked up by address among the boards. The mark »
    // goes to rows whose address is the one in league.cfg.
    EXPECT_EQ(league.row_text(1), "═══ Harbour League ═══ League standings of 12/24/2026");
    EXPECT_EQ(league.row_text(3).substr(0, 18), "  #  Board        ");
    EXPECT_EQ(league.row_text(4), "   1 The Hub                                   2          9000");
    EXPECT_EQ(league.row_text(5), "»  2 The Cellar BBS                            1          4000");
    EXPECT_EQ(league.row_text(8),
              "   1 Player 1                BBS 1                The Hub           1000");
    EXPECT_EQ(league.row_text(9),
              "»  2 Player 2                BBS 2                The Cellar BBS    999");
    EXPECT_EQ(league.row_text(10).substr(0, 14), "   3 Player 3 ");
    EXPECT_NE(league.row_text(11).find("Press Any Key"), std::string::npos) << league.screen_text();
    EXPECT_EQ(league.cell(1, 9).fg, 14) << "this board's rows in yellow";
}

TEST_F(LeagueViewTest, LongStandingsPauseWithMore) {
    join_league();
    standings_arrive(40);
    league_session_start();
    auto shots = screens_of([] { show_league_standings(); }, {"y"});
    ASSERT_GE(shots.size(), 2u);
    EXPECT_NE(shots[0]->row_text(24).find("-More-"), std::string::npos) << shots[0]->screen_text();
    // The players start on row 8, so rows 8 to 23 hold 16 of them and row 24 is left for the
    // prompt.
    EXPECT_NE(shots[0]->row_text(23).find("Player 16 "), std::string::npos)
        << shots[0]->screen_text();
    const std::string last = shots.back()->screen_text();
    EXPECT_NE(last.find("Player 40 "), std::string::npos) << last;
    EXPECT_NE(last.find("Press Any Key"), std::string::npos) << last;
}

TEST_F(LeagueViewTest, BeforeTheFirstStandingsTheScreenSaysSo) {
    join_league();
    league_session_start();
    auto shots = screens_of([] { show_league_standings(); }, {" "});
    // A single wait: the message and its pause, with no empty tables or further pages.
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_TRUE(shots[0]->contains("The league's standings have not arrived yet."))
        << shots[0]->screen_text();
}

TEST_F(LeagueViewTest, TheBestPlayerInTheTopTenMakesTheNews) {
    join_league();
    standings_arrive(3);
    league_session_start();
    // Player 2 is second in the league but the first of this board's own, so the news names that
    // player and not Player 1.
    const std::string news = file(game_file::news);
    EXPECT_NE(
        news.find(
            "|14Player 2|03 is now in the league's top ten|08 (|11Harbour League|08)!\r\n\r\n"),
        std::string::npos)
        << news;
    league_session_start();
    EXPECT_EQ(file(game_file::news), news) << "told once";
}

TEST_F(LeagueViewTest, ABrokenLeagueFileIsLoggedAndTheGamePlaysWithout) {
    // The board line is left out. The error is written to the door's log instead of ending the
    // program, and the league is simply inactive.
    write_file(game_file::league, "league = Harbour League\n");
    league_session_start();
    EXPECT_FALSE(league_active());
    EXPECT_NE(file(game_file::door_log)
                  .find("league: league.cfg board is missing; playing without the league"),
              std::string::npos)
        << file(game_file::door_log);
}

TEST_F(LeagueViewTest, TheEndOfTheSessionSendsChangedStandings) {
    join_league();
    league_session_start();
    // Written after the session start, so the end of the session finds standings that differ from
    // those it began with and queues them for the hub.
    write_players({make_player("TEST CALLER", "Zed", 40)});
    league_session_end();
    // The names are addresses in hex. The directory is the hub with its zone and point, 21:1/100.0
    // as 0015 0001 0064 0000, and the file is this board, 1/200 as 0001 00c8.
    EXPECT_NE(file("out/00010064.flo").find("/league/out/0015000100640000/000100c8.zls"),
              std::string::npos);
}

// Names at the longest the files carry (alias 35, BBS name 25, board name
// 40) and the widest numbers are cut to their columns with a blank between
// each, and every row stays on its line of the 80-column screen.
TEST_F(LeagueViewTest, CutColumnsKeepABlankBetweenThem) {
    join_league();
    const std::string alias(35, 'A'), bbs(25, 'B'), board(40, 'C');
    LeagueFile f;
    f.kind = LeagueFile::Kind::league;
    f.league = "Harbour League";
    f.from = *parse_ftn_address("21:1/100");
    f.to = *parse_ftn_address("21:1/200");
    f.serial = 7;
    f.day = 20261224;
    // The largest 64-bit score and the largest 32-bit player count take 19 and 10 characters. The
    // row is then 5 + 40 + 2 + 10 + 1 + 19 = 77 columns wide.
    f.boards.push_back(
        {*parse_ftn_address("21:1/100"), 20261224, 9223372036854775807LL, 2147483647, board});
    // The lowest 32-bit value is written as a subtraction because 2147483648 by itself does not
    // fit an int. With its sign it needs 11 characters, one more than the highest value.
    f.players.push_back({*parse_ftn_address("21:1/100"), -2147483647 - 1, 10, 5, alias, bbs});
    write_file("in/00010064.zlt", write_league_file(f, kKey));
    league_session_start();
    auto shots = screens_of([] { show_league_standings(); }, {" "});
    ASSERT_EQ(shots.size(), 1u);
    const VtermScreen& screen = *shots[0];
    EXPECT_EQ(screen.row_text(4),
              "   1 " + std::string(40, 'C') + "  2147483647 9223372036854775807")
        << screen.screen_text();
    // Alias, BBS and board are cut to 23, 20 and 17 characters. With the blanks and the score that
    // is 5 + 24 + 21 + 18 + 11 = 79 columns, one short of the edge where the line would wrap. With
    // a single board the players start on row 7.
    EXPECT_EQ(screen.row_text(7), "   1 " + std::string(23, 'A') + " " + std::string(20, 'B') +
                                      " " + std::string(17, 'C') + " -2147483648")
        << screen.screen_text();
    EXPECT_NE(screen.row_text(8).find("Press Any Key"), std::string::npos)
        << "nothing wrapped onto the next row";
}

}  // namespace
