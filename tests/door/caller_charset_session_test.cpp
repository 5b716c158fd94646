// The caller's character set in a session: the probe that asks the caller's
// terminal, what both kinds of terminal show, and UTF-8 keys split across
// reads.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "data/cp437_text.h"
#include "door/caller_charset.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "support/door_fixture.h"
#include "support/vterm_screen.h"

namespace {

using enum CallerCharset;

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
    // The answer comes after the door gave up: no key is waiting (a news
    // listing that stops for a key goes on), and the next key is the caller's.
    type_caller("\x1b[5;1R");
    EXPECT_FALSE(door_key_waiting());
    type_caller("\x1b[5;1Rb");
    EXPECT_EQ(door_get_key(), 'b');
    // Its bytes one by one, as a slow line brings them: still no key.
    std::deque<std::string> pieces = {"[", "5;", "1", "R", "c"};
    port().on_empty = [&](MemoryPort& p) {
        if (pieces.empty()) return;
        p.feed(pieces.front());
        pieces.pop_front();
    };
    type_caller("\x1b");
    EXPECT_EQ(door_get_key(), 'c');
    port().on_empty = nullptr;
    type_caller("a\x1b[5;1Rb\r");
    EXPECT_EQ(door_read_line(0, 20, ALLOWED_PRINTABLE, ""), "ab");
}

// The first bytes of a late answer, the rest still on its way, are no key
// waiting either; once no answer is owed, an Escape is one at once.
TEST_F(CallerCharsetSession, ALateAnswerOnItsWayIsNoKeyWaiting) {
    for (const char* first : {"\x1b", "\x1b[", "\x1b[5", "\x1b[5;", "\x1b[5;1"}) {
        SCOPED_TRACE(std::string(first).substr(1));
        connect(Terminal::silent);
        EXPECT_EQ(door_probe_caller_charset(), cp437);
        type_caller(first);
        EXPECT_FALSE(door_key_waiting());
        type_caller(std::string("\x1b[5;1R").substr(std::string(first).size()) + "b");
        EXPECT_TRUE(door_key_waiting());
        EXPECT_EQ(door_get_key(), 'b');
    }
    type_caller("\x1b");
    EXPECT_TRUE(door_key_waiting());
    EXPECT_EQ(door_get_key(), 27);
}

// Keys typed while the probe asks wait for the game and are read in the
// character set it found.
TEST_F(CallerCharsetSession, KeysTypedDuringTheProbeAreReadInTheSetFound) {
    connect(Terminal::utf8);
    type_caller("Jos\xc3\xa9\r");
    const CallerCharset found = door_probe_caller_charset();
    EXPECT_EQ(found, utf8);
    door_set_caller_charset(found);
    EXPECT_EQ(door_read_line(0, 20, ALLOWED_EXTENDED, ""), "Jos\x82");
}

// A caller who sends more than the probe reads ahead while it asks: the
// probe gives up there, so what it holds stays bounded, and every key is
// kept, in order; the answer that comes after them is no key.
TEST_F(CallerCharsetSession, MoreKeysThanTheProbeReadsAheadAreKeptInOrder) {
    connect(Terminal::utf8);
    std::string typed;
    for (std::size_t i = 0; i < kProbeBytesAhead + 1000; ++i)
        typed.push_back(static_cast<char>('a' + i % 26));
    type_caller(typed + "\r");
    EXPECT_EQ(door_probe_caller_charset(), cp437);
    EXPECT_EQ(session.caller_keys.waiting(), kProbeBytesAhead);
    std::string got;
    for (std::size_t i = 0; i < typed.size(); ++i) got.push_back(door_get_key());
    EXPECT_EQ(got, typed);
    EXPECT_EQ(door_get_key(), '\r');
    EXPECT_FALSE(door_key_waiting());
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
    // The operator's console shows the same, whatever the caller's set.
    EXPECT_EQ(operator_row(1), "╔══╗ ► é ░▒▓█ ⌂ ♂");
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
