/*
 * Runs the player file, the catalogues, the user message base and the response effects, for the
 * most part against real files in a test game. The player tests follow one path: find a slot by
 * the caller's key, load it or begin a new record in the globals player and player_slot, change
 * it, save it and read the file back. A save has to look the player up again, because another node
 * may have moved records or taken slots since; some tests play that node by rewriting the file,
 * others by child processes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "data/file_journal.h"
#include "data/game_day.h"
#include "data/player_file.h"
#include "game/state.h"
#include "platform/file.h"
#include "support/fork_children.h"
#include "support/game_fixture.h"
#include "text/game_files.h"

namespace {

// The name given here yields the key "TEST CALLER", so a record made with that real name is the
// caller's own.
class PlayerFileTest : public GameFixture {
  protected:
    void SetUp() override { start_game("Test Caller"); }
};

// 101 records of 433 bytes make 43733. Players use slots 1 to 100; slot 0 is there only to keep
// the numbering.
TEST_F(PlayerFileTest, AMissingFileIsCreatedAs101ZeroRecords) {
    ASSERT_FALSE(has_file(game_file::players));
    open_player_file();
    EXPECT_EQ(file(game_file::players), std::string(43733, '\0'));
}

TEST_F(PlayerFileTest, AShortFileOfWholeRecordsIsPaddedWithFreeSlots) {
    PlayerRecord a = make_player("ANNE", "Anne", 5);
    write_players({a});
    // Keeps slots 0 to 2, which is 3 * 433 = 1299 bytes. The length is a whole number of records,
    // so opening may add the other 98 as zeros without touching Anne in slot 1.
    std::string bytes = file(game_file::players).substr(0, 3 * PlayerRecord::kSize);
    write_file(game_file::players, bytes);
    open_player_file();
    std::string after = file(game_file::players);
    ASSERT_EQ(after.size(), 43733u);
    EXPECT_EQ(after.substr(0, bytes.size()), bytes);
    EXPECT_EQ(after.substr(bytes.size()), std::string(43733 - bytes.size(), '\0'));
}

TEST_F(PlayerFileTest, AFileWithAPartialRecordIsRefusedAndLeftAsItWas) {
    // None of these is a multiple of 433: a single byte, 50 records and 7 bytes (21657), and a
    // full file with 100 bytes more (43833). The last one shows that a file that is too long is
    // not cut back to size either.
    for (std::size_t size : {std::size_t{1}, std::size_t{433 * 50 + 7}, std::size_t{43733 + 100}}) {
        std::string bytes(size, '\x41');
        write_file(game_file::players, bytes);
        ProgramEnd end = expect_program_end([] { open_player_file(); });
        EXPECT_EQ(end.exit_code, kFatalIoExitCode) << size;
        EXPECT_EQ(file(game_file::players), bytes) << size;
    }
}

TEST_F(PlayerFileTest, FindsTheLastMatchAndTheFirstFreeSlot) {
    PlayerRecord freed = make_player("TEST CALLER", "Old", 3);
    // A name length of 0 marks a slot as free although the name's characters stay behind it. Slot
    // 2 must therefore come out as the free slot and never as a match.
    freed.real_name.length = 0;
    write_players({make_player("TEST CALLER", "First", 1), freed, make_player("BOB", "Bob", 2),
                   make_player("TEST CALLER", "Second", 4)});
    SlotSearch s = find_player_slot("TEST CALLER");
    // Slots 1 and 4 both carry the key and the later one wins, so a search that stopped at its
    // first match would load the wrong record.
    EXPECT_EQ(s.found, 4);
    EXPECT_EQ(s.free_slot, 2);
    EXPECT_EQ(find_player_slot("test caller").found, 0) << "the key is compared exactly";
    load_player(s.found, caller_key());
    EXPECT_EQ(player.game_name.str(), "Second");
    EXPECT_EQ(player_slot, 4);
}

TEST_F(PlayerFileTest, ANewRecordStartsFromZerosNotFromAFreedRecord) {
    PlayerRecord freed = make_player("TEST CALLER", "Old", 3);
    freed.real_name.length = 0;
    // These leftovers would show in the comparison below if the new record were built on top of
    // what the free slot still holds.
    freed.reserved1 = {9, 9, 9, 9};
    write_players({freed});
    new_player_record(find_player_slot(caller_key()).free_slot, caller_key());
    EXPECT_EQ(player_slot, 1);
    PlayerRecord expected;
    expected.real_name.set("TEST CALLER");
    EXPECT_EQ(player, expected);
}

TEST_F(PlayerFileTest, SaveKeepsReservedBytesAndStampsTheDay) {
    PlayerRecord r = make_player("TEST CALLER", "Me", 7);
    r.reserved1 = {1, 2, 3, 4};
    r.reserved2 = {5, 6, 7, 8};
    r.game_name.set("A much longer alias");
    r.game_name.set("Me");  // room behind the length keeps the old bytes
    write_players({make_player("BOB", "Bob", 9), r});
    std::string before = file(game_file::players);
    load_player(2, caller_key());
    today_day_of_week = 4;
    player.money = 1234;
    ASSERT_EQ(save_player(caller_key()), SaveResult::saved);
    std::string after = file(game_file::players);
    ASSERT_EQ(after.size(), before.size());
    // Walks the whole file by slot and by offset within the 433-byte record. Only money, four
    // bytes at 116, and last_day_played, two bytes at 149, may differ. For slot 2, which begins at
    // 866, these are file bytes 982 to 985 and 1015 to 1016.
    for (std::size_t i = 0; i < after.size(); ++i) {
        std::size_t slot = i / 433, off = i % 433;
        bool money = slot == 2 && off >= 116 && off < 116 + 4;
        bool day = slot == 2 && off >= 149 && off < 149 + 2;
        if (!money && !day) {
            ASSERT_EQ(after[i], before[i]) << "byte " << off << " of slot " << slot;
        }
    }
    EXPECT_EQ(read_slot(2).money, 1234);
    EXPECT_EQ(read_slot(2).last_day_played, 4);
}

TEST_F(PlayerFileTest, SaveFindsThePlayerWhereARankingMovedIt) {
    write_players({make_player("BOB", "Bob", 1), make_player("TEST CALLER", "Me", 2)});
    load_player(2, caller_key());
    // Another node ranks the file meanwhile: the two records swap.
    write_players({make_player("TEST CALLER", "Me", 2), make_player("BOB", "Bob", 1)});
    // player_slot still says 2 here, where Bob now is. Writing by that number would destroy his
    // record and leave the caller in the file twice, so the save has to search by key and correct
    // player_slot to 1.
    player.money = 555;
    save_player(caller_key());
    EXPECT_EQ(player_slot, 1);
    EXPECT_EQ(read_slot(1).money, 555);
    EXPECT_EQ(read_slot(2).game_name.str(), "Bob") << "the other player is untouched";
}

TEST_F(PlayerFileTest, ANewPlayerWhoseSlotWasTakenSavesIntoTheNextFreeOne) {
    write_players({});
    open_player_file();
    // The search offers slot 1, but beginning a record reserves nothing in the file. The other
    // node can therefore take the slot before the save, which must then move on to slot 2.
    new_player_record(find_player_slot(caller_key()).free_slot, caller_key());
    write_players({make_player("OTHER NODE", "Other", 0)});
    save_player(caller_key());
    EXPECT_EQ(player_slot, 2);
    EXPECT_EQ(read_slot(1).real_name.str(), "OTHER NODE");
    EXPECT_EQ(read_slot(2).real_name.str(), "TEST CALLER");
    std::vector<PlayerRecord> full;
    for (int i = 0; i < 100; ++i) full.push_back(make_player("P" + std::to_string(i), "p", 0));
    write_players(full);
    std::string before = file(game_file::players);
    // All 100 player slots now carry other names, so there is neither a record of the caller to
    // replace nor a free slot. The save has to say so and leave the file unchanged. Slot 0 stands
    // for no slot.
    new_player_record(0, caller_key());
    EXPECT_EQ(save_player(caller_key()), SaveResult::file_full);
    EXPECT_EQ(file(game_file::players), before);
}

TEST_F(PlayerFileTest, FreeingARecordOnlyClearsTheNameLength) {
    write_players({make_player("TEST CALLER", "Me", -5)});
    load_player(1, caller_key());
    std::string before = file(game_file::players);
    ASSERT_TRUE(free_player_record(caller_key()));
    std::string after = file(game_file::players);
    // Byte 433 is the first of slot 1 and holds the length of real_name. The bytes from 434 on
    // stay, the name's characters and the money among them. With the length at 0 the key no longer
    // matches, so a second call finds nothing to free and returns false.
    EXPECT_EQ(after[433], '\0');
    EXPECT_EQ(after.substr(434), before.substr(434));
    EXPECT_FALSE(free_player_record(caller_key()));
}

// When each file of a change was last written, and which file it is.
std::string written_stamps() {
    std::string out;
    for (const std::string& name :
         {std::string(game_file::players), journal_path_for(game_file::players)}) {
        struct stat st {};
        // An absent file adds no line, so its appearing later changes the result just as a write
        // would.
        if (::stat(name.c_str(), &st) != 0) continue;
        // The inode number is included because a file replaced by renaming another over it can
        // have the same size but is a different file.
        out += name + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
               std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
    }
    return out;
}

TEST_F(PlayerFileTest, ASaveWithNothingNewWritesNothing) {
    write_players({make_player("BOB", "Bob", 1), make_player("TEST CALLER", "Me", 2)});
    open_player_file();
    load_player(2, caller_key());
    ASSERT_EQ(save_player(caller_key()), SaveResult::saved);  // stamps today's day: a real write
    const std::string saved = file(game_file::players);
    const std::string stamps = written_stamps();
    // Past the file system's clock step, so a write would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(save_player(caller_key()), SaveResult::saved);
    EXPECT_EQ(player_slot, 2);
    EXPECT_EQ(written_stamps(), stamps) << "neither the file nor its journal written";
    EXPECT_EQ(file(game_file::players), saved);

    // The closing save's check: for a record as saved nothing is opened,
    // not even the file (away here); a change is saved.
    std::filesystem::rename(game_file::players, "scores.away");
    EXPECT_FALSE(save_player_if_changed(caller_key()));
    std::filesystem::rename("scores.away", game_file::players);
    // Now the record differs from the one last saved, so the call writes it and returns true. That
    // save becomes the new state to compare with, which is why the same call returns false again
    // at the end.
    player.money += 1;
    EXPECT_TRUE(save_player_if_changed(caller_key()));
    EXPECT_EQ(read_slot(2).money, player.money);
    EXPECT_NE(written_stamps(), stamps);
    EXPECT_FALSE(save_player_if_changed(caller_key()));
}

TEST_F(PlayerFileTest, TheSizeIsLookedAtBesideAnotherNodesRead) {
    // Another node reads the file under the shared lock meanwhile: a start
    // that looked at the size under the exclusive lock would wait for it
    // (and be stopped by the alarm).
    write_players({make_player("BOB", "Bob", 1)});
    const std::string before = file(game_file::players);
    File reader;
    ASSERT_EQ(reader.open(game_file::players, File::Mode::read), 0);
    ASSERT_EQ(reader.lock_shared(), 0);
    EXPECT_TRUE(run_in_child_processes(1, [](int) {
        ::alarm(10);
        open_player_file();
        return true;
    }));
    reader.unlock();
    EXPECT_EQ(file(game_file::players), before);
}

TEST_F(PlayerFileTest, TwoNodesSavingAtOnceLoseNoPlayer) {
    // Each child process is a new player on its own node; both find slot 1
    // free, and both saves must survive.
    write_players({});
    bool ok = run_in_child_processes(2, [](int i) {
        // Each child has its own copy of the session, so this gives it a key of its own without
        // affecting the other node.
        session.real_name = "NODE " + std::to_string(i);
        for (int round = 0; round < 20; ++round) {
            // From the second round on the player already has a record, yet a new one is begun for
            // the next free slot. The save must still go to the record found by key; otherwise the
            // rounds would use up slot after slot and the final search would not offer slot 3.
            new_player_record(find_player_slot(caller_key()).free_slot, caller_key());
            player.money = i * 1000 + round;
            if (save_player(caller_key()) != SaveResult::saved) return false;
        }
        return true;
    });
    ASSERT_TRUE(ok);
    SlotSearch a = find_player_slot("NODE 0"), b = find_player_slot("NODE 1");
    ASSERT_NE(a.found, 0);
    ASSERT_NE(b.found, 0);
    EXPECT_NE(a.found, b.found);
    // The last round is 19, so node 0 ends with 0 * 1000 + 19 and node 1 with 1 * 1000 + 19.
    EXPECT_EQ(read_slot(a.found).money, 19);
    EXPECT_EQ(read_slot(b.found).money, 1019);
    EXPECT_EQ(find_player_slot("x").free_slot, 3) << "each node saved into one slot only";
}

TEST_F(PlayerFileTest, NodesThatAllFindNoFileCreateItOnceAndLoseNoPlayer) {
    // Eight new players start at once in a game that has no scores.dat yet:
    // each finds it missing, and each one's save must survive the others'
    // start. Several rounds, so the starts meet each other's saves.
    constexpr int kNodes = 8;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::remove(game_file::players);
        ASSERT_FALSE(has_file(game_file::players));
        bool ok = run_in_child_processes(kNodes, [](int i) {
            session.real_name = "NODE " + std::to_string(i);
            // A node that found no file may come to create it only after another node has created
            // it and saved. Filling it with zero records at that point would wipe out the saved
            // player, so the start has to notice a file that has appeared in the meantime.
            open_player_file();
            new_player_record(find_player_slot(caller_key()).free_slot, caller_key());
            player.money = i;
            return save_player(caller_key()) == SaveResult::saved;
        });
        ASSERT_TRUE(ok);
        ASSERT_EQ(file(game_file::players).size(), 43733u);
        for (int i = 0; i < kNodes; ++i)
            EXPECT_NE(find_player_slot("NODE " + std::to_string(i)).found, 0) << "node " << i;
    }
}

class CatalogueTest : public GameFixture {
  protected:
    void SetUp() override { start_game(); }
};

// A catalogue is a count followed by three lines for each entry; for software these are name,
// max_nodes and price. Entries are stored from index 1, and a name is cut to 20 characters, as
// with "A very long software".
TEST_F(CatalogueTest, LoadsBothTablesWithEitherLineEnd) {
    write_file(game_file::software, "2\nRBBS\n1\n50\nA very long software name here\n8\n900\n");
    write_file(game_file::cpu_types, "1\r\n8088\r\n1\r\n100\r\n");
    load_catalogues();
    EXPECT_EQ(software_type_count, 2);
    EXPECT_EQ(software_types[1].name, "RBBS");
    EXPECT_EQ(software_types[2].name, "A very long software");
    EXPECT_EQ(software_types[2].max_nodes, 8);
    EXPECT_EQ(software_types[2].price, 900);
    EXPECT_EQ(cpu_type_count, 1);
    EXPECT_EQ(cpu_types[1].max_ram, 1);
    // A count of 0 is valid, and loading again replaces the earlier count of 1.
    write_file(game_file::cpu_types, "0\r\n");
    load_catalogues();
    EXPECT_EQ(cpu_type_count, 0);
}

TEST_F(CatalogueTest, ADamagedCatalogueIsFatalAndNamed) {
    const char* bad[] = {
        "3\r\nRBBS\r\n1\r\n50\r\n",  // fewer entries than the count
        "51\r\n",                    // more than the tables hold
        "-1\r\n",                    // negative
        "many\r\n",                  // not a number
        "1\r\nRBBS\r\none\r\n50\r\n",
        "",
    };
    // This catalogue is valid, so the fatal end must come from the software file, and the report
    // has to name that one.
    write_file(game_file::cpu_types, "0\r\n");
    for (const char* text : bad) {
        write_file(game_file::software, text);
        ProgramEnd end = expect_program_end([] { load_catalogues(); });
        EXPECT_EQ(end.exit_code, kFatalIoExitCode) << text;
        EXPECT_NE(end.report.find(game_file::software), std::string::npos) << end.report;
    }
    std::remove(game_file::software);
    EXPECT_EQ(expect_program_end([] { load_catalogues(); }).exit_code, kFatalIoExitCode);
}

// The count is the number of whole 5000-byte records less record 0, and not below 0 for an empty
// file. For example 19999 bytes hold 3 whole records, which gives 2 messages. A missing file is
// fatal, unlike an empty one.
TEST_F(CatalogueTest, CountsWholeMessagesAfterRecordZero) {
    struct Case {
        std::size_t bytes;
        std::int32_t count;
    } cases[] = {{0, 0}, {5000, 0}, {10000, 1}, {5000 * 31, 30}, {5000 * 3 + 4999, 2}};
    for (const Case& c : cases) {
        write_file(game_file::messages, std::string(c.bytes, '\0'));
        EXPECT_EQ(count_user_messages(), c.count) << c.bytes;
    }
    std::remove(game_file::messages);
    EXPECT_EQ(expect_program_end([] { count_user_messages(); }).exit_code, kFatalIoExitCode);
}

TEST_F(CatalogueTest, ReadsOnlyMessagesThatExist) {
    UserMessage m;
    m.from.set("Ellie");
    MessageImage image{};
    encode(m, image);
    write_file(game_file::messages,
               std::string(5000, '\0') + std::string(image.begin(), image.end()));
    user_message_count = count_user_messages();
    UserMessage got;
    ASSERT_TRUE(read_user_message(1, got));
    EXPECT_EQ(got.from.str(), "Ellie");
    EXPECT_FALSE(read_user_message(0, got));
    EXPECT_FALSE(read_user_message(2, got));
    // Message 1 is still in the file, but the read goes by the global count, so this count must be
    // set before messages are read.
    user_message_count = 0;
    EXPECT_FALSE(read_user_message(1, got)) << "an empty base has no message to read";
}

// Fills the third response, index 2, and gives the others a plain '+'. The test applies response
// number 3, so it also checks that numbers count from 1 while the arrays count from 0.
UserMessage message_with(char effect, std::int32_t s, std::int32_t u, std::int32_t h,
                         std::int32_t w, std::int32_t m) {
    UserMessage msg;
    msg.effect = {'+', '+', '+', '+'};
    msg.effect[2] = effect;
    msg.subscribers_amount[2] = s;
    msg.users_amount[2] = u;
    msg.hard_drive_amount[2] = h;
    msg.work_left_amount[2] = w;
    msg.money_amount[2] = m;
    return msg;
}

// Results are held within the 32-bit range: INT32_MAX - 5 plus 10 stays at INT32_MAX, and so does
// INT32_MIN divided by -1. Division drops the fraction toward zero, so -7 / 2 gives -3, and a
// divisor of 0 keeps the field. Subtraction may go below zero, as 10 - 20 does. 'R' only reports
// wipe_out and leaves the record as it was.
TEST(ResponseEffect, ChangesTheFiveFields) {
    struct Case {
        char effect;
        std::int32_t amounts[5];
        std::int32_t start[5];  // subscribers users hard_drive work_left money
        std::int32_t expect[5];
        ResponseEffect result;
    } cases[] = {
        {'+', {1, 2, 3, 4, 5}, {10, 10, 10, 10, 10}, {11, 12, 13, 14, 15}, ResponseEffect::changed},
        {'-', {1, 2, 3, 4, 20}, {10, 10, 10, 10, 10}, {9, 8, 7, 6, -10}, ResponseEffect::changed},
        {'/', {2, 2, 2, 2, 2}, {-7, 7, 10, 1, 0}, {-3, 3, 5, 0, 0}, ResponseEffect::changed},
        {'/', {1, 1, 1, 1, 1}, {5, 6, 7, 8, 9}, {5, 6, 7, 8, 9}, ResponseEffect::changed},
        {'/',
         {0, 0, 2, 0, 0},
         {5, 6, 8, 8, 9},
         {5, 6, 4, 8, 9},
         ResponseEffect::changed},  // 0 keeps the field
        {'/',
         {-1, 1, 1, 1, 1},
         {INT32_MIN, 1, 1, 1, 1},
         {INT32_MAX, 1, 1, 1, 1},
         ResponseEffect::changed},
        {'+',
         {0, 0, 0, 0, 10},
         {0, 0, 0, 0, INT32_MAX - 5},
         {0, 0, 0, 0, INT32_MAX},
         ResponseEffect::changed},
        {'-',
         {0, 0, 0, 0, INT32_MIN},
         {0, 0, 0, 0, 0},
         {0, 0, 0, 0, INT32_MAX},
         ResponseEffect::changed},
        {'R', {9, 9, 9, 9, 9}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, ResponseEffect::wipe_out},
        {'x', {9, 9, 9, 9, 9}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, ResponseEffect::none},
    };
    for (const Case& c : cases) {
        PlayerRecord r;
        r.subscribers = c.start[0];
        r.users = c.start[1];
        r.hard_drive = c.start[2];
        r.work_left = c.start[3];
        r.money = c.start[4];
        UserMessage m = message_with(c.effect, c.amounts[0], c.amounts[1], c.amounts[2],
                                     c.amounts[3], c.amounts[4]);
        EXPECT_EQ(apply_response_effect(r, m, 3), c.result) << c.effect;
        std::int32_t got[5] = {r.subscribers, r.users, r.hard_drive, r.work_left, r.money};
        for (int k = 0; k < 5; ++k) EXPECT_EQ(got[k], c.expect[k]) << c.effect << " field " << k;
    }
    PlayerRecord r;
    // There are four responses, so number 5 has no effect to apply and must leave the record at
    // its defaults.
    EXPECT_EQ(apply_response_effect(r, message_with('+', 1, 1, 1, 1, 1), 5), ResponseEffect::none);
    EXPECT_EQ(r, PlayerRecord{});
}

}  // namespace
