/*
 * Fixes the random draws so that each chore plays a known event, then checks the event's screen
 * and the change in the player's figures. The event tests are tables of EventCase rows: a row
 * gives the draw, the screen marker and a Delta, and expect_delta compares the record with a copy
 * taken before the chore. Chores that may run only once also depend on chore_flags, which lives
 * outside the player record, so a test that repeats one has to reset its flag. The last tests go
 * through the menu, which holds back chores when no work is left.
 */
#include "game/work.h"

#include <gtest/gtest.h>

#include "data/player_file.h"
#include "game/prompts.h"
#include "support/game_fixture.h"

namespace {

// The fields the chores change, as a difference from before.
struct Delta {
    std::int32_t users = 0, subscribers = 0, money = 0, hard_drive = 0, ram = 0, mail_waiting = 0;
    // The figure is the total for a chore, upkeep included: an event that takes one more unit is
    // written as -2.
    std::int32_t work_left = -1;  // the upkeep's unit
};

class WorkTest : public ActivityTest {
  protected:
    WorkTest() {
        // Enough lines that the upkeep never takes subscribers away, and
        // every counter far from its clamps.
        player.nodes = 100;
        player.users = 100;
        player.subscribers = 50;
        player.money = 1000;
        player.hard_drive = 100;
        player.ram = 4;
        player.mail_waiting = 5;
        player.work_left = 10;
    }
    // The copy has to be taken after the case has set its own fields and before play; otherwise
    // the setup itself would count as a change.
    void expect_delta(const PlayerRecord& before, const Delta& d, const std::string& what) {
        EXPECT_EQ(player.users - before.users, d.users) << what;
        EXPECT_EQ(player.subscribers - before.subscribers, d.subscribers) << what;
        EXPECT_EQ(player.money - before.money, d.money) << what;
        EXPECT_EQ(player.hard_drive - before.hard_drive, d.hard_drive) << what;
        EXPECT_EQ(player.ram - before.ram, d.ram) << what;
        EXPECT_EQ(player.mail_waiting - before.mail_waiting, d.mail_waiting) << what;
        EXPECT_EQ(player.work_left - before.work_left, d.work_left) << what;
    }
};

struct EventCase {
    std::uint32_t draw;  // the value random_below hands the event
    const char* screen;
    Delta delta;
    // Setup values for events that split on the player's state. A test applies only those its
    // chore looks at: the ads test sets money, the spy test cd_roms and doors.
    std::int32_t money = 1000, cd_roms = 0, doors = 0;
    std::uint32_t extra_draw = 0;  // ADS1 draws a second number
};

TEST_F(WorkTest, ChatEvents) {
    const std::vector<EventCase> cases = {
        {0, "[CHAT1]", {.subscribers = 1}},
        {1, "[CHAT2]", {.users = 5}},
        {2, "[CHAT3]", {.subscribers = 5}},
        {3, "[CHAT4]", {.users = -5}},
        {4, "[CHAT5]", {}},
        {5, "[CHAT6]", {}},
        {6, "[CHAT7]", {.money = 100}},
        {7, "[CHAT8]", {}},
        {8, "[CHAT9]", {.users = 10}},
    };
    for (const EventCase& c : cases) {
        player.money = c.money;
        const PlayerRecord before = player;
        take_caller_bytes();
        draws({c.draw});
        ASSERT_TRUE(play(" ", chore_chat));
        // The event draw must be the first one made, and its bound of 9 matches draws 0 to 8 in
        // the table. Clearing the list afterwards keeps front pointing at the next case's own
        // draw.
        EXPECT_EQ(random_.bounds.front(), 9u);
        random_.bounds.clear();
        EXPECT_EQ(times_shown(c.screen), 1) << c.screen;
        EXPECT_EQ(times_shown("Doing Sysop Work!"), 1);
        expect_delta(before, c.delta, c.screen);
    }
}

TEST_F(WorkTest, AnswerAdsEvents) {
    // Draw 3 has two outcomes: with 5001 dollars the player pays 5000 and gains 150 subscribers,
    // with exactly 5000 nothing happens, so the player needs more than the price.
    const std::vector<EventCase> cases = {
        {0, "[ADS1]", {.users = 3}, 1000, 0, 0, 3},
        {1, "[ADS2]", {.subscribers = 10}},
        {2, "[ADS3]", {.subscribers = -20}},
        {3, "[ADS4A]", {.subscribers = 150, .money = -5000}, 5001},
        {3, "[ADS4B]", {}, 5000},
        {4, "[ADS5]", {}},
    };
    for (const EventCase& c : cases) {
        player.money = c.money;
        const PlayerRecord before = player;
        take_caller_bytes();
        draws({c.draw});
        // Zero stands for no second draw, so a row can't ask for a second draw of 0. ADS1 draws
        // again below 5, and that number is the gain in users.
        if (c.extra_draw) draws({c.extra_draw});
        ASSERT_TRUE(play(" ", chore_answer_ads));
        EXPECT_EQ(random_.bounds.front(), 5u);
        if (c.extra_draw) {
            EXPECT_EQ(random_.bounds[1], 5u);
        }
        random_.bounds.clear();
        EXPECT_EQ(times_shown(c.screen), 1) << c.screen;
        expect_delta(before, c.delta, c.screen);
    }
    EXPECT_EQ(player.money, 1000);
}

TEST_F(WorkTest, SpyEvents) {
    // Two draws split on what the player owns: draw 2 gives SPY3A with 3 CD-ROMs but SPY3B with 2,
    // and draw 5 gives SPY6A without doors and SPY6B with one.
    const std::vector<EventCase> cases = {
        {0, "[SPY1]", {.subscribers = 1}},  {1, "[SPY2]", {.users = -1}},
        {2, "[SPY3A]", {}, 1000, 3},        {2, "[SPY3B]", {}, 1000, 2},
        {3, "[SPY4]", {.work_left = -2}},   {4, "[SPY5]", {.users = -5}},
        {5, "[SPY6A]", {}, 1000, 0, 0},     {5, "[SPY6B]", {}, 1000, 0, 1},
        {6, "[SPY7]", {.money = 100}},      {7, "[SPY8]", {}},
        {8, "[SPY9]", {.subscribers = -1}}, {9, "[SPY10]", {.ram = 1}},
    };
    // work_left is not refilled between rows. The twelve rows use 13 units from a start of 10, so
    // the later ones run at zero or below and the chore still has to play them.
    for (const EventCase& c : cases) {
        player.cd_roms = c.cd_roms;
        player.doors = c.doors;
        const PlayerRecord before = player;
        take_caller_bytes();
        draws({c.draw});
        ASSERT_TRUE(play(" ", chore_spy));
        EXPECT_EQ(random_.bounds.front(), 10u);
        random_.bounds.clear();
        EXPECT_EQ(times_shown(c.screen), 1) << c.screen;
        expect_delta(before, c.delta, c.screen);
    }
}

TEST_F(WorkTest, MessageBaseEvents) {
    // MSG1 adds to the waiting mail, which starts at 5 so that the count is clear of zero.
    const std::vector<EventCase> cases = {
        {0, "[MSG1]", {.mail_waiting = 4}},
        {1, "[MSG2]", {.users = 5}},
        {2, "[MSG3]", {}},
        {3, "[MSG4]", {}},
        {4, "[MSG5]", {}},
        {5, "[MSG6]", {.subscribers = 3}},
        {6, "[MSG7]", {.users = 10}},
        {7, "[MSG8]", {.subscribers = 3}},
        {8, "[MSG9]", {.users = -2, .subscribers = -3}},
    };
    for (const EventCase& c : cases) {
        const PlayerRecord before = player;
        take_caller_bytes();
        draws({c.draw});
        ASSERT_TRUE(play(" ", chore_read_messages));
        EXPECT_EQ(random_.bounds.front(), 9u);
        random_.bounds.clear();
        EXPECT_EQ(times_shown(c.screen), 1) << c.screen;
        expect_delta(before, c.delta, c.screen);
    }
}

// SPY4 takes one unit beyond the upkeep's, and the result isn't held at zero: 1 - 2 = -1.
TEST_F(WorkTest, SpyFourWithOneUnitLeftEndsBelowZero) {
    player.work_left = 1;
    draws({3});
    ASSERT_TRUE(play(" ", chore_spy));
    EXPECT_EQ(player.work_left, -1);
}

TEST_F(WorkTest, HousekeepingChoresOncePerRun) {
    struct Case {
        void (*chore)();
        // A pointer to member lets one loop check a different flag for each chore.
        bool ChoreFlags::*flag;
        std::uint32_t bound;
        const char* first_line;
        bool subscribers;  // the gain goes to subscribers, else users
    };
    const Case cases[] = {
        {chore_pack_drive, &ChoreFlags::drive_packed, 20,
         "You pack your hard drive, and fix some corrupted files.", false},
        {chore_pack_users, &ChoreFlags::users_packed, 20,
         "You pack your users file, and remove the people that haven't called", false},
        {chore_clean_computer, &ChoreFlags::computer_cleaned, 5,
         "You turn off your machine, pull the lid off, and clean the dust", false},
        {chore_check_uploads, &ChoreFlags::uploads_checked, 10,
         "You take some time to make sure that your new uploads are shareware", true},
    };
    for (const Case& c : cases) {
        PlayerRecord before = player;
        take_caller_bytes();
        random_.bounds.clear();
        // The highest value the bound allows is drawn, and the gain equals the draw: a bound of 20
        // gives 19 users, the upload check's bound of 10 gives 9 subscribers.
        draws({c.bound - 1});
        ASSERT_TRUE(play(" ", c.chore));
        EXPECT_TRUE(chore_flags.*(c.flag));
        EXPECT_EQ(random_.bounds.front(), c.bound) << c.first_line;
        Delta d;
        (c.subscribers ? d.subscribers : d.users) = static_cast<std::int32_t>(c.bound - 1);
        expect_delta(before, d, c.first_line);
        EXPECT_EQ(times_shown(c.first_line), 1);

        // The second time costs nothing and changes nothing.
        before = player;
        take_caller_bytes();
        random_.bounds.clear();
        // The chore's flag is still set from the first run, so the refusal has to come before the
        // upkeep and before any draw: not even a unit of work is spent.
        ASSERT_TRUE(play(" ", c.chore));
        EXPECT_EQ(player, before) << c.first_line;
        EXPECT_TRUE(random_.bounds.empty());
        EXPECT_EQ(times_shown("You only need to do this once a day."), 1);
        EXPECT_EQ(times_shown(c.first_line), 0);
    }
}

TEST_F(WorkTest, VirusScanOutcomes) {
    struct Case {
        std::uint32_t draw;
        const char* line;
        Delta delta;
        std::int32_t disk = 100;
    };
    // Draw 2 is a virus and draw 6 a virus caught in time; 0 and 9 both find nothing. The loss is
    // a full 10 megs even on a disk of 4, which ends at -6.
    const Case cases[] = {
        {2, "OH NO! VIRUS found! You lose 10 megs.", {.hard_drive = -10}},
        {2, "OH NO! VIRUS found! You lose 10 megs.", {.hard_drive = -10}, 4},
        {6, "megs for your quick reaction!", {.hard_drive = 10}},
        {0, "All clear! No virus infections found.", {.users = 5}},
        {9, "All clear! No virus infections found.", {.users = 5}},
    };
    for (const Case& c : cases) {
        // Without this reset the second row would get the once-a-day refusal instead of a scan.
        chore_flags.virus_scanned = false;
        player.hard_drive = c.disk;
        const PlayerRecord before = player;
        take_caller_bytes();
        draws({c.draw});
        ASSERT_TRUE(play(" ", chore_virus_scan));
        EXPECT_EQ(times_shown(c.line), 1) << c.line;
        expect_delta(before, c.delta, c.line);
    }
    // The flag set by the last row is left in place here, so this scan is refused.
    const PlayerRecord before = player;
    take_caller_bytes();
    ASSERT_TRUE(play(" ", chore_virus_scan));
    EXPECT_EQ(player, before);
    EXPECT_EQ(times_shown("You only need to do this once a day."), 1);
}

TEST_F(WorkTest, ScannerCountsRamOnRowEight) {
    // The scan as chore 1 plays it, stopped before the result.
    work_header();
    blank_line();
    scanner_animation();
    auto screen = caller_screen();
    EXPECT_EQ(screen->row_text(4), "C:\\>SCAN");
    EXPECT_EQ(screen->row_text(8), "Scanning 640K RAM");
    EXPECT_NE(screen->row_text(5).find("Zep-Scan 2.41"), std::string::npos);
}

TEST_F(WorkTest, MenuWithNoWorkLeftTakesOnlyQuit) {
    player.work_left = 0;
    const PlayerRecord before = player;
    // All nine digits are ignored without even drawing the menu again, and the small q is accepted
    // for leaving.
    ASSERT_TRUE(play("123456789q", sysop_work_menu));
    EXPECT_EQ(player, before);
    EXPECT_EQ(times_shown("[WORKMENU]"), 1);
    EXPECT_EQ(times_shown("Doing Sysop Work!"), 0);
}

TEST_F(WorkTest, MenuRunsChoresAndShowsWorkLeft) {
    player.work_left = 7;
    draws({4});  // CHAT5, which changes nothing
    // Key 6 starts the chat chore, the space ends its pause, and the menu comes back for the Q,
    // which makes two menus.
    ASSERT_TRUE(play("6 Q", sysop_work_menu));
    EXPECT_EQ(player.work_left, 6);
    EXPECT_EQ(times_shown("[CHAT5]"), 1);
    EXPECT_EQ(times_shown("[WORKMENU]"), 2);
    auto screen = caller_screen();
    // The second menu must show the count after the chore, 7 - 1 = 6, at offset 22 of row 13.
    EXPECT_EQ(screen->row_text(13).substr(22, 1), "6");
}

}  // namespace
