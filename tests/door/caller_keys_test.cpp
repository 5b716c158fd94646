// The one decoder of a caller's bytes: escape sequences read whole, the
// terminal's cursor-position answers taken out, everything else keys in
// order, in the character set the session has when they are taken.
#include "door/caller_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Decoded {
    std::string keys;
    std::vector<CursorPosition> answers;
};

// Receives the pieces in turn, taking the keys ready after each; the line
// falls silent after the last.
Decoded decoded_pieces(const std::vector<std::string>& pieces,
                       CallerCharset charset = CallerCharset::cp437) {
    CallerKeys keys;
    keys.set_charset(charset);
    Decoded d;
    const auto take = [&] {
        while (const auto k = keys.take_key()) d.keys.push_back(static_cast<char>(*k));
    };
    for (const std::string& piece : pieces) {
        for (char c : piece) {
            keys.receive(static_cast<std::uint8_t>(c));
            if (const auto a = keys.take_answer()) d.answers.push_back(*a);
        }
        take();
    }
    keys.line_silent();
    take();
    return d;
}

TEST(CallerKeys, AnswersAreTakenOutAndEverythingElseIsKeysInOrder) {
    struct Case {
        const char* name;
        std::string sent;
        std::vector<CursorPosition> answers;
        std::string keys;
    };
    const std::string zero(1, '\0');
    const Case cases[] = {
        {"an answer", "\x1b[12;5R", {{12, 5}}, ""},
        {"keys around it", "ab\x1b[3;80Rcd", {{3, 80}}, "abcd"},
        {"two answers", "\x1b[1;1Rx\x1b[1;2R", {{1, 1}, {1, 2}}, "x"},
        {"a cursor key", "\x1b[A", {}, zero},
        {"a modified cursor key", "\x1b[1;5C", {}, zero},
        {"a function key", "\x1bOPq", {}, zero + "q"},
        {"F3 as ESC O R is a key", "\x1bOR", {}, zero},
        {"an Alt key",
         "\x1b"
         "x",
         {},
         "\x1bx"},
        {"Escape alone, the line silent after it", "\x1b", {}, "\x1b"},
        {"Escape before a cursor key", "\x1b\x1b[Bn", {}, "\x1b" + zero + "n"},
        {"Escape, then an answer", "\x1b\x1b[2;3R", {{2, 3}}, "\x1b"},
        {"a byte no sequence holds ends it and counts", "\x1b[1\ry", {}, zero + "\ry"},
        {"an Escape ends a sequence and begins one", "\x1b[1\x1b[B", {}, zero + zero},
        // A position report without a row and a column answers nothing, and
        // is no key either.
        {"no column", "\x1b[7;R", {}, ""},
        {"no row", "\x1b[;7R", {}, ""},
        {"far too long", "\x1b[11111111111111111;1R", {}, ""},
        {"a private report", "\x1b[?1;2R", {}, ""},
        {"a sequence without end is cut at 64 bytes",
         "\x1b[" + std::string(61, '1') + "2345",
         {},
         zero + "2345"},
        {"63 bytes are one sequence", "\x1b[" + std::string(60, '1') + "A", {}, zero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decoded_pieces({c.sent});
        EXPECT_EQ(d.answers, c.answers);
        EXPECT_EQ(d.keys, c.keys);
    }
}

// The network cuts a caller's bytes anywhere: at every cut, and byte by
// byte, the keys and the answers are those of the whole.
TEST(CallerKeys, WhereverTheBytesAreCutTheKeysAreTheSame) {
    struct Case {
        const char* name;
        CallerCharset charset;
        std::string sent;
        std::vector<CursorPosition> answers;
        std::string keys;
    };
    const auto cp437 = CallerCharset::cp437;
    const auto utf8 = CallerCharset::utf8;
    const std::string zero(1, '\0');
    const Case cases[] = {
        {"an answer among keys", cp437, "a\x1b[12;5Rb", {{12, 5}}, "ab"},
        {"a cursor key, then Enter", cp437, "\x1b[1;5C\r\n", {}, zero + "\r"},
        {"CR, a cursor key, LF: two Enters", cp437, "\r\x1b[B\n", {}, "\r" + zero + "\r"},
        {"Escape twice, an answer between", cp437, "\x1b\x1b[2;3R\x1bx", {{2, 3}}, "\x1b\x1bx"},
        {"Alt-é from a UTF-8 terminal", utf8, "\x1b\xc3\xa9", {}, "\x1b\x82"},
        {"a character cut short by an Alt key", utf8, "\xc3\x1bx", {}, "\x1bx"},
        {"a character inside a sequence ends it", utf8, "\x1b[\xc3\xa9", {}, zero + "\x82"},
        {"an answer, then a character", utf8, "\x1b[1;1R\xe2\x96\x91", {{1, 1}}, "\xb0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t cut = 0; cut <= c.sent.size(); ++cut) {
            SCOPED_TRACE("cut after byte " + std::to_string(cut));
            const Decoded d =
                decoded_pieces({c.sent.substr(0, cut), c.sent.substr(cut)}, c.charset);
            EXPECT_EQ(d.answers, c.answers);
            EXPECT_EQ(d.keys, c.keys);
        }
        std::vector<std::string> bytes;
        for (char b : c.sent) bytes.emplace_back(1, b);
        const Decoded d = decoded_pieces(bytes, c.charset);
        EXPECT_EQ(d.answers, c.answers);
        EXPECT_EQ(d.keys, c.keys);
    }
}

// When the line falls silent in the middle of a sequence, what has begun is
// decided, and what comes after is read on its own.
TEST(CallerKeys, TheLineFallingSilentDecidesWhatHasBegun) {
    struct Case {
        const char* name;
        std::string before, after;
        bool answer_begun;  // before the silence
        std::string keys;
    };
    const std::string zero(1, '\0');
    const Case cases[] = {
        {"nothing begun", "ab", "c", false, "abc"},
        {"an Escape", "\x1b", "[A", true, "\x1b[A"},
        {"a cursor key cut short", "\x1b[1;", "5C", true, zero + "5C"},
        {"an answer cut short", "\x1b[5;1", "Rb", true, zero + "Rb"},
        {"a function key cut short", "\x1bO", "P", false, zero + "P"},
        {"a private sequence cut short", "\x1b[?2", "5h", false, zero + "5h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallerKeys keys;
        for (char b : c.before) keys.receive(static_cast<std::uint8_t>(b));
        EXPECT_EQ(keys.answer_begun(), c.answer_begun);
        EXPECT_EQ(keys.escape_begun(), c.before[0] == '\x1b');
        keys.line_silent();
        EXPECT_FALSE(keys.escape_begun());
        for (char b : c.after) keys.receive(static_cast<std::uint8_t>(b));
        std::string got;
        while (const auto k = keys.take_key()) got.push_back(static_cast<char>(*k));
        EXPECT_EQ(got, c.keys);
        EXPECT_FALSE(keys.take_answer());
    }
}

// Bytes that wait are decoded when they are taken: keys typed before the
// caller's character set is known are read in the set found, and looking
// for a key takes none.
TEST(CallerKeys, WaitingBytesAreReadInTheCharacterSetTheyAreTakenIn) {
    CallerKeys keys;
    for (char b : std::string("\xc3\xa9\r\n")) keys.receive(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(keys.key_ready());
    EXPECT_TRUE(keys.key_ready());
    keys.set_charset(CallerCharset::utf8);
    EXPECT_EQ(keys.take_key(), 0x82);
    EXPECT_EQ(keys.take_key(), 13);
    EXPECT_FALSE(keys.key_ready());  // the LF of the CR LF is no key
    EXPECT_EQ(keys.take_key(), std::nullopt);

    // Half a character is no key until its last byte comes.
    keys.receive(0xe2);
    keys.receive(0x96);
    EXPECT_FALSE(keys.key_ready());
    keys.receive(0x91);
    EXPECT_TRUE(keys.key_ready());
    EXPECT_EQ(keys.take_key(), 0xb0);
}

// A caller who sends only bytes that make no key (broken UTF-8) is not held
// byte by byte: what waits stays bounded, and the key that finally comes,
// even one character split over the bound, is read as it should be.
TEST(CallerKeys, BytesThatMakeNoKeyAreNotHeldWithoutEnd) {
    CallerKeys keys;
    keys.set_charset(CallerCharset::utf8);
    for (int i = 0; i < 100000; ++i) {
        keys.receive(i % 2 ? 0xff : 0x80);
        if (i % 1000 == 0) {
            ASSERT_FALSE(keys.key_ready());
        }
    }
    EXPECT_LE(keys.waiting(), CallerKeys::kKeylessKept);
    for (int i = 0; i < static_cast<int>(CallerKeys::kKeylessKept) - 1; ++i) keys.receive(0xff);
    for (int b : {0xe2, 0x96, 0x91, int{'a'}}) keys.receive(static_cast<std::uint8_t>(b));  // "░a"
    EXPECT_EQ(keys.take_key(), 0xb0);
    EXPECT_EQ(keys.take_key(), 'a');
    EXPECT_EQ(keys.take_key(), std::nullopt);
}

}  // namespace
