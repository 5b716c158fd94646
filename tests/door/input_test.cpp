#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "support/door_fixture.h"

namespace {

class InputTest : public DoorFixture {};

TEST_F(InputTest, AllowedSets) {
    EXPECT_EQ(ALLOWED_PRINTABLE.size(), 95u);
    EXPECT_EQ(ALLOWED_PRINTABLE.front(), ' ');
    EXPECT_EQ(ALLOWED_PRINTABLE.back(), '~');
    EXPECT_EQ(ALLOWED_EXTENDED.size(), 223u);
    EXPECT_EQ(static_cast<unsigned char>(ALLOWED_EXTENDED.back()), 254);
    EXPECT_EQ(ALLOWED_NUMBER, "1234567890-");
}

TEST_F(InputTest, ReadLine) {
    struct Case {
        const char* name;
        int case_mode, max_length;
        std::string allowed, initial, typed;
        std::string line, echoed;
    };
    const Case cases[] = {
        {"number set, four at most", 0, 4, ALLOWED_NUMBER, "", "-12x34\r", "-123", "-123\r\n"},
        {"backspace on an empty line sends nothing", 0, 10, ALLOWED_PRINTABLE, "", "\b\bab\b\r",
         "a", "ab\b \b\r\n"},
        {"capitalised words", 3, 30, ALLOWED_PRINTABLE, "", "jOHN smith\r", "John Smith",
         "John Smith\r\n"},
        {"upper case", 1, 30, ALLOWED_PRINTABLE, "", "abc-d\r", "ABC-D", "ABC-D\r\n"},
        {"lower case", 2, 30, ALLOWED_PRINTABLE, "", "ABC\xc4\r", "abc", "abc\r\n"},
        {"allowed is tested before the case change", 1, 30, "ABC", "", "aAb\r", "A", "A\r\n"},
        {"initial text cut to the length", 0, 4, ALLOWED_PRINTABLE, "Jonathan", "\r", "Jona",
         "Jona\r\n"},
        {"initial text can be edited", 0, 10, ALLOWED_PRINTABLE, "ab", "\bc\r", "ac",
         "ab\b \bc\r\n"},
        {"DEL erases like Backspace; 255 is no character", 0, 10, ALLOWED_EXTENDED, "",
         "ab\x7f\xe9\xff\r", "a\xe9", "ab\b \b\xe9\r\n"},
        {"DEL and Ctrl-H erase alike", 0, 20, ALLOWED_PRINTABLE, "", "Cellar Doxz\x7f\bor\r",
         "Cellar Door", "Cellar Doxz\b \b\b \bor\r\n"},
        {"bars typed are text, not colours", 0, 10, ALLOWED_PRINTABLE, "", "|14\r", "|14",
         "|14\r\n"},
        {"zero length takes nothing", 0, 0, ALLOWED_PRINTABLE, "abc", "xyz\r", "", "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_remote();
        take_caller_bytes();
        type_caller(c.typed);
        EXPECT_EQ(door_read_line(c.case_mode, c.max_length, c.allowed, c.initial), c.line);
        EXPECT_EQ(take_caller_bytes(), c.echoed);
        EXPECT_EQ(port().input_left(), 0u);
    }
}

TEST_F(InputTest, ReadLineShowsTypedBarsAsText) {
    start_remote();
    type_caller("|14hi\r");
    door_read_line(0, 20, ALLOWED_PRINTABLE, "");
    EXPECT_EQ(operator_row(1), "|14hi");
    EXPECT_TRUE(caller_screen_contains("|14hi"));
}

TEST_F(InputTest, HotKey) {
    start_remote();
    take_caller_bytes();
    type_caller("zr");
    EXPECT_EQ(door_get_hot_key("RWPLIMSVXCBQ?", false), 'R');
    EXPECT_EQ(take_caller_bytes(), "");

    type_caller("q");
    EXPECT_EQ(door_get_hot_key("RWPLIMSVXCBQ?", true), 'Q');
    EXPECT_EQ(take_caller_bytes(), "Q\r\n");

    type_caller("x\r");
    EXPECT_EQ(door_get_hot_key("\rYN", false), '\r');

    // The 0 of an operator key is dropped unless the set holds it.
    press_operator(scan::alt_z);
    type_caller("y");
    EXPECT_EQ(door_get_hot_key("YN", false), 'Y');
    press_operator(scan::alt_z);
    EXPECT_EQ(door_get_hot_key(std::string_view("\0Y", 2), false), '\0');
}

TEST_F(InputTest, ACallersCursorKeysAnswerNoPrompt) {
    start_remote();
    // Down, right, left and F1 (ESC O P) are one key each with no meaning:
    // their letters neither answer a menu nor go into a line.
    type_caller("\x1b[B\x1b[C\x1b[1;5D\x1bOPq");
    EXPECT_EQ(door_get_hot_key("BCDPQ", false), 'Q');
    EXPECT_EQ(port().input_left(), 0u);
    type_caller("a\x1b[A\x1b[2~b\r");
    EXPECT_EQ(door_read_line(0, 10, ALLOWED_PRINTABLE, ""), "ab");

    // Escape alone, and Escape before another key, stay as typed.
    type_caller("\x1b");
    EXPECT_EQ(door_get_key(), 27);
    type_caller("\x1bx");
    EXPECT_TRUE(door_key_waiting());
    EXPECT_EQ(door_get_key(), 27);
    EXPECT_TRUE(door_key_waiting());
    EXPECT_EQ(door_get_key(), 'x');
    EXPECT_FALSE(door_key_waiting());
    type_caller("\x1b\x1b[Bn");
    EXPECT_EQ(door_get_key(), 27);
    EXPECT_EQ(door_get_key(), 0);
    EXPECT_EQ(door_get_key(), 'n');
    // A byte that cannot be part of the sequence is the next key.
    type_caller("\x1b[1\ry");
    EXPECT_EQ(door_get_key(), 0);
    EXPECT_EQ(door_get_key(), '\r');
    EXPECT_EQ(door_get_key(), 'y');
}

TEST_F(InputTest, ACursorKeyWhoseBytesComeApartIsStillOneKey) {
    start_remote();
    // The line gives the rest of each piece only when the door waits for it,
    // as a slow line or a terminal sending the bytes apart would.
    std::deque<std::string> pieces = {"[", "1;5", "C", "q"};
    int asked = 0;
    port().on_empty = [&](MemoryPort& p) {
        if (pieces.empty() || ++asked % 2 == 1) return;
        p.feed(pieces.front());
        pieces.pop_front();
    };
    type_caller("\x1b");
    EXPECT_EQ(door_get_hot_key("CQ", false), 'Q');
    EXPECT_TRUE(pieces.empty());
}

TEST_F(InputTest, KeysFromBothSidesAndWhereTheyCameFrom) {
    start_remote();
    type_operator("o");
    type_caller("c");
    EXPECT_EQ(door_get_key(), 'o');  // the local keyboard is looked at first
    EXPECT_TRUE(session.key_from_local);
    EXPECT_EQ(door_get_key(), 'c');
    EXPECT_FALSE(session.key_from_local);
    press_operator(scan::home);  // an extended key: 0, the source unchanged
    EXPECT_EQ(door_get_key(), 0);
    EXPECT_FALSE(session.key_from_local);

    // Both keyboards type into the same line.
    type_operator("ab");
    type_caller("cd\r");
    EXPECT_EQ(door_read_line(0, 10, ALLOWED_PRINTABLE, ""), "abcd");
}

TEST_F(InputTest, KeyWaitingNeverConsumes) {
    start_remote();
    EXPECT_FALSE(door_key_waiting());
    type_caller("a");
    EXPECT_TRUE(door_key_waiting());
    EXPECT_TRUE(door_key_waiting());
    // The byte may be decoded ahead (a UTF-8 character needs all of its
    // bytes), but the key stays for the next read.
    EXPECT_EQ(door_get_key(), 'a');
    EXPECT_FALSE(door_key_waiting());
    type_operator("b");
    EXPECT_TRUE(door_key_waiting());
    EXPECT_EQ(backend().keys_left(), 1u);

    start_local();
    type_caller("x");  // no driver in a local session
    EXPECT_FALSE(door_key_waiting());
    type_operator("y");
    EXPECT_TRUE(door_key_waiting());
}

// A caller's ESC + letter is what a terminal sends for Alt-letter; from the
// caller it must stay plain bytes and never reach chat, kick or shell.
TEST_F(InputTest, CallerEscapeLettersAreJustBytes) {
    start_remote();
    const std::string keys =
        "\x1b"
        "c\x1b"
        "k\x1b"
        "j\x1b"
        "C\x1b"
        "K\x1b"
        "J\x1b"
        "z";
    type_caller(keys);
    std::string got;
    for (std::size_t i = 0; i < keys.size(); ++i) got += door_get_key();
    EXPECT_EQ(got, keys);
    EXPECT_FALSE(session.in_chat);
    EXPECT_EQ(backend().suspends(), 0);  // no shell
    EXPECT_NE(session.port, nullptr);    // not kicked
    EXPECT_FALSE(caller_screen_contains("Chat mode"));
    EXPECT_FALSE(caller_screen_contains("shelled"));
}

TEST_F(InputTest, NoOperatorKeyboardWhenTheConsoleIsNotTheOperators) {
    struct Case {
        const char* name;
        bool operator_console, operator_terminal;
    };
    const Case cases[] = {
        {"caller on the standard streams", false, true},
        {"headless backend", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionSetup setup;
        setup.operator_console = c.operator_console;
        setup.operator_terminal = c.operator_terminal;
        start_remote(setup);
        press_operator(scan::alt_k);
        press_operator(scan::alt_j);
        type_operator("x");
        EXPECT_FALSE(door_key_waiting());  // local keys do not count
        type_caller("a");
        EXPECT_EQ(door_get_key(), 'a');
        EXPECT_EQ(backend().keys_left(), 5u);  // the local keys were never read
        EXPECT_EQ(backend().suspends(), 0);
        EXPECT_EQ(operator_row(25), "");  // and no status line is drawn
        session.hooks.draw_status_line(true);
        EXPECT_EQ(operator_row(25), "");
    }
}

TEST_F(InputTest, MorePrompt) {
    struct Case {
        std::string typed;
        std::uint8_t result;
    };
    const Case cases[] = {{"\r", 1}, {"y", 1}, {"Y", 1}, {"xn", 2}, {"c", 3}};
    for (const Case& c : cases) {
        start_remote();
        door_write("|10|17Some text|CR");
        take_caller_bytes();
        type_caller(c.typed);
        EXPECT_EQ(door_more_prompt(), c.result) << c.typed;
        // The prompt is erased on both screens and the colours come back.
        EXPECT_EQ(operator_row(2), "");
        EXPECT_FALSE(caller_screen_contains("More"));
        EXPECT_EQ(console().text_attr(), 0x1A);
        const std::string sent = take_caller_bytes();
        EXPECT_NE(sent.find("-More-"), std::string::npos);
        EXPECT_TRUE(sent.ends_with("\x1b[1;32m\x1b[44m")) << sent;
    }
}

TEST_F(InputTest, AltZDuringLineInputTogglesTheStatusLineOnly) {
    start_remote();
    const std::string info = operator_row(25);
    EXPECT_NE(info.find("User"), std::string::npos);
    type_caller("ab");
    press_operator(scan::alt_z);
    type_caller("c\r");
    take_caller_bytes();
    EXPECT_EQ(door_read_line(0, 10, ALLOWED_PRINTABLE, ""), "abc");
    EXPECT_TRUE(session.status_help_form);
    EXPECT_NE(operator_row(25).find("Alt-C  Chat"), std::string::npos);
    EXPECT_EQ(take_caller_bytes(), "abc\r\n");
}

TEST_F(InputTest, ConsoleIsPresentedAtTheKeyWaitNotPerCharacter) {
    start_remote();
    const int before = backend().presents();
    for (int i = 0; i < 50; ++i) door_write_line("|14a line of text");
    EXPECT_EQ(backend().presents(), before);
    type_caller("x");
    EXPECT_EQ(door_get_key(), 'x');
    EXPECT_EQ(backend().presents(), before + 1);
}

}  // namespace
