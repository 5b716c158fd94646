/*
 * Checks the two readers that an rlogin connection's input passes through, and the lookup of a
 * game code. RloginStartupReader takes the leading NUL and three NUL-ended fields, then reports
 * how much of a piece it used so that later bytes can go on as data. RloginInput removes
 * window-size messages from the data and remembers the last size. Both keep their state between
 * calls, so the main tables are run with the bytes cut in two at each position.
 */
#include "front/rlogin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The expected fields and rest are compared only when state is done; the other rows leave them
// empty.
struct StartupCase {
    const char* what;
    std::string bytes;
    RloginStartupReader::State state;
    RloginStartup expected;
    std::string rest;  // data after the start-up
};

// Feeds both pieces to one reader. Once the start-up is done, whatever feed did not use is data.
// If the first piece already completes it, feed has to return 0 for the second, or the start of
// the type-ahead would be lost from rest.
RloginStartupReader::State read_in_pieces(const std::string& bytes, std::size_t split,
                                          RloginStartupReader& reader, std::string& rest) {
    for (std::string_view piece :
         {std::string_view(bytes).substr(0, split), std::string_view(bytes).substr(split)}) {
        const std::size_t used = reader.feed(piece);
        if (reader.state() == RloginStartupReader::State::done) rest += piece.substr(used);
    }
    return reader.state();
}

TEST(RloginStartup, ReadsTheSameSplitAtAnyByte) {
    using S = RloginStartupReader::State;
    // Exactly at the limit, so this field is accepted; the row that adds one more 'a' has to be
    // malformed.
    const std::string long_field(kRloginFieldMax, 'a');
    // The s suffix keeps the NULs inside the literals, which would otherwise end at the first one.
    // The last field is split at the slash: "xterm/38400" gives the terminal "xterm" and speed
    // 38400, while a missing or non-numeric speed gives 0.
    const std::vector<StartupCase> cases = {
        {"standard", "\0root\0bob\0xterm/38400\0"s, S::done, {"root", "bob", "xterm", 38400}, ""},
        {"secret first, game code",
         "\0s3cret!\0Bob Smith\0xtrn=ZEP/115200\0"s,
         S::done,
         {"s3cret!", "Bob Smith", "xtrn=ZEP", 115200},
         ""},
        {"no speed", "\0a\0b\0ZEP\0"s, S::done, {"a", "b", "ZEP", 0}, ""},
        {"speed not a number", "\0a\0b\0ZEP/fast\0"s, S::done, {"a", "b", "ZEP", 0}, ""},
        {"empty fields", "\0\0\0\0"s, S::done, {"", "", "", 0}, ""},
        {"type-ahead kept",
         "\0a\0b\0vt100/9600\0hello\xff"s,
         S::done,
         {"a", "b", "vt100", 9600},
         "hello\xff"},
        {"longest field", "\0"s + long_field + "\0b\0t\0"s, S::done, {long_field, "b", "t", 0}, ""},
        {"field too long", "\0"s + long_field + "a\0b\0t\0"s, S::malformed, {}, ""},
        {"no leading NUL", "root\0bob\0xterm\0\0"s, S::malformed, {}, ""},
        {"telnet bytes instead", "\xff\xfb\x01"s, S::malformed, {}, ""},
        {"control byte", "\0ro\x1bot\0b\0t\0"s, S::malformed, {}, ""},
        {"eight-bit byte", "\0a\0b\xe9\0t\0"s, S::malformed, {}, ""},
        {"line end in a field", "\0a\r\n\0b\0t\0"s, S::malformed, {}, ""},
        {"not yet ended", "\0a\0b\0xterm/384"s, S::reading, {}, ""},
    };
    for (const StartupCase& c : cases) {
        // Runs from 0 up to and including the size, so either piece may be empty.
        for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
            SCOPED_TRACE(std::string(c.what) + ", split at " + std::to_string(split));
            RloginStartupReader reader;
            std::string rest;
            ASSERT_EQ(read_in_pieces(c.bytes, split, reader, rest), c.state);
            if (c.state != S::done) continue;
            EXPECT_EQ(reader.startup().client_user, c.expected.client_user);
            EXPECT_EQ(reader.startup().server_user, c.expected.server_user);
            EXPECT_EQ(reader.startup().terminal, c.expected.terminal);
            EXPECT_EQ(reader.startup().speed, c.expected.speed);
            EXPECT_EQ(rest, c.rest);
        }
    }
}

