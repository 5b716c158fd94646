/*
 * Runs the ranking against a real player file: records are written to slots, rank_players sorts
 * them by subscribers, highest first, and the slots are read back. Later tests cover what hangs on
 * the order: the playing caller's slot number, the bulletins and the list of sysops. A slot whose
 * real name has length zero counts as free. The last test puts two processes on the same file, one
 * ranking while the other saves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "platform/file.h"

#include "data/file_journal.h"
#include "data/player_file.h"
#include "door/input.h"
#include "game/prompts.h"
#include "game/ranking.h"
#include "game/state.h"
#include "support/fork_children.h"
#include "support/game_fixture.h"
#include "text/game_files.h"

namespace {

class RankingTest : public GameFixture {
  protected:
    void SetUp() override {
        write_game_data();
        start_game("Test Caller");
    }
    std::vector<std::int32_t> subscribers_by_slot(int n) const {
        std::vector<std::int32_t> out;
        for (int slot = 1; slot <= n; ++slot) out.push_back(read_slot(slot).subscribers);
        return out;
    }
};

TEST_F(RankingTest, RanksEveryUsedSlotWithTheFreeSlotsAfterThePlayers) {
    // Setting the length to zero frees the slot while the rest of the record stays, which sets it
    // apart from never_used below.
    PlayerRecord freed = make_player("GONE", "Gone", -5);
    freed.real_name.length = 0;
    PlayerRecord never_used;
    struct Case {
        const char* name;
        std::vector<PlayerRecord> players;
        std::vector<std::string> want;  // real names by slot; "-" a free slot
    } cases[] = {
        {"in a row",
         {make_player("A", "a", 5), make_player("B", "b", 50), make_player("C", "c", 20)},
         {"B", "C", "A", "-"}},
        // A burnout's hole no longer stops the ranking: the players below it
        // are ranked with the others and the hole goes to the end.
        {"hole from a burnout",
         {make_player("A", "a", 100), freed, make_player("B", "b", 200)},
         {"B", "A", "-", "-"}},
        {"hole and a player lower down",
         {make_player("A", "a", 1), make_player("B", "b", 2), freed, make_player("D", "d", 90)},
         {"D", "B", "A", "-"}},
        {"one player", {make_player("A", "a", 3)}, {"A", "-"}},
        // A free slot never climbs over a player, whatever the counts.
        {"negative counts", {make_player("A", "a", -5), make_player("B", "b", 0)}, {"B", "A", "-"}},
        {"never-used holes",
         {never_used, make_player("A", "a", 1), never_used, make_player("B", "b", 1)},
         {"A", "B", "-", "-", "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_players(c.players);
        rank_players();
        std::vector<std::string> got;
        // But for "hole and a player lower down", the wanted list runs one slot past the records
        // written, and that slot has to read as free.
        for (int slot = 1; slot <= static_cast<int>(c.want.size()); ++slot) {
            PlayerRecord r = read_slot(slot);
            got.push_back(r.real_name.empty() ? "-" : r.real_name.str());
        }
        EXPECT_EQ(got, c.want);
    }
}

// The freed record starts in the middle and has to end in slot 3 with its old contents, behind the
// players with 2 and 1 subscribers.
TEST_F(RankingTest, AFreedSlotKeepsItsBytesBehindThePlayers) {
    PlayerRecord freed = make_player("GONE", "Gone", -5);
    freed.real_name.length = 0;
    write_players({make_player("A", "a", 1), freed, make_player("B", "b", 2)});
    rank_players();
    EXPECT_EQ(read_slot(1).real_name.str(), "B");
    EXPECT_EQ(read_slot(2).real_name.str(), "A");
    EXPECT_EQ(read_slot(3), freed) << "only moved, never cleared";
    EXPECT_FALSE(journal_pending(game_file::players)) << "no change is pending once it is made";
}

TEST_F(RankingTest, AReversedFullFileEndsInOrderWithRecordsIntact) {
    std::vector<PlayerRecord> all;
    for (int i = 0; i < 100; ++i) {
        // Dividing by 2 gives neighbours the same count: P0 and P1 have 0, P98 and P99 have 49.
        PlayerRecord r = make_player("P" + std::to_string(i), "p" + std::to_string(i), i / 2);
        // Bytes that differ by player show that the whole record moves, not just the name and the
        // count.
        r.reserved2 = {static_cast<std::uint8_t>(i), 1, 2, 3};
        all.push_back(r);
    }
    write_players(all);
    rank_players();
    // Odd slots hold the even-numbered player of a pair: slot 1 is 99 - 1 = P98, slot 2 is 101 - 2
    // = P99, and the file ends with P0 in slot 99 and P1 in slot 100.
    for (int slot = 1; slot <= 100; ++slot) {
        // Equal counts keep their order: P98 before P99, P96 before P97 ...
        int i = slot % 2 == 1 ? 99 - slot : 101 - slot;
        PlayerRecord want = all[static_cast<std::size_t>(i)];
        EXPECT_EQ(read_slot(slot), want) << "slot " << slot;
    }
    std::string zero(433, '\0');
    EXPECT_EQ(file(game_file::players).substr(0, 433), zero) << "record 0 is never written";
}

// With a key waiting, ranking makes one exchange and returns: 1, 2, 3 becomes 2, 1, 3, and the 3
// has not moved yet. The key is noticed but not read, so door_get_key still returns it.
TEST_F(RankingTest, AWaitingKeyStopsAfterOneStepAndStaysForTheNextPrompt) {
    write_players({make_player("A", "a", 1), make_player("B", "b", 2), make_player("C", "c", 3)});
    type_caller("k");
    rank_players();
    EXPECT_EQ(subscribers_by_slot(3), (std::vector<std::int32_t>{2, 1, 3}));
    EXPECT_TRUE(door_key_waiting());
    EXPECT_TRUE(caller_screen_contains("Sorting High Scores [")) << screen_text();
    EXPECT_EQ(door_get_key(), 'k');
    rank_players();  // an aborted ranking is finished by the next one
    EXPECT_EQ(subscribers_by_slot(3), (std::vector<std::int32_t>{3, 2, 1}));
}

TEST_F(RankingTest, SaveAndRankFindsThePlayerAgain) {
    write_players({make_player("BOB", "Bob", 10), make_player("TEST CALLER", "Me", 5)});
    open_player_file();
    load_player(2, caller_key());
    // Changes the record in memory alone. save_and_rank has to write it to slot 2 before the
    // ranking moves it to slot 1, and then point player_slot at the new place.
    player.subscribers = 99;
    save_and_rank();
    EXPECT_EQ(player_slot, 1);
    EXPECT_EQ(player.subscribers, 99);
    EXPECT_EQ(read_slot(1).real_name.str(), "TEST CALLER");
    EXPECT_EQ(read_slot(2).real_name.str(), "BOB");
}

TEST_F(RankingTest, TheQuitsRankingAndABurnoutsWriteTheBulletinsOfTheirList) {
    PlayerRecord bob = make_player("BOB", "Bob", 10);
    bob.bbs_name.set("Bob's Board");
    PlayerRecord me = make_player("TEST CALLER", "Me", 5);
    me.bbs_name.set("My Board");
    write_players({bob, me});
    open_player_file();
    load_player(2, caller_key());
    player.subscribers = 99;
    save_and_rank();
    const std::string json = file(game_file::bulletin_json);
    // My Board has 99 subscribers against 10 by now, so it has to come first.
    EXPECT_LT(json.find("My Board"), json.find("Bob's Board")) << json;
    free_and_rank();
    EXPECT_EQ(file(game_file::bulletin_json).find("My Board"), std::string::npos) << "burnt out";
    EXPECT_NE(file(game_file::bulletin_ascii).find("Bob's Board"), std::string::npos);
}

TEST_F(RankingTest, TheSysopListShowsUsedSlotsOnly) {
    PlayerRecord freed = make_player("GONE", "Gone", 0);
    freed.real_name.length = 0;
    PlayerRecord coded = make_player("C", "|14A colourful alias that is too long", 7);
    coded.bbs_name.set("Board");
    coded.users = 123;
    coded.nodes = 4;
    write_players({coded, freed, make_player("D", "Dee", 1)});
    type_caller(" ");
    list_sysops();
    auto screen = caller_screen();
    EXPECT_EQ(screen->row_text(1), "LISTSYSOPSHDR shown");
    // The alias has a field of 24 visible characters after two blanks, so the colour code costs no
    // room and the text is cut inside "is". The numbers follow in the order users, subscribers,
    // nodes.
    EXPECT_EQ(screen->row_text(2), "  A colourful alias that i" + std::string("Board") +
                                       std::string(20, ' ') + "123" + std::string(5, ' ') + "7" +
                                       std::string(11, ' ') + "4");
    EXPECT_EQ(screen->cell(3, 2).fg, 14) << "the alias keeps its colour";
    EXPECT_EQ(screen->row_text(3).substr(0, 26), "  Dee                     ")
        << "no blank line for the free slot";
}

// The 24 characters of the alias field are split here: 14 for the alias, a blank, and 9 for the
// part of the real name from the @ on. A real name without an @ leaves that part blank. The
// board's name still starts at column 27, as in the ordinary list.
TEST_F(RankingTest, InAGameOfManyBoardsTheBoardStandsBesideTheAlias) {
    session.game_server = true;
    PlayerRecord bob = make_player("BOB@HAVEN", "Bob", 9);
    bob.bbs_name.set("Board");
    PlayerRecord cut =
        make_player("A VERY LONG NAME ~ABCDEFGH@PIER2", "|12An alias longer than fits", 3);
    cut.bbs_name.set("Other");
    PlayerRecord untagged = make_player("PLAIN", "Plain", 1);
    untagged.bbs_name.set("Third");
    write_players({bob, cut, untagged});
    type_caller(" ");
    list_sysops();
    auto screen = caller_screen();
    EXPECT_EQ(screen->row_text(2).substr(0, 31), "  Bob            @HAVEN   Board");
    EXPECT_EQ(screen->row_text(3).substr(0, 31), "  An alias longe @PIER2   Other");
    EXPECT_EQ(screen->cell(18, 2).fg, 8) << "the board in dark grey";
    EXPECT_EQ(screen->row_text(4).substr(0, 31), "  Plain                   Third");
    session.game_server = false;
}

TEST_F(RankingTest, SysopListColumnsLineUpWhenANameShowsABar) {
    // A bar that starts no colour code is shown, so it takes a column.
    std::vector<PlayerRecord> players;
    // |Jo and |50 are no colour codes and the last bar has nothing behind it, so these stay
    // visible; |14 is a colour and takes no room.
    for (const char* alias : {"Pipe|Joe", "50|50", "|14Gold", "Tail|"}) {
        PlayerRecord p = make_player(alias, alias, 1);
        p.bbs_name.set("Board");
        players.push_back(p);
    }
    write_players(players);
    type_caller(" ");
    list_sysops();
    auto screen = caller_screen();
    const char* shown[] = {"Pipe|Joe", "50|50", "Gold", "Tail|"};
    for (int row = 2; row <= 5; ++row) {
        const std::string text = screen->row_text(row);
        const std::string alias = shown[row - 2];
        EXPECT_EQ(text.substr(0, 26), "  " + alias + std::string(24 - alias.size(), ' ')) << text;
        EXPECT_EQ(text.substr(26, 5), "Board") << text;
    }
}

TEST_F(RankingTest, RankingOnOneNodeNeverLosesASaveOnAnother) {
    // Node 0 ranks again and again while node 1's player keeps gaining
    // subscribers and saving: slots move under node 1, and every save must
    // still land on its own record.
    std::vector<PlayerRecord> all;
    // Slots 1 to 30 hold 100 to 129 subscribers in rising order, so the ranking has the whole file
    // to turn round, and the caller starts last with none.
    for (int i = 0; i < 30; ++i) all.push_back(make_player("P" + std::to_string(i), "p", 100 + i));
    all.push_back(make_player("TEST CALLER", "Me", 0));
    write_players(all);
    // The nodes are separate processes, so they share files and no variables; node1.done is how
    // node 1 tells node 0 to stop.
    ASSERT_TRUE(run_in_child_processes(2, [](int node) {
        if (node == 0) {
            while (!file_exists("node1.done")) rank_players();
            return true;
        }
        auto play = [] {
            for (int round = 1; round <= 200; ++round) {
                // Clears the record so that last round's values cannot pass for a fresh load.
                player = PlayerRecord{};
                SlotSearch where = find_player_slot(caller_key());
                if (where.found == 0) return false;
                load_player(where.found, caller_key());
                // Gains one subscriber every four rounds and ends at 100 + 200 / 4 = 150, above
                // the 129 of the best other player.
                player.subscribers = 100 + round / 4;  // passes a player every few rounds
                find_player_slot("NOBODY");            // some play between the load and the save
                if (save_player(caller_key()) != SaveResult::saved) return false;
            }
            return true;
        };
        // An exception leaves ok false and still reaches the line that writes node1.done, without
        // which node 0 would loop for ever.
        bool ok = false;
        try {
            ok = play();
        } catch (...) {
        }
        // Node 0 ranks until this file appears, whatever happened here.
        std::FILE* done = std::fopen("node1.done", "w");
        if (done != nullptr) std::fclose(done);
        return ok;
    }));
    rank_players();
    int mine = 0;
    std::vector<std::string> names;
    for (int slot = 1; slot <= 31; ++slot) {
        PlayerRecord r = read_slot(slot);
        names.push_back(r.real_name.str());
        if (r.real_name.str() == "TEST CALLER") {
            ++mine;
            EXPECT_EQ(r.subscribers, 150);
        }
    }
    EXPECT_EQ(mine, 1);
    // unique compares neighbours, so the names must be sorted for a duplicate to be found.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "no record was duplicated";
    // 31 records were written; a name in slot 32 would mean that the ranking had added one.
    EXPECT_EQ(read_slot(32).real_name.str(), "");
}

}  // namespace
