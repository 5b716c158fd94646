/*
 * Drives edit_messages() with typed keys and checks both the screens it draws and the records it
 * leaves in messages.dat. A test sets up the base, queues its keys, runs the editor to its end and
 * reads the file back with record(). Each string given to script() is one stage, and screen_at(n)
 * is the screen as it stood before stage n was typed, so inserting a stage shifts the later
 * indexes. A space after an edit or a choice answers the press-any-key prompt.
 */
#include <gtest/gtest.h>

#include "editor/editor.h"
#include "editor_fixture.h"
#include "platform/file.h"
#include "text/game_files.h"

namespace {

// Record 0 takes up space but is not shown as a message, so message n starts at byte n *
// UserMessage::kSize and a base of k messages has k + 1 records.
class MessageEditorTest : public EditorTest {
  protected:
    // messages.dat with record 0 and the given messages.
    void write_messages(const std::vector<UserMessage>& messages) {
        std::string bytes(UserMessage::kSize, '\0');
        for (const UserMessage& m : messages) {
            MessageImage image{};
            encode(m, image);
            bytes.append(reinterpret_cast<const char*>(image.data()), image.size());
        }
        dir.write(game_file::messages, bytes);
    }
    static UserMessage message(const std::string& from, const std::string& subject) {
        UserMessage m;
        m.from.set(from);
        m.subject.set(subject);
        // Four different effects let a test tell from the wording which response is on screen.
        m.effect = {'+', '-', '/', 'R'};
        return m;
    }
    std::size_t record_count() const {
        return dir.read(game_file::messages).size() / UserMessage::kSize;
    }
    // n counts from 1 for messages, as on screen. bytes.at() throws when the file is too short for
    // record n, so a missing record fails the test instead of reading past the string.
    UserMessage record(int n) const {
        const std::string bytes = dir.read(game_file::messages);
        MessageImage image{};
        for (std::size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<std::uint8_t>(bytes.at(n * UserMessage::kSize + i));
        }
        UserMessage m;
        decode(image, m);
        return m;
    }
};

TEST_F(MessageEditorTest, AnEmptyBaseGetsOneBlankMessage) {
    // A file of no bytes and a file with just record 0 must both open as a base with one blank
    // message. For the empty file the editor has to supply record 0 as well, hence 2 records
    // either way.
    for (std::size_t size : {std::size_t{0}, UserMessage::kSize}) {
        dir.write(game_file::messages, std::string(size, '\0'));
        script({"e", "q q", "q "});
        edit_messages(ctx);
        EXPECT_EQ(record_count(), 2u) << size;
        const std::vector<std::string> screen = {
            "Message #1 of 1",
            "",
            "[B] Message from:",
            "[C] Subject:",
            "[D] Message Text",
            "[E] Change Reply Kindly",
            "[F] Change Delete Message",
            "[G] Change Lockout User",
            "[H] Change Give Screenful",
            "[+] Next Message  [-] Previous Message  [A]dd new message  [Q]uit & Save",
            "Your Choice:",
        };
        for (std::size_t i = 0; i < screen.size(); ++i) EXPECT_EQ(screen_at(0)[i], screen[i]) << i;
        const std::vector<std::string> response = {
            "Reply Kindly",
            "",
            "[A] Response Line:",
            "",
            "[B] The below will be added to what the player already has.",
            "[C] Subscribers: 0",
            "[D] Users:       0",
            "[E] Hard Drive:  0",
            "[F] Work Left:   0",
            "[G] Money:       0",
            "[Q] Quit",
        };
        for (std::size_t i = 0; i < response.size(); ++i) {
            EXPECT_EQ(screen_at(1)[i], response[i]) << i;
        }
        // A blank message starts with '+' for all four responses, not with zero bytes.
        EXPECT_EQ(std::string(record(1).effect.data(), 4), "++++");
    }
}

TEST_F(MessageEditorTest, AMessageWithItsFourResponsesReadsBack) {
    write_messages({message("Old", "Old subject")});
    // Add a message and go to it, then fill it in.
    std::string keys_typed = "a-";
    // 'a' leaves message 1 on screen, so '-' is what reaches the new one: from 1 it wraps to the
    // last, here 2 of 2.
    keys_typed += "bSysop Fan\r ";
    keys_typed += "c" + std::string(40, 's') + "\r ";
    // The letter picks the text line, 'a' being text[0] and 'o' text[14]. Of the 300 characters
    // typed 255 are kept, just as the 40 of the subject above are cut to 30.
    keys_typed += "da|14Hello there\r o" + std::string(300, 'x') + "\r q ";
    // Response 1: kind reply adds subscribers and money.
    keys_typed += "eaThanks!\r b+ c5\r g100\r q ";
    // Response 2: delete subtracts users.
    keys_typed += "faGone.\r b- d-3\r q ";
    // Response 3: lock out divides; the amounts start at 1.
    keys_typed += "gaLocked.\r b/ e2\r q ";
    // Response 4: a screenful wipes the BBS out.
    keys_typed += "haBoom.\r bR q ";
    // Enter takes the default of the save question, Yes, and the space answers the last key
    // prompt.
    keys_typed += "q\r ";
    keys.type(keys_typed);
    edit_messages(ctx);
    EXPECT_EQ(keys.keys_left(), 0u);

    ASSERT_EQ(record_count(), 3u);
    EXPECT_EQ(record(1).from.str(), "Old");
    const UserMessage m = record(2);
    EXPECT_EQ(m.from.str(), "Sysop Fan");
    EXPECT_EQ(m.subject.str(), std::string(30, 's'));
    EXPECT_EQ(m.text[0].str(), "|14Hello there");
    EXPECT_EQ(m.text[14].str(), std::string(255, 'x'));
    EXPECT_EQ(m.text[1].str(), "");
    const std::array<std::string, 4> responses = {"Thanks!", "Gone.", "Locked.", "Boom."};
    for (int r = 0; r < 4; ++r) EXPECT_EQ(m.response[r].str(), responses[r]);
    EXPECT_EQ(std::string(m.effect.data(), 4), "+-/R");
    // These arrays are indexed by response, so index 2 is the lock out one. Choosing '/' put 1 in
    // all five of its amounts, and only the hard drive's was then typed over with 2.
    EXPECT_EQ(m.subscribers_amount, (std::array<std::int32_t, 4>{5, 0, 1, 0}));
    EXPECT_EQ(m.users_amount, (std::array<std::int32_t, 4>{0, -3, 1, 0}));
    EXPECT_EQ(m.hard_drive_amount, (std::array<std::int32_t, 4>{0, 0, 2, 0}));
    EXPECT_EQ(m.work_left_amount, (std::array<std::int32_t, 4>{0, 0, 1, 0}));
    EXPECT_EQ(m.money_amount, (std::array<std::int32_t, 4>{100, 0, 1, 0}));
}

TEST_F(MessageEditorTest, PagingWrapsBothWays) {
    write_messages({message("One", "a"), message("Two", "b"), message("Three", "c")});
    script({"-", "+", "+", "q "});
    edit_messages(ctx);
    EXPECT_EQ(screen_at(1)[0], "Message #3 of 3");
    EXPECT_EQ(screen_at(1)[2], "[B] Message from: Three");
    EXPECT_EQ(screen_at(2)[0], "Message #1 of 3");
    EXPECT_EQ(screen_at(3)[0], "Message #2 of 3");
}

TEST_F(MessageEditorTest, AddWithUnsavedChangesAsksFirstAndKeepsTheMessageOnScreen) {
    write_messages({message("One", "a")});
    const std::string before = dir.read(game_file::messages);
    // 'n' drops the changed name but the add still goes ahead, so the count rises to 2. Message 1
    // is shown again as it is on disk, and the final 'q' asks nothing because no change is
    // pending.
    script({"bChanged\r ", "a", "n", "q "});
    edit_messages(ctx);
    EXPECT_NE(joined(screen_at(2)).find("This message has been changed! Save changes? Y"),
              std::string::npos);
    EXPECT_EQ(screen_at(3)[0], "Message #1 of 2");
    EXPECT_EQ(screen_at(3)[2], "[B] Message from: One");
    EXPECT_EQ(record(1).from.str(), "One");
    EXPECT_EQ(dir.read(game_file::messages).substr(0, before.size()), before);
}

// A second zep-config adds a message while this one is open: the message
// added here goes after it instead of over it.
TEST_F(MessageEditorTest, AddGoesAfterMessagesAnotherEditorAddedMeanwhile) {
    write_messages({message("One", "a"), message("Two", "b")});
    script({"a", "q "});
    // The hook runs when the first screen is up and the editor has already found 2 messages. The
    // append makes 3, so the editor's own add must go by the file's present length and become
    // number 4.
    before_stage(0, [&] {
        MessageImage image{};
        encode(message("Other", "theirs"), image);
        File f;
        ASSERT_EQ(f.open(dir.file(game_file::messages), File::Mode::read_write), 0);
        ASSERT_EQ(f.append(image.data(), image.size()), 0);
    });
    edit_messages(ctx);
    EXPECT_EQ(screen_at(1)[0], "Message #1 of 4");
    ASSERT_EQ(record_count(), 5u);
    EXPECT_EQ(record(3).from.str(), "Other");
    EXPECT_EQ(record(4).from.str(), "");
    EXPECT_EQ(std::string(record(4).effect.data(), 4), "++++");
}

TEST_F(MessageEditorTest, ResponseScreenShowsEachEffect) {
    UserMessage m = message("One", "a");
    m.response[1].set("Bye");
    m.users_amount[1] = 7;
    m.subscribers_amount[2] = 5;
    m.hard_drive_amount[2] = 3;
    m.work_left_amount[2] = 2;
    m.money_amount[2] = 100;
    write_messages({m});
    // Stages 3 to 5 choose '/', 6 to 8 'r' and 9 to 11 '+', each as 'b', the effect key and a
    // space. The screens after the choices are therefore 6, 9 and 12.
    script({"f", "q ", "g", "b", "/", " ", "b", "r", " ", "b", "+", " ", "q", " ", "q", "\r "});
    edit_messages(ctx);
    EXPECT_EQ(screen_at(1)[0], "Delete Message");
    EXPECT_EQ(screen_at(1)[3], "Bye");
    EXPECT_EQ(screen_at(1)[4],
              "[B] The below will be subtracted from what the player already has.");
    EXPECT_EQ(screen_at(1)[6], "[D] Users:       7");
    EXPECT_EQ(screen_at(3)[4], "[B] The below will be divided from what the player already has.");
    EXPECT_EQ(screen_at(3)[5], "[C] Subscribers: 5");
    // The effect question, and '/' then sets every amount to 1 at once.
    EXPECT_EQ(screen_at(4)[12], "+ = Add, - = Subtract, / = Divide, R = Reset");
    EXPECT_EQ(screen_at(4)[13], "Which do you want?");
    // The effect was '/' already, yet choosing it again still replaces the 5 with 1.
    EXPECT_EQ(screen_at(6)[5], "[C] Subscribers: 1");
    EXPECT_EQ(screen_at(6)[9], "[G] Money:       1");
    // 'R' hides the amounts.
    EXPECT_EQ(screen_at(9)[4], "[B] Player's BBS will be compeletely reset for this choice.");
    EXPECT_EQ(screen_at(9)[5], "[Q] Quit");
    // Back to '+': the amounts (now 1) show again.
    EXPECT_EQ(screen_at(12)[4], "[B] The below will be added to what the player already has.");
    EXPECT_EQ(screen_at(12)[9], "[G] Money:       1");
    const UserMessage saved = record(1);
    // Only the third effect differs from the '+-/R' the message began with. Passing through 'R'
    // hides the amounts but neither clears them nor brings the earlier 5 back.
    EXPECT_EQ(std::string(saved.effect.data(), 4), "+-+R");
    EXPECT_EQ(saved.subscribers_amount[2], 1);
}

TEST_F(MessageEditorTest, ResponseScreenPagesAfterTheSaveQuestion) {
    UserMessage one = message("One", "a"), two = message("Two", "b");
    one.response[0].set("first");
    two.response[0].set("second");
    write_messages({one, two});
    // '+' on the response screen goes to the same response of the next message, after Enter has
    // saved message 1. 'q q ' then leaves both screens without another question.
    script({"e", "aNew\r ", "+", "\r", "q q "});
    edit_messages(ctx);
    EXPECT_NE(joined(screen_at(3)).find("Save changes? Y"), std::string::npos);
    EXPECT_EQ(screen_at(4)[0], "Reply Kindly");
    EXPECT_EQ(screen_at(4)[3], "second");
    EXPECT_EQ(record(1).response[0].str(), "New");
}

TEST_F(MessageEditorTest, OtherKeysRedrawAndTheEffectQuestionIgnoresThem) {
    write_messages({message("One", "a")});
    script({"z", "e", "b", "x", "-", " ", "q", " ", "q", "\r "});
    edit_messages(ctx);
    EXPECT_EQ(screen_at(1)[10], "Your Choice:");        // 'z' only redrew
    EXPECT_EQ(screen_at(4)[13], "Which do you want?");  // 'x' was ignored
    EXPECT_EQ(screen_at(5)[13], "Which do you want? -");
    EXPECT_EQ(std::string(record(1).effect.data(), 1), "-");
}

TEST_F(MessageEditorTest, ANumberThatIsNoNumberKeepsTheAmount) {
    UserMessage m = message("One", "a");
    m.money_amount[0] = 40;
    write_messages({m});
    // The last stage only dismisses the notice and leaves both screens; with no amount changed
    // there is no save question to answer.
    script({"e", "g", "many\r", " q q "});
    edit_messages(ctx);
    EXPECT_NE(joined(screen_at(3)).find("That is not a number; the old amount stays."),
              std::string::npos);
    EXPECT_EQ(record(1).money_amount[0], 40);
}

TEST_F(MessageEditorTest, MissingOrDamagedBaseIsRefused) {
    script({" "});
    edit_messages(ctx);
    EXPECT_NE(joined(screen_at(0)).find("messages.dat is missing"), std::string::npos);
    // A missing base is reported and not created, unlike scores.dat in the player editor.
    EXPECT_FALSE(file_exists(dir.file(game_file::messages)));

    dir.write(game_file::messages, std::string(7500, 'q'));
    script({" "});
    edit_messages(ctx);
    EXPECT_NE(joined(screen_at(0)).find("is damaged: its size (7500 bytes)"), std::string::npos);
    EXPECT_EQ(dir.read(game_file::messages), std::string(7500, 'q'));
}

}  // namespace