TEST(RloginStartup, MalformedSaysWhyAndTakesNoMore) {
    RloginStartupReader reader;
    reader.feed("x"s);
    ASSERT_EQ(reader.state(), RloginStartupReader::State::malformed);
    EXPECT_NE(std::string(reader.reason()), "");
    // These bytes would be a complete start-up for a fresh reader. After a failure none of them is
    // used and the state stays malformed.
    EXPECT_EQ(reader.feed("\0a\0b\0c\0"s), 0u);
    EXPECT_EQ(reader.state(), RloginStartupReader::State::malformed);
}

struct InputCase {
    const char* what;
    std::string bytes;
    std::string data;
    int windows;  // window messages in the bytes
    RloginWindow last;
};

TEST(RloginInput, TakesOutWindowMessagesSplitAtAnyByte) {
    // Two 255 bytes and "ss" introduce four 16-bit numbers, high byte first. The first two are
    // rows and columns: 00 19 is 25 and 00 50 is 80. The other two are not compared here.
    const std::string win_25x80 = "\xff\xffss\x00\x19\x00\x50\x02\x80\x01\x90"s;
    const std::string win_50x132 = "\xff\xffss\x00\x32\x00\x84\x00\x00\x00\x00"s;
    // Bytes that only resemble a start come out as data. With three 255s the first is data and the
    // next two open the message. An unfinished message is held back, so only "k" comes out of the
    // last row.
    const std::vector<InputCase> cases = {
        {"plain keys", "abc\r", "abc\r", 0, {}},
        {"a lone 255 is a key",
         "a\xff"
         "b",
         "a\xff"
         "b",
         0,
         {}},
        {"255 255 then not s", "\xff\xffsx", "\xff\xffsx", 0, {}},
        {"three 255 then a message", "\xff" + win_25x80 + "z", "\xffz", 1, {25, 80}},
        {"255 255 s then 255 255 s s", "\xff\xffs" + win_50x132, "\xff\xffs", 1, {50, 132}},
        {"message between keys", "ab" + win_25x80 + "cd", "abcd", 1, {25, 80}},
        {"two messages, the last counts", win_25x80 + "q" + win_50x132, "q", 2, {50, 132}},
        {"message bytes that look like a start",
         "\xff\xffss\xff\xff\xff\xff\x00\x00\x00\x00x"s,
         "x",
         1,
         {65535, 65535}},
        {"unfinished message held back", "k\xff\xffss\x00\x19", "k", 0, {}},
    };
    for (const InputCase& c : cases) {
        for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
            SCOPED_TRACE(std::string(c.what) + ", split at " + std::to_string(split));
            RloginInput input;
            std::string data;
            int windows = 0;
            // Both calls append to the same data string, so a false start that spans the cut still
            // has to come out complete and in order.
            windows += input.feed(std::string_view(c.bytes).substr(0, split), data);
            windows += input.feed(std::string_view(c.bytes).substr(split), data);
            EXPECT_EQ(data, c.data);
            // A message split across the two pieces still counts once.
            EXPECT_EQ(windows > 0, c.windows > 0);
            // Without a message there is no size to expect. With two, the later one has to remain:
            // 50 by 132.
            if (c.windows > 0) {
                EXPECT_EQ(input.window().rows, c.last.rows);
                EXPECT_EQ(input.window().columns, c.last.columns);
            }
        }
    }
}

// An "xtrn=" prefix in any letter case is removed and the rest keeps its case. Letters, digits,
// '_' and '-' pass; a space, dot, slash or second '=' makes the whole result empty. Sixteen
// characters are accepted and seventeen give an empty code, not a shortened one.
TEST(RloginGameCode, TerminalFieldNamesTheGame) {
    const struct {
        const char* terminal;
        const char* code;
    } cases[] = {
        {"xtrn=ZEP", "ZEP"},
        {"XTRN=zep_2", "zep_2"},
        {"Xtrn=a-b", "a-b"},
        {"ZEP", "ZEP"},
        {"xterm", "xterm"},
        {"xtrn=", ""},
        {"", ""},
        {"xtrn=ZEP GAME", ""},
        {"xtrn=../etc", ""},
        {"xtrn=ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
        {"xtrn=ABCDEFGHIJKLMNOPQ", ""},
        {"xtrn=xtrn=ZEP", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(rlogin_game_code(c.terminal), c.code) << c.terminal;
}

}  // namespace
