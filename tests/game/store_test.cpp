/*
 * Runs the store's purchases with scripted keystrokes and checks what they leave behind: the
 * player record, the text sent to the caller and the news. A case sets up the record, hands the
 * keys and a purchase function to play, and then compares. upgraded and catalogue supply the
 * starting state: a player whose computer takes hardware, and price lists with easily computed
 * figures. The record and the text sent carry over from one play to the next within a test, so
 * loops that search the output call take_caller_bytes first.
 */
#include "game/store.h"

#include <gtest/gtest.h>

#include "data/game_day.h"
#include "data/news_masthead.h"
#include "data/player_file.h"
#include "game/prompts.h"
#include "support/game_fixture.h"

namespace {

class StoreTest : public ActivityTest {
  protected:
    // Sets only the fields named here; nodes, doors and the CD-ROM count keep the values they had.
    // The disk size of 100 also fixes the disk price at 2 dollars a meg until a test changes it.
    void upgraded(std::int32_t money) {
        player.can_run_better = true;
        player.money = money;
        player.max_ram = 16;
        player.max_nodes = 8;
        player.hard_drive = 100;
        player.ram = 4;
    }
    // Entries run from 1, like the numbers a caller types, and slot 0 is left alone. Computer k
    // costs 1000k and holds 4k megs; software k costs 500k and supports 2k nodes. Expected results
    // can be worked out from the number typed: software 3 costs 1500 and supports 6 nodes.
    void catalogue(int computers, int programs) {
        cpu_type_count = computers;
        for (int k = 1; k <= computers; ++k)
            cpu_types[static_cast<std::size_t>(k)] = {"CPU" + std::to_string(k), 4 * k, 1000 * k};
        software_type_count = programs;
        for (int k = 1; k <= programs; ++k)
            software_types[static_cast<std::size_t>(k)] = {"Soft" + std::to_string(k), 2 * k,
                                                           500 * k};
    }
};

TEST_F(StoreTest, TheOldComputerBuysNoHardwareButDoorsSoftwareAndComputers) {
    struct Case {
        void (*buy)();
        const char* refusal;
    };
    const Case cases[] = {
        {buy_hard_drive, "You can't buy a better hard drive with that old CPU!"},
        {buy_cd_roms, "You need a better CPU first!"},
        {buy_nodes, "ACK! You need a better CPU!"},
        {buy_ram, "You need a better CPU first!"},
    };
    player.money = 100000;
    const PlayerRecord before = player;
    // The script is a single space, with no digits for a count, so each refusal has to come before
    // the how-many question. Comparing the whole record also catches a change to a field the case
    // isn't about.
    for (const Case& c : cases) {
        take_caller_bytes();
        ASSERT_TRUE(play(" ", c.buy));
        EXPECT_NE(sent_text().find(c.refusal), std::string::npos) << c.refusal;
        EXPECT_EQ(player, before) << c.refusal;
    }
    catalogue(2, 2);
    ASSERT_TRUE(play("y ", buy_door));
    EXPECT_EQ(player.doors, 1);
    ASSERT_TRUE(play("1\r ", buy_software));
    EXPECT_EQ(player.bbs_software.str(), "Soft1");
    // The n turns down networking, which is offered because over 98,000 dollars are left after the
    // purchases so far. Even the first computer in the list has to set can_run_better.
    ASSERT_TRUE(play("1\rn ", buy_computer));
    EXPECT_TRUE(player.can_run_better);
    EXPECT_EQ(player.cpu_name.str(), "CPU1");
}

// RAM costs 50 dollars a meg: 4 megs take 200 of the 300 dollars, and 1 + 4 = 5 stays within the
// computer's limit of 8.
TEST_F(StoreTest, BuyingRamAsInTheExample) {
    upgraded(300);
    player.ram = 1;
    player.max_ram = 8;
    ASSERT_TRUE(play("4\r ", buy_ram));
    EXPECT_EQ(player.ram, 5);
    EXPECT_EQ(player.money, 100);
    EXPECT_NE(sent_text().find("Thank you! You now have 5 megs of RAM!"), std::string::npos);
    // The Mini-Stats box stood at column 50 before the result.
    EXPECT_NE(sent_text().find("Current RAM: 1"), std::string::npos);
}

TEST_F(StoreTest, RamRefusals) {
    struct Case {
        std::int32_t money, ram, max_ram;
        const char* keys;
        const char* message;  // nullptr: straight back to the store, no pause
    };
    // The first row is one dollar short of 4 x 50 = 200; the second would make 5 + 4 = 9 megs
    // where 8 fit. In the last row the digits taken are 1234, which breaks both rules, and the
    // money message is expected, so the price is tested before the limit.
    const Case cases[] = {
        {199, 1, 8, "4\r ", "You need more money!"},
        {1000, 5, 8, "4\r ", "You need a better CPU!"},
        {1000, 1, 8, "-5\r", nullptr},
        {1000, 1, 8, "0\r", nullptr},
        {1000, 1, 8, "\r", nullptr},
        {1000, 1, 8, "-\r", nullptr},
        {1000, 1, 8, "5-3\r", nullptr},
        {1000, 1, 8, "12345\r ", "You need more money!"},  // a fifth digit is not taken
    };
    for (const Case& c : cases) {
        upgraded(c.money);
        player.ram = c.ram;
        player.max_ram = c.max_ram;
        const PlayerRecord before = player;
        take_caller_bytes();
        ASSERT_TRUE(play(c.keys, buy_ram)) << c.keys;
        EXPECT_EQ(player, before) << c.keys;
        if (c.message) {
            EXPECT_NE(sent_text().find(c.message), std::string::npos) << c.keys;
        } else {
            EXPECT_EQ(sent_text().find("Press"), std::string::npos) << c.keys;
        }
    }
}

TEST_F(StoreTest, DiskPriceDependsOnTheSizeBeforeThePurchase) {
    // The price of a meg is the current size divided by 50, rounded down, but at least 1: 10 / 50
    // gives 0 and is raised to 1, 99 / 50 gives 1, 1000 / 50 gives 20. The 99 row passes 100
    // during the purchase and still pays 10 x 1, because the whole order is billed at the old
    // size's price.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {10, 1}, {49, 1}, {99, 1}, {100, 2}, {1000, 20}};
    for (const auto& [size, price] : cases) {
        upgraded(1000);
        player.hard_drive = size;
        take_caller_bytes();
        ASSERT_TRUE(play("10\r ", buy_hard_drive));
        EXPECT_EQ(player.hard_drive, size + 10);
        EXPECT_EQ(player.money, 1000 - 10 * price) << size;
        EXPECT_NE(sent_text().find("You now have " + std::to_string(size + 10) + " megs!"),
                  std::string::npos);
    }
    // At 100 megs the price is 2, so 10 megs cost 20, one dollar more than the player has.
    upgraded(19);
    player.hard_drive = 100;
    ASSERT_TRUE(play("10\r ", buy_hard_drive));
    EXPECT_EQ(player.hard_drive, 100);
    EXPECT_NE(sent_text().find("You need more money!"), std::string::npos);
}

TEST_F(StoreTest, HugeCountsNeverWrapIntoASmallBill) {
    upgraded(1000);
    player.hard_drive = 2000000000;  // 40,000,000 dollars a meg
    // The bill is 9999 x 40,000,000 = 399,960,000,000, far beyond a 32-bit integer, so comparing
    // it with the player's money takes arithmetic wider than the fields themselves.
    ASSERT_TRUE(play("9999\r ", buy_hard_drive));
    EXPECT_EQ(player.hard_drive, 2000000000);
    EXPECT_EQ(player.money, 1000);
}

TEST_F(StoreTest, CdRoms) {
    upgraded(650);
    // A CD-ROM costs 300 dollars: 650 - 2 x 300 leaves 50, too little for the third one tried
    // next.
    ASSERT_TRUE(play("2\r ", buy_cd_roms));
    EXPECT_EQ(player.cd_roms, 2);
    EXPECT_EQ(player.money, 50);
    EXPECT_NE(sent_text().find("Enjoy! You now have 2 CD's online!"), std::string::npos);
    ASSERT_TRUE(play("1\r ", buy_cd_roms));
    EXPECT_EQ(player.cd_roms, 2);
    EXPECT_NE(sent_text().find("You need more money!"), std::string::npos);
}

TEST_F(StoreTest, NodeRules) {
    struct Case {
        std::int32_t nodes, waiting, max_nodes, hard_drive, ram, money;
        const char* keys;
        const char* message;
        std::int32_t waiting_after;
    };
    // A script of a lone space marks a refusal given before the count is asked. After the count,
    // the lines already in are added to those wanted: 1 + 3 = 4 lines need 40 megs of disk and 4
    // of RAM, so 30 or 3 is refused, while 20 megs of disk are just enough for 1 + 1.
    const Case cases[] = {
        {1, 0, 1, 100, 8, 1000, " ", "You need better BBS Software!", 0},
        {1, 0, 8, 10, 8, 1000, " ", "You need a bigger Hard Drive!", 0},
        {1, 0, 8, 100, 1, 1000, " ", "You need more RAM, or a better CPU!", 0},
        {1, 0, 8, 20, 8, 1000, "1\r ", "The Phone Co. will install 1 lines tommorrow!", 1},
        {1, 1, 8, 100, 8, 1000, "2\r ", "The Phone Co. will install 3 lines tommorrow!", 3},
        {1, 0, 8, 100, 8, 199, "2\r ", "You need more money!", 0},
        {2, 1, 2, 100, 8, 1000, "1\r ", "Your software only supports 2 nodes!", 1},
        {1, 0, 8, 30, 8, 1000, "3\r ", "You need 10 megs of hard drive per node!", 0},
        {1, 0, 8, 100, 3, 1000, "3\r ", "You need 1 meg of RAM per node!", 0},
        {1, 0, 8, 100, 8, 1000, "0\r", nullptr, 0},
    };
    for (const Case& c : cases) {
        upgraded(c.money);
        player.nodes = c.nodes;
        player.nodes_waiting = c.waiting;
        player.max_nodes = c.max_nodes;
        player.hard_drive = c.hard_drive;
        player.ram = c.ram;
        take_caller_bytes();
        ASSERT_TRUE(play(c.keys, buy_nodes)) << c.keys;
        EXPECT_EQ(player.nodes_waiting, c.waiting_after) << (c.message ? c.message : "none");
        EXPECT_EQ(player.nodes, c.nodes);
        // A line is paid for when it is ordered, 100 dollars each, but it goes to nodes_waiting
        // and leaves nodes as it was. With one waiting and two ordered, the message speaks of all
        // 3 while the bill covers the 2 new ones.
        EXPECT_EQ(player.money, c.money - 100 * (c.waiting_after - c.waiting));
        if (c.message) {
            EXPECT_NE(sent_text().find(c.message), std::string::npos) << c.message;
        }
    }
}

// Networking costs 100 dollars and adds 4 megs to what the computer holds: 5000 - 3000 - 100 =
// 1900, and 12 + 4 = 16. It doesn't move to a new computer for free: a networked player pays again
// without being asked, and one left with 99 dollars loses it.
TEST_F(StoreTest, ComputerListAndNetworking) {
    catalogue(10, 1);
    struct Case {
        std::int32_t money;
        bool networked;
        const char* keys;
        std::int32_t money_after, max_ram_after;
        bool networked_after;
        bool message;
    };
    // Computer 3 costs 3000 and holds 12 megs; the player's old one holds 4.
    const Case cases[] = {
        {3099, true, "3\r", 99, 12, false, false},   // no money for networking: no question
        {5000, true, "3\r ", 1900, 16, true, true},  // networked already: no question
        {5000, false, "3\ry ", 1900, 16, true, true}, {5000, false, "3\rn ", 2000, 12, false, true},
        {2999, false, "3\r ", 2999, 4, false, true},  // "You need more money!"
    };
    for (const Case& c : cases) {
        player.money = c.money;
        player.networked = c.networked;
        player.max_ram = 4;
        player.cpu_name.set("8088");
        player.can_run_better = false;
        take_caller_bytes();
        ASSERT_TRUE(play(c.keys, buy_computer)) << c.keys;
        EXPECT_EQ(player.money, c.money_after) << c.keys << " with " << c.money;
        EXPECT_EQ(player.max_ram, c.max_ram_after) << c.keys << " with " << c.money;
        EXPECT_EQ(player.networked, c.networked_after) << c.keys << " with " << c.money;
        // A refused purchase leaves the money alone, so a changed sum tells the bought rows from
        // the refused one.
        bool bought = c.money_after != c.money;
        EXPECT_EQ(player.can_run_better, bought);
        EXPECT_EQ(player.cpu_name.str(), bought ? "CPU3" : "8088");
        // The message flag is also true for the refusal, so the closing line is due only where a
        // purchase went through as well. The 3099 row buys but ends without that line.
        EXPECT_EQ(sent_text().find("I hope you enjoy your new system!") != std::string::npos,
                  c.message && bought);
    }
    std::string shown = sent_text();
    // Names are padded to 24 columns, 4 + 20 and 5 + 19, and the number with its dot takes the
    // same width for 9 and 10, so the prices line up.
    EXPECT_NE(shown.find("  9.  CPU9" + std::string(20, ' ') + "$9000"), std::string::npos);
    EXPECT_NE(shown.find("  10. CPU10" + std::string(19, ' ') + "$10000"), std::string::npos);
    // Computer 3 isn't the last of the 10 listed, so none of these purchases is news.
    EXPECT_EQ(news(), "");
}

TEST_F(StoreTest, ChoicesOutsideTheListBuyNothing) {
    catalogue(3, 3);
    player.money = 100000;
    const PlayerRecord before = player;
    // Both lists hold three entries, so 4 is the first number past the end. Money is plentiful,
    // which rules out the price as the reason nothing is bought.
    for (const char* keys : {"0\r ", "4\r ", "\r ", "-1\r ", "99\r "}) {
        ASSERT_TRUE(play(keys, buy_computer)) << keys;
        ASSERT_TRUE(play(keys, buy_software)) << keys;
        EXPECT_EQ(player, before) << keys;
    }
}

TEST_F(StoreTest, TheLastEntryOfEitherListMakesTheNews) {
    catalogue(3, 3);
    player.money = 100000;
    // Entry 2 of 3 has to stay out of the news. The n declines networking, whose 100 dollars would
    // otherwise upset the sum checked at the end.
    ASSERT_TRUE(play("2\rn ", buy_computer));
    ASSERT_TRUE(play("2\r ", buy_software));
    EXPECT_EQ(news(), "");
    ASSERT_TRUE(play("3\rn ", buy_computer));
    ASSERT_TRUE(play("3\r ", buy_software));
    // There was no paper: the first item started one.
    EXPECT_EQ(news(), news_new_paper(today_day_of_week, today_year, today_month, today_day) +
                          "|13Tester |05bought |13CPU3 |05today!\r\n\r\n"
                          "|13Tester |05bought |13Soft3 |05today!\r\n\r\n");
    EXPECT_EQ(player.max_nodes, 6);
    EXPECT_EQ(player.bbs_software.str(), "Soft3");
    EXPECT_EQ(player.money, 100000 - 2000 - 1000 - 3000 - 1500);
}

// Soft2 costs 1000 dollars and supports 4 nodes. The 3 nodes and 2 waiting lines together exceed
// that, yet the purchase replaces the software without trimming either number.
TEST_F(StoreTest, SoftwareNeedsMoneyAndLeavesTheNodesAlone) {
    catalogue(1, 2);
    player.money = 999;
    player.nodes = 3;
    player.nodes_waiting = 2;
    ASSERT_TRUE(play("2\r ", buy_software));
    EXPECT_NE(sent_text().find("You need more money!"), std::string::npos);
    EXPECT_EQ(player.bbs_software.str(), "RBBS");
    player.money = 1000;
    ASSERT_TRUE(play("2\r ", buy_software));
    EXPECT_EQ(player.max_nodes, 4);
    EXPECT_EQ(player.money, 0);
    EXPECT_EQ(player.nodes, 3);
    EXPECT_EQ(player.nodes_waiting, 2);
}

TEST_F(StoreTest, Doors) {
    struct Case {
        std::int32_t money;
        const char* keys;
        std::int32_t doors, money_after;
    };
    // A door costs 75 dollars. With 74 the player isn't asked, hence the script without an answer;
    // Enter alone counts as yes.
    const Case cases[] = {
        {74, " ", 0, 74}, {75, "y ", 1, 0}, {75, "\r ", 1, 0}, {200, "n ", 0, 200}};
    for (const Case& c : cases) {
        player.money = c.money;
        player.doors = 0;
        take_caller_bytes();
        ASSERT_TRUE(play(c.keys, buy_door)) << c.money << c.keys;
        EXPECT_EQ(player.doors, c.doors);
        EXPECT_EQ(player.money, c.money_after);
        if (c.money < 75) {
            EXPECT_NE(sent_text().find("And it seems you don't have that much!"),
                      std::string::npos);
        }
        if (c.doors) {
            EXPECT_NE(sent_text().find("You now have 1 DoorGames online!"), std::string::npos);
        }
    }
}

TEST_F(StoreTest, MenuDispatchesAndShowsTheStatusPanel) {
    upgraded(300);
    player.ram = 1;
    player.max_ram = 8;
    // The keys after R belong to the RAM purchase it starts: 4, Enter and a space for the pause.
    // If the menu took one of them itself, RAM would not reach 5 and the screen counts below would
    // shift.
    ASSERT_TRUE(play("xR4\r V ?BQQ", computer_store));
    EXPECT_EQ(player.ram, 5);
    EXPECT_EQ(times_shown("[STORE]"), 5);
    EXPECT_EQ(times_shown("[BACKANSI]"), 1);
    EXPECT_NE(sent_text().find("BBS Software"), std::string::npos);
}

TEST_F(StoreTest, MiniStatsBoxesOnTheCallersScreen) {
    upgraded(1234);
    player.hard_drive = 250;
    ASSERT_TRUE(play("0\r", [] { buy_hard_drive(); }));
    // The screen was cleared when the count was refused; draw the box again
    // to see it where the caller sees it.
    take_caller_bytes();
    // The arguments match the player set up above: 250 / 50 makes the price 5, and 1234 / 5 rounds
    // down to the 246 megs shown as affordable.
    show_drive_stats(5, 1234, 250);
    auto screen = caller_screen();
    const char* rows[] = {"╔══════[ Mini-Stats ]══════╗", "║ Price per meg: $5        ║",
                          "║ You can afford: 246      ║", "║ You have: $1234          ║",
                          "║ Current Megs: 250        ║", "╚══════════════════════════╝"};
    for (int r = 0; r < 6; ++r) {
        std::string row = screen->row_text(r + 1);
        ASSERT_GE(row.size(), 49u) << r;
        // Column 50 onwards (the box is drawn over the right of the screen).
        std::string from50;
        // The row is UTF-8, where a box-drawing character takes three bytes, so byte offsets and
        // screen columns differ. The loop counts one column per character, reading its length from
        // the lead byte: 0xC0 and up means two bytes, 0xE0 three, 0xF0 four.
        int col = 1;
        for (std::size_t i = 0; i < row.size(); ++col) {
            std::size_t len = 1;
            unsigned char b = static_cast<unsigned char>(row[i]);
            if (b >= 0xf0)
                len = 4;
            else if (b >= 0xe0)
                len = 3;
            else if (b >= 0xc0)
                len = 2;
            if (col >= 50) from50 += row.substr(i, len);
            i += len;
        }
        EXPECT_EQ(from50, rows[r]);
    }
}

}  // namespace
