/*
 * Plays the reading of user messages against a message base each test writes itself, with the
 * random draw fixed where the choice of message matters. A message is drawn, shown in a box and
 * answered with one key; the answer picks a response text and an effect on the player's figures,
 * and mail_waiting drops by one. While mail remains, the player is asked whether to go on. The
 * tests check the figures, the texts sent, the bounds asked of the random source and the news.
 */
#include "game/user_messages.h"

#include <gtest/gtest.h>

#include "data/player_file.h"
#include "game/prompts.h"
#include "support/game_fixture.h"

namespace {

// Builds a message whose four answers have fixed responses and the effects add, subtract, divide
// and add. The amounts are not set here, so a test that checks changed figures fills them in. The
// lines go into text from index 0 and must not outnumber its slots.
UserMessage message(const std::string& from, const std::string& subject,
                    std::initializer_list<const char*> lines) {
    UserMessage m;
    m.from.set(from);
    m.subject.set(subject);
    std::size_t i = 0;
    for (const char* l : lines) m.text[i++].set(l);
    const char* responses[] = {"You were kind.", "You deleted it.", "You locked them out.",
                               "You shouted."};
    for (std::size_t r = 0; r < 4; ++r) m.response[r].set(responses[r]);
    m.effect = {'+', '-', '/', '+'};
    return m;
}

class UserMessagesTest : public ActivityTest {
  protected:
    // Sets round figures that divide evenly by the amounts the tests use. mail_waiting is left
    // out, because each test chooses its own.
    UserMessagesTest() {
        player.users = 100;
        player.subscribers = 40;
        player.money = 500;
        player.hard_drive = 50;
        player.work_left = 10;
    }
};

TEST_F(UserMessagesTest, EachAnswerShowsItsResponseAndAppliesItsEffect) {
    UserMessage m = message("Grumpy", "Ratios", {"Your ratios stink."});
    // Every answer gets the same amounts, so differences between the rows below come from the
    // effect alone.
    for (std::size_t r = 0; r < 4; ++r) {
        m.subscribers_amount[r] = 2;
        m.users_amount[r] = 4;
        m.hard_drive_amount[r] = 5;
        m.work_left_amount[r] = 2;
        m.money_amount[r] = 10;
    }
    put_messages({m});
    struct Case {
        char key;
        const char* response;
        std::int32_t subscribers, users, hard_drive, work_left, money;
    };
    // The keys r, d, l and g select answers 0 to 3. Subscribers start at 40 with an amount of 2:
    // adding gives 42, subtracting 38, dividing 20. Money of 500 with an amount of 10 gives 510,
    // 490 and 50.
    const Case cases[] = {
        {'r', "You were kind.", 42, 104, 55, 12, 510},
        {'d', "You deleted it.", 38, 96, 45, 8, 490},
        {'l', "You locked them out.", 20, 25, 10, 5, 50},
        {'g', "You shouted.", 42, 104, 55, 12, 510},
    };
    for (const Case& c : cases) {
        // The previous answer changed these figures, so they are put back before the next one.
        player.users = 100;
        player.subscribers = 40;
        player.money = 500;
        player.hard_drive = 50;
        player.work_left = 10;
        player.mail_waiting = 1;
        take_caller_bytes();
        std::string keys(1, c.key);
        ASSERT_TRUE(play(keys + " ", read_user_messages)) << c.key;
        EXPECT_EQ(times_shown(c.response), 1) << c.key;
        EXPECT_EQ(player.subscribers, c.subscribers) << c.key;
        EXPECT_EQ(player.users, c.users) << c.key;
        EXPECT_EQ(player.hard_drive, c.hard_drive) << c.key;
        EXPECT_EQ(player.work_left, c.work_left) << c.key;
        EXPECT_EQ(player.money, c.money) << c.key;
        EXPECT_EQ(player.mail_waiting, 0);
        // One message, then the end without the continue question.
        EXPECT_EQ(times_shown("Continue reading messages?"), 0);
        EXPECT_EQ(times_shown("You've read all your mail!"), 1);
    }
}

TEST_F(UserMessagesTest, NothingToReadDrawsNoMessage) {
    // The base holds a message, so only the waiting count can be what stops the reading. A
    // negative count is treated like zero and is left as it is, not raised to 0.
    put_messages({message("A", "B", {"c"})});
    for (std::int32_t waiting : {0, -3}) {
        player.mail_waiting = waiting;
        take_caller_bytes();
        random_.bounds.clear();
        ASSERT_TRUE(play(" ", read_user_messages));
        EXPECT_EQ(times_shown("You've read all your mail!"), 1);
        EXPECT_TRUE(random_.bounds.empty());
        EXPECT_EQ(player.mail_waiting, waiting);
    }
}

TEST_F(UserMessagesTest, AnEmptyMessageBaseKeepsTheMessagesWaiting) {
    put_messages({});
    player.mail_waiting = 3;
    ASSERT_TRUE(play(" ", read_user_messages));
    EXPECT_EQ(player.mail_waiting, 3);
    EXPECT_EQ(times_shown("There are no messages to read."), 1);
}

TEST_F(UserMessagesTest, DrawsAtRandomAndStopsWhenThePlayerSaysNo) {
    put_messages({message("First", "One", {"message one"}),
                  message("Second", "Two", {"message two"}),
                  message("Third", "Three", {"message three"})});
    player.mail_waiting = 5;
    // The first draw, 2, picks the third message and the second, 0, picks the first.
    draws({2, 0});
    ASSERT_TRUE(play("dyrn ", read_user_messages));
    // The bound stays at 3 for the second draw: a message that was read is not taken out of the
    // choice and can come up again.
    EXPECT_EQ(random_.bounds, (std::vector<std::uint32_t>{3, 3}));
    std::string shown = sent_text();
    EXPECT_LT(shown.find("message three"), shown.find("message one"));
    EXPECT_EQ(player.mail_waiting, 3);
    EXPECT_EQ(times_shown("Continue reading messages?"), 2);
    EXPECT_EQ(times_shown("You've read all your mail!"), 0);
}

TEST_F(UserMessagesTest, TheBoxShowsTheCountBeforeTheAnswer) {
    put_messages({message("Pat Caller", "Downloads", {"Line one", "", "Line three"})});
    player.mail_waiting = 5;
    ASSERT_TRUE(play("rn ", read_user_messages));
    EXPECT_EQ(player.mail_waiting, 4);
    std::string shown = sent_text();
    EXPECT_NE(shown.find("Title: Downloads"), std::string::npos);
    EXPECT_NE(shown.find("From: Pat Caller"), std::string::npos);
    EXPECT_NE(shown.find("To: Tester"), std::string::npos);
    // The box is drawn before the answer lowers the count, so it says 5 where mail_waiting ends at
    // 4.
    EXPECT_NE(shown.find("msg 1   of 5   ─"), std::string::npos);
    // Empty middle lines are skipped, not shown blank.
    EXPECT_NE(shown.find("Line one\r\nLine three\r\n"), std::string::npos);
}

TEST_F(UserMessagesTest, AnEmptyFirstLineIsShownBlank) {
    put_messages({message("X", "Y", {"", "second"})});
    player.mail_waiting = 1;
    take_caller_bytes();
    ASSERT_TRUE(play("r ", read_user_messages));
    // The box's rule, its empty line, the empty first line, then line 2.
    EXPECT_NE(sent_text().find("─\r\n\r\n\r\nsecond\r\n"), std::string::npos);
}

TEST_F(UserMessagesTest, AWipeOutAnswerResetsTheBbs) {
    UserMessage m = message("Hacker", "Gotcha", {"Bye bye board."});
    // R is given to all four answers, so the reset doesn't depend on the key pressed.
    m.effect = {'R', 'R', 'R', 'R'};
    put_messages({m});
    player.mail_waiting = 1;
    player.cpu_name.set("Pentium");
    player.can_run_better = true;
    player.doors = 4;
    ASSERT_TRUE(play("g ", read_user_messages));
    EXPECT_EQ(player.cpu_name.str(), "8088");
    EXPECT_FALSE(player.can_run_better);
    // The reset is not a fresh record: the computer goes back to the 8088, but the doors stay and
    // ads_placed becomes 5.
    EXPECT_EQ(player.doors, 4);
    EXPECT_EQ(player.ads_placed, 5);
    std::string shown = sent_text();
    // find returns npos when the text is missing, which is never below size, so this checks that
    // the response is shown even when the board is wiped.
    EXPECT_LT(shown.find("You shouted."), shown.size());
    EXPECT_NE(news().find("got wiped out today!"), std::string::npos);
}

}  // namespace
