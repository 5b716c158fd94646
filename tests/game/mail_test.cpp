/*
 * Checks letters between players and from the game: writing, delivery, replies, and which record
 * of the mail file a letter goes into. A letter waits with `read` at 0 and is marked 1 once it has
 * been shown to a caller who is still connected; a read record is free for the next letter. The
 * tests play both sides by swapping the global `player`, send with send_player_mail or
 * send_system_mail, deliver with deliver_waiting_mail, and then read the whole file back with
 * letters().
 */
#include "game/mail.h"

#include <gtest/gtest.h>

#include "data/mail_file.h"
#include "data/player_file.h"
#include "game/prompts.h"
#include "platform/file.h"
#include "support/game_fixture.h"
#include "text/game_files.h"

namespace {

class MailTest : public ActivityTest {
  protected:
    MailTest() {
        alice = player;  // slot 1, alias "Tester"
        bob = starting_player("BOB CALLER", "|14Bob`2by");
        put_player(2, bob);
    }
    // Only the global record changes, which is enough because letters are matched by the alias in
    // it.
    void become(const PlayerRecord& who) { player = who; }
    // Returns read and waiting letters alike in file order, so an index into the result is the
    // record number.
    std::vector<MailRecord> letters() const {
        std::vector<MailRecord> out;
        std::int64_t count = 0;
        EXPECT_EQ(mail_count_records(game_file::mail, count), 0);
        for (std::int64_t n = 0; n < count; ++n) {
            MailRecord r;
            EXPECT_EQ(mail_read_record(game_file::mail, n, r), 0);
            out.push_back(r);
        }
        return out;
    }
    PlayerRecord alice, bob;
};

TEST_F(MailTest, AFreshInstallationGetsAnEmptyMailFile) {
    ASSERT_FALSE(file_exists(game_file::mail));
    // No keys are typed: with nothing waiting, delivery must not stop at a prompt, or play() would
    // fail.
    ASSERT_TRUE(play("", deliver_waiting_mail));
    EXPECT_TRUE(file_exists(game_file::mail));
    EXPECT_EQ(dir().read(game_file::mail), "");
    EXPECT_EQ(sent_text(), "");
}

TEST_F(MailTest, SendDeliverOnceAndAnswer) {
    // Alice writes to Bob by his alias without its colour codes, in any case.
    ASSERT_TRUE(play("bOBBY\rLunch?\rAre you free\rat noon?\r\r ", send_player_mail));
    // The keys were the name, the topic, two lines, an empty line that ends the letter, and a key
    // for the pause. Both names are stored in capitals and without codes.
    EXPECT_EQ(times_shown("Mail sent!"), 1);
    std::vector<MailRecord> all = letters();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].to.str(), "BOBBY");
    EXPECT_EQ(all[0].from.str(), "TESTER");
    EXPECT_EQ(all[0].topic.str(), "Lunch?");
    EXPECT_EQ(all[0].lines[0].str(), "Are you free");
    EXPECT_EQ(all[0].lines[1].str(), "at noon?");
    EXPECT_EQ(all[0].lines[2].str(), "");
    EXPECT_EQ(all[0].read, 0);

    // Alice's own menus do not show it.
    take_caller_bytes();
    ASSERT_TRUE(play("", deliver_waiting_mail));
    EXPECT_EQ(sent_text(), "");

    // Bob sees it once and answers.
    become(bob);
    take_caller_bytes();
    // Here "r" answers the letter, one line and an empty one make the reply, and the blank is for
    // the pause. The addressee and the "Re:" topic are filled in from the letter.
    ASSERT_TRUE(play("rSure thing!\r\r ", deliver_waiting_mail));
    std::string shown = sent_text();
    EXPECT_NE(shown.find("Title: Lunch?"), std::string::npos);
    EXPECT_NE(shown.find("From: TESTER"), std::string::npos);
    EXPECT_NE(shown.find("Are you free\r\nat noon?\r\n"), std::string::npos);
    EXPECT_EQ(times_shown("Mail sent!"), 1);
    take_caller_bytes();
    ASSERT_TRUE(play("", deliver_waiting_mail));
    EXPECT_EQ(sent_text(), "");

    // The reply reused the letter's record (read as soon as it was shown).
    all = letters();
    // Still one record. The letter was marked read before the reply was stored, so the reply found
    // record 0 free; marking it afterwards would have added a second record.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].to.str(), "TESTER");
    EXPECT_EQ(all[0].from.str(), "BOBBY");
    EXPECT_EQ(all[0].topic.str(), "Re: Lunch?");

    become(alice);
    take_caller_bytes();
    ASSERT_TRUE(play("n", deliver_waiting_mail));
    EXPECT_NE(sent_text().find("Sure thing!"), std::string::npos);
    EXPECT_EQ(letters()[0].read, 1);
}

