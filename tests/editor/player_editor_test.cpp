/*
 * Types keys into edit_players() and compares scores.dat afterwards, often whole slots byte for
 * byte, so an edit that disturbs a neighbouring field is caught. write_players() makes the
 * starting file, slot_record() and slot_image() read a slot decoded or raw, and put_slot() changes
 * one from outside, which also lets a test play the running game. The key sequences depend on
 * whether a save question comes: leaving a changed record asks one, with Enter meaning Yes, while
 * an unchanged record goes straight on.
 */
#include <gtest/gtest.h>

#include <random>

#include "editor/editor.h"
#include "editor_fixture.h"
#include "text/game_files.h"

namespace {

class PlayerEditorTest : public EditorTest {
  protected:
    // A scores.dat whose slots hold random bytes (reserved areas included),
    // with plausible names in slots 1 and 2.
    void write_players() {
        // The fixed seed gives the same bytes in each run, so a failure can be repeated. Filling
        // starts at kSize and leaves slot 0 zero; slots 1 to 100 follow, 101 * 433 = 43733 bytes
        // in all.
        std::mt19937 gen(7);
        std::string bytes(101 * PlayerRecord::kSize, '\0');
        for (std::size_t i = PlayerRecord::kSize; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>(gen());
        }
        dir.write(game_file::players, bytes);
        for (int slot : {1, 2}) {
            PlayerRecord r;
            decode(slot_image(slot), r);
            r.real_name.set(slot == 1 ? "ALICE" : "BOB");
            r.game_name.set(slot == 1 ? "Ali" : "Bobby");
            // The amounts 100 and 200 show which of the two slots an edit has reached.
            r.money = 100 * slot;
            put_slot(slot, r);
        }
    }
    // Swaps one slot in memory and writes the whole file back. The file must already reach to the
    // slot, as replace() throws when the slot starts past the end.
    void put_slot(int slot, const PlayerRecord& r) {
        PlayerImage image{};
        encode(r, image);
        std::string bytes = dir.read(game_file::players);
        bytes.replace(slot * PlayerRecord::kSize, PlayerRecord::kSize,
                      reinterpret_cast<const char*>(image.data()), image.size());
        dir.write(game_file::players, bytes);
    }
    PlayerRecord slot_record(int slot) const {
        PlayerRecord r;
        decode(slot_image(slot), r);
        return r;
    }
};

TEST_F(PlayerEditorTest, ScreenShowsEveryFieldInTwoColumns) {
    dir.write(game_file::players, std::string(43733, '\0'));
    PlayerRecord r;
    r.real_name.set("ALICE");
    r.game_name.set("|12Ali");
    r.money = -100;
    r.modem_speed = 14400;
    r.can_run_better = true;
    r.last_day_played = 3;
    r.cd_roms = 2;
    put_slot(1, r);
    script({"q "});
    edit_players(ctx);
    const std::vector<std::string> want = {
        "User #1",
        "[A] Real Name:     ALICE               [P] Modem Speed:     14400",
        "[B] Game Name:     Ali                 [R] Mail Waiting:    0",
        "[C] BBS Name:                          [S] Work Left:       0",
        "[D] Money:         $-100               [T] Ads Placed:      0",
        "[E] Users:         0                   [U] Networked:       No",
        "[F] Subscribers:   0                   [V] Can run better:  Yes",
        "[G] CPU Name:                          [W] Last day played: 3",
        "[H] Max RAM:       0                   [X] Doors:           0",
        "[I] BBS Software:                      [-] Previous Player",
        "[J] Max Nodes:     0                   [+] Next Player",
        "[K] Nodes:         0                   [Q] Quit & Save",
        "[L] Nodes Waiting: 0",
        "[M] Ram:           0",
        "[N] Hard Drive:    0",
        "[O] CD-Roms:       2",
        "",
        "Your Choice:",
    };
    const auto& s = screen_at(0);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(s[i], want[i]) << i;
    // The label takes 19 columns, so the name starts in column 20; cells count from 1, which makes
    // row 3 the line s[2]. The low four bits are the foreground colour, 12 from the |12 that is
    // not shown as text.
    EXPECT_EQ(console.cell(20, 3).attr & 15, 12);  // the game name's own colour code
}

TEST_F(PlayerEditorTest, EachFieldEditChangesOnlyItsBytes) {
    struct Case {
        std::string keys;  // after the field key, up to its press-any-key
        std::function<void(PlayerRecord&)> expect;
    };
    // The expectations give the stored form, not the typed one: the real name is upper-cased, 30
    // letters of BBS name are cut to 25, '  7 nodes' reads as 7, and a bare Enter at V means Yes.
    const std::pair<char, Case> cases[] = {
        {'A', {"john smith\r", [](PlayerRecord& r) { r.real_name.set("JOHN SMITH"); }}},
        {'B', {"|14Zed\r", [](PlayerRecord& r) { r.game_name.set("|14Zed"); }}},
        {'C',
         {std::string(30, 'b') + "\r",
          [](PlayerRecord& r) { r.bbs_name.set(std::string(25, 'b')); }}},
        {'D', {"5000\r", [](PlayerRecord& r) { r.money = 5000; }}},
        {'E', {"-3\r", [](PlayerRecord& r) { r.users = -3; }}},
        {'G', {"486DX\r", [](PlayerRecord& r) { r.cpu_name.set("486DX"); }}},
        {'K', {"  7 nodes\r", [](PlayerRecord& r) { r.nodes = 7; }}},
        {'T', {"12\r", [](PlayerRecord& r) { r.ads_placed = 12; }}},
        {'U', {"n", [](PlayerRecord& r) { r.networked = false; }}},
        {'V', {"\r", [](PlayerRecord& r) { r.can_run_better = true; }}},
        {'W', {"9\r", [](PlayerRecord& r) { r.last_day_played = 9; }}},
        {'X', {"0\r", [](PlayerRecord& r) { r.doors = 0; }}},
    };
    for (const auto& [key, c] : cases) {
        write_players();
        // Decoding the untouched slot and changing one field gives the whole expected slot, so a
        // byte altered elsewhere makes the images differ.
        PlayerRecord want = slot_record(1);
        c.expect(want);
        PlayerImage want_image{};
        encode(want, want_image);
        // key, its input, any key, Q, Enter (= save), any key
        keys.type(std::string(1, key) + c.keys + " q\r ");
        edit_players(ctx);
        EXPECT_EQ(slot_image(1), want_image) << key;
        // Also shows that the editor noticed the change: without a save question, Enter would have
        // answered the key prompt and the space would be left over.
        EXPECT_EQ(keys.keys_left(), 0u) << key;
    }
}

TEST_F(PlayerEditorTest, RefusedNumbersKeepTheValue) {
    // 99999999999 is all digits but exceeds 32 bits, and is refused in the same words as 'lots'.
    // The 70000 further down is read as a number and then refused because field W cannot hold it,
    // which has its own message.
    for (const char* input : {"lots\r", "99999999999\r"}) {
        write_players();
        const PlayerImage before = slot_image(1);
        script({std::string("d") + input, " q "});
        edit_players(ctx);
        EXPECT_EQ(slot_image(1), before) << input;  // no change, so no question either
        EXPECT_NE(joined(screen_at(1)).find("That is not a number; the old value stays."),
                  std::string::npos);
    }
    write_players();
    const PlayerImage before = slot_image(1);
    script({"w70000\r", " q "});
    edit_players(ctx);
    EXPECT_EQ(slot_image(1), before);
    EXPECT_NE(joined(screen_at(1)).find("That number does not fit"), std::string::npos);
}

// Letters reach a player by the mail name of the alias (its letters upper
// case, colour codes left out): an alias whose mail name another player's
// alias gives is refused, and the record keeps its own.
TEST_F(PlayerEditorTest, AnAliasWithAnotherPlayersMailNameIsRefused) {
    struct Case {
        std::string alias;
        bool refused;
    };
    // '|12bObBy' loses its colour code and becomes BOBBY, the same as slot 2's Bobby. 'Bob' passes
    // although slot 2's real name is BOB, as real names do not count. 'Ali' is slot 1's own alias,
    // so the check must leave out the slot being edited.
    const Case cases[] = {
        {"Bobby", true}, {"|12bObBy", true}, {"Bob", false}, {"Ali", false},  // its own name
    };
    for (const Case& c : cases) {
        write_players();
        const PlayerImage before = slot_image(1);
        if (c.refused) {
            // No change, so no save question either.
            script({"b" + c.alias + "\r", " q "});
        } else {
            keys.type("b" + c.alias + "\r q\r ");
        }
        edit_players(ctx);
        if (c.refused) {
            EXPECT_EQ(slot_image(1), before) << c.alias;
            EXPECT_NE(joined(screen_at(1)).find("Player 2's alias gives the same mail name"),
                      std::string::npos)
                << c.alias;
        } else {
            EXPECT_EQ(slot_record(1).game_name.str(), c.alias);
        }
    }
}

TEST_F(PlayerEditorTest, PagingWrapsAndAsksBeforeLeavingAChangedRecord) {
    write_players();
    const PlayerImage slot1 = slot_image(1);
    // '-' from slot 1 shows 100, '+' goes back to 1; change money, '+' and N.
    script({"-", "+", "d1\r +", "n", "q "});
    edit_players(ctx);
    EXPECT_EQ(screen_at(1)[0], "User #100");
    EXPECT_EQ(screen_at(2)[0], "User #1");
    EXPECT_NE(joined(screen_at(3)).find("This user has been changed! Save changes? Y"),
              std::string::npos);
    // 'n' drops the change but the move to the next slot still happens.
    EXPECT_EQ(screen_at(4)[0], "User #2");
    EXPECT_EQ(slot_image(1), slot1);

    // The same with Enter: written to the old slot, then the next one shown.
    script({});
    // '+' brings up the question and Enter saves. The last 'q ' needs no answer in between,
    // because slot 2 is unchanged.
    keys.type("d1\r +\rq ");
    edit_players(ctx);
    EXPECT_EQ(slot_record(1).money, 1);
    EXPECT_EQ(slot_record(2).money, 200);
}

TEST_F(PlayerEditorTest, QuitWithoutChangesAsksNothing) {
    write_players();
    const std::string before = dir.read(game_file::players);
    // 'q' and the space are separate stages so that the screen can be seen while it waits for a
    // key.
    script({"?q", " "});
    edit_players(ctx);
    EXPECT_EQ(screen_at(1)[17], "Your Choice: Q");
    EXPECT_EQ(screen_at(1)[18], "┌-- Press Any Key ---");
    EXPECT_EQ(dir.read(game_file::players), before);
}

TEST_F(PlayerEditorTest, KeysOutsideTheSetAreIgnoredWithoutEcho) {
    write_players();
    script({"yz9!", "q "});
    edit_players(ctx);
    EXPECT_EQ(screen_at(1)[17], "Your Choice:");
}

TEST_F(PlayerEditorTest, ANewPlayerCanBeMadeInAFreeSlot) {
    // No scores.dat yet: it is made, then slot 3 gets a name.
    keys.type("++ajane doe\r b|09Jay\r +\rq ");
    // Two '+' go from slot 1 to 3. The '+' after the edits saves slot 3 on Enter and moves to 4,
    // where 'q' finds nothing to save.
    edit_players(ctx);
    const std::string bytes = dir.read(game_file::players);
    ASSERT_EQ(bytes.size(), 43733u);
    EXPECT_EQ(slot_record(3).real_name.str(), "JANE DOE");
    EXPECT_EQ(slot_record(3).game_name.str(), "|09Jay");
    EXPECT_EQ(slot_record(3).money, 0);
    // Slots 1, 2 and 4 were on screen too; merely showing a slot must not write to it.
    for (int slot : {1, 2, 4, 100}) EXPECT_EQ(slot_image(slot), PlayerImage{}) << slot;
}

TEST_F(PlayerEditorTest, AShortFileIsPaddedAndADamagedOneRefused) {
    // 1299 bytes are three whole slots, so the file is padded with zeros although nothing is
    // edited. The 1000 bytes below are no multiple of 433 (two slots are 866, three 1299) and are
    // refused unchanged.
    dir.write(game_file::players, std::string(3 * 433, '\0'));
    keys.type("q ");
    edit_players(ctx);
    EXPECT_EQ(dir.read(game_file::players), std::string(43733, '\0'));

    dir.write(game_file::players, std::string(1000, 'x'));
    script({" "});
    edit_players(ctx);
    EXPECT_EQ(dir.read(game_file::players), std::string(1000, 'x'));
    EXPECT_NE(joined(screen_at(0)).find("is damaged: its size (1000 bytes)"), std::string::npos);
}

TEST_F(PlayerEditorTest, ASaveTheGameMadeMeanwhileIsReportedNotOverwritten) {
    for (char answer : {'n', 'y'}) {
        write_players();
        // The hook writes just before 'q', after slot 1 was loaded and before it is saved. Enter
        // at stage 2 agrees to save, and then the editor finds that the slot no longer holds what
        // it loaded and asks again, this time with No as the default.
        script({"d777\r ", "q", "\r", std::string(1, answer) + " "});
        // While the operator edits, the game saves slot 1.
        before_stage(1, [&] {
            PlayerRecord r = slot_record(1);
            r.money = 4242;
            put_slot(1, r);
        });
        edit_players(ctx);
        const std::string seen = joined(screen_at(3));
        EXPECT_NE(seen.find("The game saved slot 1 while you were editing it."), std::string::npos);
        EXPECT_NE(seen.find("It now holds ALICE."), std::string::npos);
        EXPECT_NE(seen.find("Write your changes over it? N"), std::string::npos);
        // 'n' keeps the game's 4242 and drops the operator's edit; 'y' writes 777 over it.
        EXPECT_EQ(slot_record(1).money, answer == 'y' ? 777 : 4242) << answer;
    }
}

}  // namespace
