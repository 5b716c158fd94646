// The caller's character set: how the door's bytes reach the caller's
// terminal, how the caller's bytes become keys, the sysop's choice and the
// probe that asks the terminal.
#include "door/caller_charset.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "data/cp437_text.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "support/door_fixture.h"
#include "support/vterm_screen.h"

namespace {

std::string keys_of(CallerCharset charset, std::string_view bytes) {
    CallerKeyDecoder d;
    d.set_charset(charset);
    std::string keys;
    for (char c : bytes) {
        if (auto k = d.feed(static_cast<std::uint8_t>(c))) keys.push_back(static_cast<char>(*k));
    }
    return keys;
}

constexpr auto cp437 = CallerCharset::cp437;
constexpr auto utf8 = CallerCharset::utf8;

TEST(CallerKeyDecoder, EveryEnterIsOneEnterAndDelIsBackspace) {
    struct Case {
        const char* name;
        std::string sent, keys;
    };
    const Case cases[] = {
        {"bare CR", "a\rb", "a\rb"},
        {"CR LF", "a\r\nb", "a\rb"},
        {"CR NUL", std::string("a\r\0b", 4), "a\rb"},
        {"lone LF", "a\nb", "a\rb"},
        {"two lone LFs", "\n\n", "\r\r"},
        {"two bare CRs", "\r\r", "\r\r"},
        {"two CR LFs", "\r\n\r\n", "\r\r"},
        {"LF then CR", "\n\r", "\r\r"},
        {"CR LF LF", "\r\n\n", "\r\r"},
        {"NUL away from Enter is a key", std::string("a\0", 2), std::string("a\0", 2)},
        {"DEL is Backspace", "ab\x7f", "ab\b"},
        {"Ctrl-H is Backspace", "ab\b", "ab\b"},
    };
    for (const Case& c : cases) {
        for (CallerCharset charset : {cp437, utf8}) {
            SCOPED_TRACE(std::string(c.name) + (charset == utf8 ? " (UTF-8)" : " (cp437)"));
            EXPECT_EQ(keys_of(charset, c.sent), c.keys);
        }
    }
}

TEST(CallerKeyDecoder, Utf8CharactersBecomeTheirCodePageByteOrNothing) {
    struct Case {
        const char* name;
        std::string sent, keys;
    };
    const Case cases[] = {
        {"é", "\xc3\xa9", "\x82"},
        {"ñ", "\xc3\xb1", "\xa4"},
        {"ü", "\xc3\xbc", "\x81"},
        {"£", "\xc2\xa3", "\x9c"},
        {"ß", "\xc3\x9f", "\xe1"},
        {"a block, three bytes", "\xe2\x96\x91", "\xb0"},
        {"no-break space", "\xc2\xa0", "\xff"},
        {"euro sign: none", "x\xe2\x82\xacy", "xy"},
        {"emoji, four bytes: none", "x\xf0\x9f\x98\x80y", "xy"},
        {"smiley: no control key", "x\xe2\x98\xbay", "xy"},
        {"note: no Enter", "x\xe2\x99\xaay", "xy"},
        {"house: no Backspace", "x\xe2\x8c\x82y", "xy"},
        {"overlong slash", "x\xc0\xafy", "xy"},
        {"overlong three bytes", "x\xe0\x80\xaey", "xy"},
        {"surrogate", "x\xed\xa0\x80y", "xy"},
        {"stray continuation bytes", "x\x80\xbfy", "xy"},
        {"cut short by a plain byte", "\xc3z", "z"},
        {"cut short by Enter", "\xe2\x96\r", "\r"},
        {"cut short by the next character", "\xe2\xc3\xa9", "\x82"},
        {"Enter after a character", "\xc3\xa9\r\n", "\x82\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keys_of(utf8, c.sent), c.keys);
    }
    // A code page 437 caller's bytes are keys as they come.
    EXPECT_EQ(keys_of(cp437, "\x82\xc3\xa9\xff"), "\x82\xc3\xa9\xff");
}

TEST(CallerBytes, Utf8SendsCharactersAndLeavesActingControlsAlone) {
    struct Case {
        std::uint8_t b;
        std::string utf8;
    };
    const Case cases[] = {
        {'A', "A"},  {' ', " "},  {'~', "~"},   {0, std::string(1, '\0')},
        {7, "\a"},   {8, "\b"},   {9, "\t"},    {10, "\n"},
        {12, "\f"},  {13, "\r"},  {27, "\x1b"}, {16, "►"},
        {17, "◄"},   {11, "♂"},   {1, "☺"},     {31, "▼"},
        {127, "⌂"},  {0x82, "é"}, {0xB0, "░"},  {0xC9, "╔"},
        {0xCD, "═"}, {0xDB, "█"}, {0xFE, "■"},  {0xFF, "\xc2\xa0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.b));
        std::string out;
        append_caller_bytes(c.b, utf8, out);
        EXPECT_EQ(out, c.utf8);
    }
    // Code page 437: every byte exactly as it is.
    for (int b = 0; b < 256; ++b) {
        std::string out;
        append_caller_bytes(static_cast<std::uint8_t>(b), cp437, out);
        EXPECT_EQ(out, std::string(1, static_cast<char>(b))) << b;
    }
}

TEST(CharsetChoice, TheNodeOverTheFolderOverDetection) {
    using C = CharsetChoice;
    struct Case {
        const char* settings;
        const char* node;  // nullptr: the variable is not set
        C choice;
    };
    const Case cases[] = {
        {"", nullptr, C::automatic},
        {"charset = utf8\n", nullptr, C::utf8},
        {"CHARSET=CP437\r\n", nullptr, C::cp437},
        {"  charset   =  UTF-8   # the callers here\n", nullptr, C::utf8},
        {"; charset = utf8\n", nullptr, C::automatic},
        {"colours = many\ncharset = cp437\n", nullptr, C::cp437},
        {"charset = ebcdic\n", nullptr, C::automatic},
        {"charset utf8\n", nullptr, C::automatic},
        {"charset = utf8\ncharset = cp437", nullptr, C::cp437},
        {"charset = utf8\n", "cp437", C::cp437},
        {"charset = cp437\n", "utf8", C::utf8},
        {"charset = cp437\n", "auto", C::automatic},
        {"charset = cp437\n", "", C::cp437},
        {"charset = utf8\n", "latin1", C::utf8},
        {"", " Utf8 ", C::utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " / " + (c.node ? c.node : "unset"));
        const std::optional<std::string_view> node =
            c.node ? std::optional<std::string_view>(c.node) : std::nullopt;
        EXPECT_EQ(effective_charset_choice(charset_choice_from_settings(c.settings), node),
                  c.choice);
    }
}

TEST(PositionAnswerReader, AnswersAreTakenOutAndKeysKeptInOrder) {
    struct Case {
        const char* name;
        std::string sent;
        std::vector<CursorPosition> answers;
        std::string keys;
    };
    const Case cases[] = {
        {"an answer", "\x1b[12;5R", {{12, 5}}, ""},
        {"keys around it", "ab\x1b[3;80Rcd", {{3, 80}}, "abcd"},
        {"two answers", "\x1b[1;1Rx\x1b[1;2R", {{1, 1}, {1, 2}}, "x"},
        {"a cursor key", "\x1b[A", {}, "\x1b[A"},
        {"a modified cursor key", "\x1b[1;5C", {}, "\x1b[1;5C"},
        {"an Alt key",
         "\x1b"
         "x",
         {},
         "\x1bx"},
        {"Escape, then an answer", "\x1b\x1b[2;3R", {{2, 3}}, "\x1b"},
        {"no column", "\x1b[7;R", {}, "\x1b[7;R"},
        {"no row", "\x1b[;7R", {}, "\x1b[;7R"},
        {"far too long", "\x1b[11111111111111111;1R", {}, "\x1b[11111111111111111;1R"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PositionAnswerReader r;
        std::vector<CursorPosition> answers;
        for (char ch : c.sent) {
            if (auto a = r.feed(static_cast<std::uint8_t>(ch))) answers.push_back(*a);
        }
        r.release();
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(r.take_keys(), c.keys);
    }
}

// A session whose caller's terminal is a real terminal emulator: what the
// door sends is rendered, and the terminal's answers come back on the line
// whenever the door reads it.
class CallerCharsetSession : public DoorFixture {
  protected:
    enum class Terminal { utf8, cp437, silent };

    void connect(Terminal t, const SessionSetup& setup = SessionSetup{}) {
        start_remote(setup);
        take_caller_bytes();
        screen_ = std::make_unique<VtermScreen>(
            80, 25, t == Terminal::utf8 ? VtermScreen::Input::utf8 : VtermScreen::Input::cp437);
        port().on_empty = [this, t](MemoryPort& p) {
            screen_->feed(p.take_sent());
            const std::string replies = screen_->take_replies();
            if (t != Terminal::silent) p.feed(replies);
        };
    }
    VtermScreen& screen() {
        screen_->feed(port().take_sent());
        return *screen_;
    }

    std::unique_ptr<VtermScreen> screen_;
};

TEST_F(CallerCharsetSession, TheProbeFindsTheTerminalAndLeavesNoTrace) {
    struct Case {
        const char* name;
        Terminal terminal;
        CallerCharset found;
    };
    const Case cases[] = {
        {"UTF-8 terminal", Terminal::utf8, utf8},
        {"code page 437 terminal", Terminal::cp437, cp437},
        {"terminal that never answers", Terminal::silent, cp437},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connect(c.terminal);
        // Something on the screen before the door starts, cursor after it.
        screen_->feed("BBS> ");
        // Keys the caller typed before and while the door asked.
        type_caller("hi");
        EXPECT_EQ(door_probe_caller_charset(), c.found);
        EXPECT_EQ(screen().row_text(1), "BBS>");
        EXPECT_EQ(screen().cursor_col(), 6);
        EXPECT_EQ(screen().cursor_row(), 1);
        type_caller("\r");
        EXPECT_EQ(door_read_line(0, 20, ALLOWED_PRINTABLE, ""), "hi");
    }
}

TEST_F(CallerCharsetSession, AtTheRightEdgeTheProbeTakesANewLine) {
    for (Terminal t : {Terminal::utf8, Terminal::cp437}) {
        connect(t);
        screen_->feed(std::string(79, '-'));
        EXPECT_EQ(door_probe_caller_charset(), t == Terminal::utf8 ? utf8 : cp437);
        EXPECT_EQ(screen().row_text(1), std::string(79, '-'));
        EXPECT_EQ(screen().row_text(2), "");
    }
}

TEST_F(CallerCharsetSession, ALateAnswerIsNoKey) {
    connect(Terminal::silent);
    EXPECT_EQ(door_probe_caller_charset(), cp437);
    // The answer comes after the door gave up: the next key is the caller's.
    type_caller("\x1b[5;1Rb");
    EXPECT_EQ(door_get_key(), 'b');
    type_caller("a\x1b[5;1Rb\r");
    EXPECT_EQ(door_read_line(0, 20, ALLOWED_PRINTABLE, ""), "ab");
}

// The same screen on both kinds of terminal: every box, block, arrow and
// accent in the cells, in the same colours, at the same places.
TEST_F(CallerCharsetSession, BothTerminalsShowTheSameCells) {
    const std::string drawn = std::string("|CL|14╔══╗ |12"_cp) + "\x10" +
                              std::string("|15 é ░▒▓█ "_cp) + "\x7f \x0b\r\n" +
                              std::string("|11╚══╝ |10"_cp) + "\x11" + std::string(" |13£ ü"_cp) +
                              "\x10\x11";
    std::vector<std::unique_ptr<VtermScreen>> screens;
    for (Terminal t : {Terminal::cp437, Terminal::utf8}) {
        connect(t);
        door_set_caller_charset(t == Terminal::utf8 ? utf8 : cp437);
        door_write(drawn);
        screens.push_back(std::make_unique<VtermScreen>(
            80, 25, t == Terminal::utf8 ? VtermScreen::Input::utf8 : VtermScreen::Input::cp437));
        screens.back()->feed(port().take_sent());
    }
    EXPECT_EQ(screens[1]->row_text(1), "╔══╗ ► é ░▒▓█ ⌂ ♂");
    EXPECT_EQ(screens[1]->row_text(2), "╚══╝ ◄ £ ü►◄");
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            ASSERT_EQ(screens[0]->cell(col, row), screens[1]->cell(col, row))
                << "column " << col << ", row " << row;
        }
    }
}

TEST_F(CallerCharsetSession, Utf8InputSplitAcrossReadsIsOneKey) {
    connect(Terminal::utf8);
    door_set_caller_charset(utf8);
    // Each piece comes only once the door waits for more.
    std::deque<std::string> pieces = {"\xa9", "\xe2\x96", "\x91", "\xe2\x82", "\xac", "\r"};
    port().on_empty = [&](MemoryPort& p) {
        if (pieces.empty()) return;
        p.feed(pieces.front());
        pieces.pop_front();
    };
    type_caller("Jos\xc3");
    EXPECT_EQ(door_read_line(0, 20, ALLOWED_EXTENDED, ""), "Jos\x82\xb0");
    EXPECT_TRUE(pieces.empty());
}

}  // namespace