TEST_F(MailTest, AddresseeSearch) {
    PlayerRecord gone = starting_player("", "Ghost");  // a freed slot keeps its alias
    put_player(3, gone);
    struct Case {
        const char* typed;
        bool found;
    };
    // The whole alias has to match, in any case but without codes: "Bob" is too short and
    // "|14Bobby" has a code that the search does not remove. "Ghost" is in slot 3, but an empty
    // real name means the slot is free. Writing to oneself is allowed.
    const Case cases[] = {
        {"bobby", true},  {"BOBBY", true},  {"|14Bobby", false}, {"Bob", false},
        {"tester", true}, {"Ghost", false}, {"nobody", false},
    };
    for (const Case& c : cases) {
        take_caller_bytes();
        std::string keys = std::string(c.typed) + "\r" + (c.found ? "Hi\rhello\r\r " : " ");
        ASSERT_TRUE(play(keys, send_player_mail)) << c.typed;
        EXPECT_EQ(times_shown("User not found!"), c.found ? 0 : 1) << c.typed;
        EXPECT_EQ(times_shown("Mail sent!"), c.found ? 1 : 0) << c.typed;
    }
}

TEST_F(MailTest, EmptyAnswersWriteNothing) {
    ASSERT_TRUE(play("\r", send_player_mail));  // no name: straight back
    EXPECT_EQ(times_shown("Press"), 0);
    // An empty first line drops the letter but still pauses, while an empty name goes back at
    // once. That is why a single "Press" is counted over both runs.
    ASSERT_TRUE(play("bobby\rTopic\r\r ", send_player_mail));  // Enter on line 1
    EXPECT_EQ(times_shown("Mail sent"), 0);
    EXPECT_EQ(times_shown("Press"), 1);
    EXPECT_TRUE(letters().empty());
}

TEST_F(MailTest, FifteenLinesEndTheLetterWithoutAnEmptyLine) {
    std::string keys = "bobby\rLong\r";
    for (int i = 1; i <= 15; ++i) keys += "line " + std::to_string(i) + "\r";
    // The fifteenth line ends the letter by itself, so the only key after it is the one for the
    // pause. An empty line asked for here would use up that key and the run would fail.
    ASSERT_TRUE(play(keys + " ", send_player_mail));
    std::vector<MailRecord> all = letters();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].lines[14].str(), "line 15");
    EXPECT_EQ(times_shown("15> "), 1);
    EXPECT_EQ(times_shown("16> "), 0);

    become(bob);
    take_caller_bytes();
    ASSERT_TRUE(play("n", deliver_waiting_mail));
    EXPECT_EQ(times_shown("line 15\r\n\r\n[R]eply"), 1);
}

TEST_F(MailTest, RepliesGoToTheLowestFreeRecord) {
    // Record 0 is a read letter, records 1 and 2 wait for Bob.
    std::string file;
    // The empty topic stands for the read letter in record 0. The images are written one after the
    // other as the file holds them, which gives a starting state that sending alone would not
    // leave.
    for (const char* topic : {"", "first", "second"}) {
        MailRecord m;
        m.to.set("BOBBY");
        m.from.set("TESTER");
        m.topic.set(topic);
        m.lines[0].set(std::string("about ") + topic);
        m.read = *topic ? 0 : 1;
        MailImage image{};
        encode(m, image);
        file.append(reinterpret_cast<const char*>(image.data()), image.size());
    }
    dir().write(game_file::mail, file);
    become(bob);
    ASSERT_TRUE(play("nrThanks\r\r ", deliver_waiting_mail));
    std::vector<MailRecord> all = letters();
    ASSERT_EQ(all.size(), 3u);
    // By the time the reply is stored, record 1 has been read as well, so two records are free and
    // the lower one is used. The file stays at three records.
    EXPECT_EQ(all[0].topic.str(), "Re: second");  // record 0 was free
    EXPECT_EQ(all[0].read, 0);
    EXPECT_EQ(all[1].read, 1);
    EXPECT_EQ(all[2].read, 1);
    std::string shown = sent_text();
    EXPECT_LT(shown.find("about first"), shown.find("about second"));
}

