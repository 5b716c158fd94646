/*
 * Checks what the player can spend money on or lose for good: ads, a new board name, a new alias,
 * and the burnout that ends the game. A test sets the global `player`, types the caller's keys,
 * and compares the record, the screen text and, where it matters, scores.dat and the news. The
 * keys must match the prompts exactly, because play() returns false once they run out. Tests that
 * loop over cases drop the earlier screen output first, since times_shown() counts everything sent
 * so far.
 */
#include "game/ads.h"

#include <gtest/gtest.h>

#include "data/player_file.h"
#include "game/prompts.h"
#include "game/state.h"
#include "support/game_fixture.h"

namespace {

class AdsTest : public ActivityTest {};

TEST_F(AdsTest, PlacingAnAd) {
    struct Case {
        std::int32_t money, ads_placed;
        const char* keys;
        std::uint32_t draw;
        const char* line;  // what the player is told
        std::int32_t money_after, ads_after, subscribers_gained;
    };
    // An ad costs 50 and gains the draw plus one: a draw of 24 under the bound of 25 brings 25
    // subscribers and leaves 950 of 1000. The case with 49 and five ads placed gets the money
    // message, so money is checked before the daily limit. Enter means yes, a refusal waits for a
    // key, and "n" returns without one.
    const Case cases[] = {
        {50, 0, "y ", 0, "it brings in 1 more subscibers.", 0, 1, 1},
        {1000, 4, "\r ", 24, "it brings in 25 more subscibers.", 950, 5, 25},
        {1000, 5, " ", 0, "You can only place 5 ads per day!", 1000, 5, 0},
        {49, 5, " ", 0, "You don't have enough money!", 49, 5, 0},
        {1000, 0, "n", 0, "Would you like to place an ad:", 1000, 0, 0},
    };
    for (const Case& c : cases) {
        player.money = c.money;
        player.ads_placed = c.ads_placed;
        player.subscribers = 7;
        take_caller_bytes();
        random_.bounds.clear();
        draws({c.draw});
        ASSERT_TRUE(play(c.keys, place_ad)) << c.line;
        EXPECT_EQ(times_shown(c.line), 1) << c.line;
        EXPECT_EQ(player.money, c.money_after) << c.line;
        EXPECT_EQ(player.ads_placed, c.ads_after) << c.line;
        EXPECT_EQ(player.subscribers, 7 + c.subscribers_gained) << c.line;
        if (c.subscribers_gained) {
            EXPECT_EQ(random_.bounds, (std::vector<std::uint32_t>{25}));
        }
        // A case that gains nothing can leave its value queued, and the next case would then draw
        // that one before its own.
        random_.values.clear();
    }
}

TEST_F(AdsTest, SubscribersArriveAfterThePause) {
    player.money = 100;
    player.subscribers = 0;
    draws({9});
    type_caller("y");
    bool paused_before_gain = false;
    // The handler runs when the typed keys are used up, which is the moment the pause waits. The
    // subscribers must still be 0 there; the draw of 9 adds its 10 only after the key is fed.
    port().on_empty = [&](MemoryPort& p) {
        // The press-any-key prompt is waiting now.
        paused_before_gain =
            player.subscribers == 0 && sent_text().find("Press") != std::string::npos;
        p.feed(" ");
        p.on_empty = [](MemoryPort& q) { q.set_carrier(false); };
    };
    place_ad();
    EXPECT_TRUE(paused_before_gain);
    EXPECT_EQ(player.subscribers, 10);
}

TEST_F(AdsTest, RenamingTheBbsAndTheAlias) {
    struct Case {
        void (*change)();
        ShortString<25> PlayerRecord::*bbs;  // nullptr for the alias
        std::int32_t money;
        const char* keys;
        const char* expected;  // nullptr: unchanged
        std::int32_t money_after;
    };
    // A name costs 100 and, unlike an ad, takes Enter as no. The first case gives two empty names
    // before a real one and still pays once. Exactly 100 is enough, while 99 is refused with a
    // single pause. The last alias is cut to the 25 characters its field holds, and 500 becomes
    // 400.
    const Case cases[] = {
        {change_bbs_name, &PlayerRecord::bbs_name, 100, "y\r\rThe |12Red|07 Board\r",
         "The |12Red|07 Board", 0},
        {change_bbs_name, &PlayerRecord::bbs_name, 500, "\r ", nullptr, 500},
        {change_bbs_name, &PlayerRecord::bbs_name, 99, " ", nullptr, 99},
        {change_game_name, nullptr, 100, "y|14Zapper\r", "|14Zapper", 0},
        {change_game_name, nullptr, 150, "n ", nullptr, 150},
        {change_game_name, nullptr, 500, "yAn alias much longer than twenty-five\r",
         "An alias much longer than", 400},
    };
    for (const Case& c : cases) {
        player = starting_player("TEST CALLER", "Tester");
        player.money = c.money;
        take_caller_bytes();
        ASSERT_TRUE(play(c.keys, c.change)) << c.keys;
        std::string now = c.bbs ? (player.*(c.bbs)).str() : player.game_name.str();
        std::string old = c.bbs ? "Tester's Board" : "Tester";
        EXPECT_EQ(now, c.expected ? c.expected : old) << c.keys;
        EXPECT_EQ(player.money, c.money_after) << c.keys;
        if (c.money < 100) {
            EXPECT_EQ(times_shown("And you don't have that much..."), 1);
        }
    }
}

TEST_F(AdsTest, AnEmptyNameRepeatsTheHint) {
    player.money = 100;
    // Three empty answers and the accepted one make four rounds, each with the hint and the
    // question.
    ASSERT_TRUE(play("y\r\r\rNew\r", change_bbs_name));
    EXPECT_EQ(times_shown("Pssst.. Here's a hint.."), 4);
    EXPECT_EQ(times_shown("What would you like to name your BBS: "), 4);
    EXPECT_EQ(player.bbs_name.str(), "New");
}

TEST_F(AdsTest, ANameThatShowsNothingIsAskedAgain) {
    struct Case {
        void (*change)();
        const char* keys;
    };
    // Colour codes alone and blanks alone both count as empty, so "New" is the third round. The
    // 100 is charged once, not per round.
    const Case cases[] = {
        {change_bbs_name, "y|04|12\r  \rNew\r"},
        {change_game_name, "y|04|12\r  \rNew\r"},
    };
    for (const Case& c : cases) {
        player = starting_player("TEST CALLER", "Tester");
        player.money = 100;
        take_caller_bytes();
        ASSERT_TRUE(play(c.keys, c.change)) << c.keys;
        EXPECT_EQ(times_shown("Pssst.. Here's a hint.."), 3);
        EXPECT_EQ(player.money, 0);
    }
    EXPECT_EQ(player.game_name.str(), "New");
}

// Player mail is addressed by the alias without codes or case, so two aliases that differ only
// there could not be told apart by a sender.
TEST_F(AdsTest, ABoughtAliasThatIsAnotherPlayersMailNameIsRefusedAndCostsNothing) {
    put_player(2, starting_player("SOMEONE ELSE", "|12Zap|07per"));
    player = starting_player("TEST CALLER", "Tester");
    player.money = 150;
    // Another player's alias in another case, without codes, then with
    // other codes; then a free one.
    ASSERT_TRUE(play("yzapper\r|14ZAPPER\rZipper\r", change_game_name));
    EXPECT_EQ(times_shown("Another player already goes by that name. Please choose another."), 2);
    EXPECT_EQ(player.game_name.str(), "Zipper");
    EXPECT_EQ(player.money, 50);
    // Bought and paid for in one step under the lock: the record is saved.
    const PlayerRecord saved = read_slot(1);
    EXPECT_EQ(saved.real_name.str(), "TEST CALLER");
    EXPECT_EQ(saved.game_name.str(), "Zipper");
    EXPECT_EQ(saved.money, 50);
    EXPECT_EQ(read_slot(2).game_name.str(), "|12Zap|07per");
}

TEST_F(AdsTest, TheSameAliasAgainIsNoOtherPlayers) {
    player = starting_player("TEST CALLER", "Tester");
    // The caller's own record is in the file and equals "tester" apart from case. The search has
    // to pass over that slot, or a player could not change just the case of an alias.
    put_player(1, player);
    player.money = 100;
    ASSERT_TRUE(play("ytester\r", change_game_name));
    EXPECT_EQ(player.game_name.str(), "tester");
    EXPECT_EQ(times_shown("Another player already goes by that name"), 0);
}

TEST_F(AdsTest, BurnoutSaidNoChangesNothing) {
    const PlayerRecord before = player;
    ASSERT_TRUE(play("\r ", burnout));
    EXPECT_EQ(player, before);
    EXPECT_EQ(times_shown("You shake those thoughts! It has passed.. This time........"), 1);
    EXPECT_EQ(news(), "");
    // The warning blinks in red; the story after it does not.
    auto screen = caller_screen();
    ASSERT_EQ(screen->row_text(1), "SYSOP BURNOUT!! WARNING!!");
    EXPECT_EQ(screen->cell(1, 1), (ScreenCell{U'S', 4, 0, true}));
    EXPECT_FALSE(screen->cell(1, 3).blink);
}

TEST_F(AdsTest, BurnoutFreesTheRecordAndEndsTheProgram) {
    today_day_of_week = 3;
    PlayerRecord other = starting_player("SOMEONE ELSE", "Other");
    other.subscribers = 3;
    put_player(2, other);
    // 900 against 3 would rank the caller first. Finding the other player in slot 1 afterwards
    // shows that the score was given up before the record was moved; the freed slot reads -5.
    player.subscribers = 900;
    port().on_empty = nullptr;
    type_caller("y");
    ProgramEnd end = expect_program_end(burnout);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_NE(news().find("|12Tester |04died of SysOp burnout today|15!\r\n\r\n"),
              std::string::npos);
    // The record went behind every player with subscribers, then was freed:
    // no slot holds the caller's name, and the freed one keeps its bytes.
    EXPECT_EQ(read_slot(1).real_name.str(), "SOMEONE ELSE");
    // Stays 0 if no slot keeps the alias, and the check after the loop then fails.
    int freed = 0;
    for (int slot = 1; slot <= 100; ++slot) {
        PlayerRecord r = read_slot(slot);
        EXPECT_NE(r.real_name.str(), "TEST CALLER") << slot;
        if (r.game_name.str() == "Tester") {
            freed = slot;
            EXPECT_TRUE(r.real_name.empty());
            EXPECT_EQ(r.subscribers, -5);
        }
    }
    EXPECT_GT(freed, 1);
    EXPECT_EQ(times_shown("Your board no longer fExists."), 1);
}

}  // namespace