TEST_F(MailTest, SystemLettersReachAliasesWithCodesAndCannotBeAnswered) {
    for (const char* sender : {kWelcomeSender, kPhoneCompanySender}) {
        send_system_mail(bob.game_name.str(), sender, "A letter from the game.");
    }
    std::vector<MailRecord> all = letters();
    ASSERT_EQ(all.size(), 2u);
    // A letter from the game keeps the alias's upper and lower case and loses only the codes;
    // delivery to Bob still finds it.
    EXPECT_EQ(all[0].to.str(), "Bobby");
    EXPECT_EQ(all[0].lines[1].str(), "");
    become(bob);
    // Each "r" only moves on to the next letter, as no message is asked for. Taken as a reply, it
    // would wait for text that was not typed.
    ASSERT_TRUE(play("rr", deliver_waiting_mail));
    EXPECT_EQ(times_shown("A letter from the game."), 2);
    EXPECT_EQ(times_shown("Enter your message now."), 0);
    EXPECT_EQ(letters().size(), 2u);
}

TEST_F(MailTest, AllRecordsWaitingAppendsAndOverwritesNothing) {
    // Three letters to somebody else, all unread, leave no record free. The fourth has to go to
    // the end, with the bytes before it unchanged.
    for (int i = 0; i < 3; ++i)
        send_system_mail("Someone", kWelcomeSender, "waiting " + std::to_string(i));
    std::string before = dir().read(game_file::mail);
    send_system_mail("Tester", kPhoneCompanySender,
                     "We're sorry, but we couldn't install your lines today.");
    std::string after = dir().read(game_file::mail);
    ASSERT_EQ(after.size(), 4 * MailRecord::kSize);
    EXPECT_EQ(after.substr(0, before.size()), before);
    ASSERT_TRUE(play("q", deliver_waiting_mail));
    EXPECT_EQ(times_shown("We're sorry, but we couldn't install your lines today."), 1);
}

TEST_F(MailTest, QuitGoesOnWithTheNextLetter) {
    send_system_mail("Tester", kWelcomeSender, "one");
    send_system_mail("Tester", kWelcomeSender, "two");
    // One "q" for each letter: it leaves the letter, not the delivery.
    ASSERT_TRUE(play("qq", deliver_waiting_mail));
    EXPECT_EQ(times_shown("one"), 1);
    EXPECT_EQ(times_shown("two"), 1);
}

}  // namespace

namespace {

// Takes over the two players and the helpers of MailTest for the case of a caller who hangs up
// during delivery.
class MailShownTest : public MailTest {};

TEST_F(MailShownTest, ALetterIsReadOnlyOnceItReachedACallerWhoIsStillThere) {
    become(bob);
    ASSERT_TRUE(play("TESTER\rFirst\rone\r\r ", send_player_mail));
    ASSERT_TRUE(play("TESTER\rSecond\rtwo\r\r ", send_player_mail));
    become(alice);
    take_caller_bytes();
    // The caller has gone (the door has not yet noticed at a key wait) when
    // the first letter is drawn: it is sent, but stays waiting, and the
    // session ends as a hang-up.
    port().set_carrier(false);
    const ProgramEnd end = expect_program_end(deliver_waiting_mail);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(session.end_reason, SessionEnd::hangup);
    EXPECT_EQ(times_shown("one"), 1);
    EXPECT_EQ(times_shown("Reply"), 0) << "no reply prompt for a caller who has gone";
    std::vector<MailRecord> all = letters();
    ASSERT_EQ(all.size(), 2u);
    // The first letter was sent, yet it still waits: it is marked only after the connection is
    // found to be up. Marked earlier, it would be lost to a caller who did not see it. The second
    // was not reached.
    EXPECT_EQ(all[0].read, mail_waiting_letter);
    EXPECT_EQ(all[1].read, mail_waiting_letter);

    // At the next call both are shown, and read.
    start_activity();
    player = alice;
    // The same two letters come in a new session, one "n" for each, and this time both are marked.
    ASSERT_TRUE(play("nn", deliver_waiting_mail));
    EXPECT_EQ(times_shown("one"), 1);
    EXPECT_EQ(times_shown("two"), 1);
    all = letters();
    EXPECT_EQ(all[0].read, mail_read);
    EXPECT_EQ(all[1].read, mail_read);
}

}  // namespace
