/*
 * Feeds byte sequences to TelnetDecoder and telnet_escape and compares what comes out with fixed
 * expectations. One table of inputs serves two tests: the first cuts each input at every position
 * and also feeds it a byte at a time, the second joins the inputs in pairs. Data and replies are
 * collected in the same two vectors over all feeds of a decoder, so the result must not depend on
 * where a receive ends. The remaining tests cover a command cut in two, very long sub-negotiations
 * and the escaping of outgoing bytes.
 */
#include "comm/telnet_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240,
                       NOP = 241, GA = 249;

// Each value is cast to one byte, so a list can mix characters, command constants and plain
// numbers. Values must lie in 0 to 255; 256 would silently become 0.
Bytes b(std::initializer_list<int> list) {
    Bytes out;
    for (int v : list) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}
// A literal passed here ends at its first NUL, so inputs that hold a zero byte are built with b()
// instead.
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// data and replies are the totals expected after the whole input, however many feeds it took.
struct Case {
    const char* name;
    Bytes in;
    Bytes data;
    Bytes replies;
};

// An input added here must end outside a command, because the byte-by-byte pass expects
// in_command() to be false after the last byte. Each case also gets joined to the others, so its
// expected data must hold after any input that doesn't end in CR.
std::vector<Case> cases() {
    return {
        {"plain text", text("hello"), text("hello"), {}},
        {"doubled 255 is one data byte", b({'a', IAC, IAC, 'b'}), b({'a', 255, 'b'}), {}},
        {"DO echo", b({IAC, DO, 1}), {}, b({IAC, WILL, 1})},
        {"DO binary", b({IAC, DO, 0}), {}, b({IAC, WILL, 0})},
        {"DO suppress-go-ahead", b({IAC, DO, 3}), {}, b({IAC, WILL, 3})},
        {"DO terminal type refused", b({IAC, DO, 24}), {}, b({IAC, WONT, 24})},
        {"DONT echo", b({IAC, DONT, 1}), {}, b({IAC, WONT, 1})},
        {"WILL window size refused, byte 31 kept out", b({'x', IAC, WILL, 31, 'y'}), text("xy"),
         b({IAC, DONT, 31})},
        {"WILL binary accepted", b({IAC, WILL, 0}), {}, b({IAC, DO, 0})},
        {"WONT echo", b({IAC, WONT, 1}), {}, b({IAC, DONT, 1})},
        {"window size sub-negotiation removed whole",
         cat({text("ab"), b({IAC, SB, 31, 0, 80, 0, 25, IAC, SE}), text("cd")}),
         text("abcd"),
         {}},
        {"255 inside a sub-negotiation",
         b({IAC, SB, 31, 0, IAC, IAC, 0, 25, IAC, SE, 'z'}),
         text("z"),
         {}},
        {"terminal type answer removed",
         cat({b({IAC, SB, 24, 0}), text("ANSI"), b({IAC, SE}), text("q")}),
         text("q"),
         {}},
        {"environment answer removed",
         cat({b({IAC, SB, 39, 0, 0}), text("USER"), b({1}), text("bob"), b({IAC, SE}), text("!")}),
         text("!"),
         {}},
        {"a sub-negotiation without IAC SE ends at the next command",
         cat({b({IAC, SB, 24, 0}), text("xterm"), b({IAC, WILL, 31}), text("k")}), text("k"),
         b({IAC, DONT, 31})},
        {"two-byte commands removed",
         b({'a', IAC, NOP, 'b', IAC, GA, 'c', IAC, 246}),
         text("abc"),
         {}},
        {"CR LF is one CR", text("y\r\nn"), text("y\rn"), {}},
        {"CR NUL is one CR", b({'y', '\r', 0, 'n'}), text("y\rn"), {}},
        {"bare CR stays", text("y\rn"), text("y\rn"), {}},
        {"lone LF is Enter", text("y\nn"), text("y\rn"), {}},
        {"two Enters", text("\r\n\r\n"), text("\r\r"), {}},
        {"two lone LFs are two Enters", text("\n\n"), text("\r\r"), {}},
        {"a lone LF takes no NUL after it", b({'\n', 0}), b({'\r', 0}), {}},
        {"LF then CR LF are two Enters", text("\n\r\n"), text("\r\r"), {}},
        {"CR then a command then LF", b({'\r', IAC, NOP, '\n', 'a'}), text("\ra"), {}},
        {"NUL outside an Enter is data", b({'a', 0, 'b'}), b({'a', 0, 'b'}), {}},
        {"a client's opening offers",
         b({IAC, WILL, 31, IAC, WILL, 32,   IAC, WILL, 24, IAC, WILL,
            39,  IAC,  DO, 1,   IAC,  WILL, 3,   IAC,  DO, 3}),
         {},
         b({IAC, DONT, 31,   IAC, DONT, 32, IAC, DONT, 24,   IAC, DONT,
            39,  IAC,  WILL, 1,   IAC,  DO, 3,   IAC,  WILL, 3})},
        {"a repeated request is answered once",
         b({IAC, DO, 1, IAC, DO, 1, IAC, WILL, 31, IAC, WILL, 31}),
         {},
         b({IAC, WILL, 1, IAC, DONT, 31})},
        {"each change of mind is answered",
         b({IAC, DO, 1, IAC, DONT, 1, IAC, DO, 1}),
         {},
         b({IAC, WILL, 1, IAC, WONT, 1, IAC, WILL, 1})},
        {"high bytes are data", b({128, 200, 254}), b({128, 200, 254}), {}},
    };
}

// Feeds the half-open range [from, to) of in; from == to is a feed of zero bytes.
void run(TelnetDecoder& d, const Bytes& in, std::size_t from, std::size_t to, Bytes& data,
         Bytes& replies) {
    d.feed(in.data() + from, to - from, data, replies);
}

TEST(TelnetDecoder, CasesWholeSplitAtEveryPositionAndByteByByte) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // The bound is inclusive: a 3-byte input is split at 0, 1, 2 and 3, so an empty first and
        // an empty second receive are covered too.
        for (std::size_t split = 0; split <= c.in.size(); ++split) {
            SCOPED_TRACE(testing::Message() << "split at " << split);
            // Each split needs a new decoder, since one that has already answered DO 1 stays
            // silent when the same request comes again.
            TelnetDecoder d;
            Bytes data, replies;
            run(d, c.in, 0, split, data, replies);
            run(d, c.in, split, c.in.size(), data, replies);
            EXPECT_EQ(data, c.data);
            EXPECT_EQ(replies, c.replies);
        }
        TelnetDecoder d;
        Bytes data, replies;
        // Receives of one byte put a boundary at every position in the same run, which a single
        // split can't do.
        for (std::size_t i = 0; i < c.in.size(); ++i) run(d, c.in, i, i + 1, data, replies);
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(replies, c.replies);
        EXPECT_FALSE(d.in_command());
    }
}

// Two cases back to back, split at every position of the joined stream: no
// state leaks from one into the other.
TEST(TelnetDecoder, EveryPairOfCasesSplitAnywhere) {
    // Held in a variable because a and c refer into it throughout both loops.
    const auto all = cases();
    for (const Case& a : all) {
        // Runs over the full table again, so both orders of a pair and a case followed by itself
        // are tried.
        for (const Case& c : all) {
            // A trailing CR would swallow the next case's leading LF or NUL.
            if (!a.in.empty() && a.in.back() == '\r') continue;
            // For example, "DO echo" before "a repeated request is answered once" would yield WILL
            // 1 only once, while the joined expectation would hold it twice.
            if (!a.replies.empty() && !c.replies.empty()) continue;  // answers depend on history
            const Bytes in = cat({a.in, c.in});
            for (std::size_t split = 0; split <= in.size(); ++split) {
                TelnetDecoder d;
                Bytes data, replies;
                run(d, in, 0, split, data, replies);
                run(d, in, split, in.size(), data, replies);
                // ASSERT ends the test at the first mismatch, unlike the EXPECT checks above,
                // which go on to the next split.
                ASSERT_EQ(data, cat({a.data, c.data}))
                    << a.name << " + " << c.name << " @" << split;
                ASSERT_EQ(replies, cat({a.replies, c.replies})) << a.name << " + " << c.name;
            }
        }
    }
}

TEST(TelnetDecoder, CommandCutAtTheEndIsKeptForTheNextReceive) {
    TelnetDecoder d;
    Bytes data, replies;
    // After a lone IAC the decoder can't tell a doubled 255 from a command, so only the 'a' may
    // come out yet.
    const Bytes first = b({'a', IAC});
    d.feed(first.data(), first.size(), data, replies);
    EXPECT_TRUE(d.in_command());
    EXPECT_EQ(data, text("a"));
    // WILL is 251, which would pass as a data byte if the IAC from the first feed were forgotten.
    const Bytes second = b({WILL, 31, 'b'});
    d.feed(second.data(), second.size(), data, replies);
    EXPECT_EQ(data, text("ab"));
    EXPECT_EQ(replies, b({IAC, DONT, 31}));
}

// A reply that goes on and on (a terminal type of megabytes, a peer that
// never sends IAC SE) is discarded to its end, fed whole or in small
// receives; none of it ever becomes a key, and typing comes through after
// its IAC SE.
TEST(TelnetDecoder, ALongOrUnendedSubNegotiationNeverBecomesData) {
    for (const std::size_t length : {std::size_t{4097}, std::size_t{10241}, std::size_t{1} << 20}) {
        for (const std::size_t piece : {std::size_t{1024}, length + 3}) {
            SCOPED_TRACE(testing::Message() << length << " bytes in pieces of " << piece);
            TelnetDecoder d;
            Bytes in = b({IAC, SB, 24, 0});
            for (std::size_t i = 0; i < length; ++i) {
                in.push_back('X');
                // Puts a doubled 255 after every 1000 X bytes; it must not be taken for the end of
                // the sub-negotiation. A length of 4097 gets four such pairs, making 4 + 4097 + 8
                // = 4109 bytes.
                if (i % 1000 == 999) in.insert(in.end(), {IAC, IAC});
            }
            Bytes data, replies;
            // The last piece is cut to what remains: 4109 bytes in pieces of 1024 are four full
            // feeds and one of 13.
            for (std::size_t at = 0; at < in.size(); at += piece)
                d.feed(in.data() + at, std::min(piece, in.size() - at), data, replies);
            EXPECT_EQ(data, Bytes{});
            EXPECT_EQ(replies, Bytes{});
            // No IAC SE has been sent so far, so the decoder must still be inside the
            // sub-negotiation, whatever its length.
            EXPECT_TRUE(d.in_command());
            const Bytes typed = cat({b({IAC, SE}), text("yes")});
            d.feed(typed.data(), typed.size(), data, replies);
            EXPECT_EQ(data, text("yes"));
            EXPECT_FALSE(d.in_command());
        }
    }
}

TEST(TelnetEscape, DoublesEvery255AndNothingElse) {
    struct {
        Bytes in, out;
    } table[] = {
        {{}, {}},
        {text("abc"), text("abc")},
        {b({255}), b({255, 255})},
        {b({1, 255, 2, 255, 255}), b({1, 255, 255, 2, 255, 255, 255, 255})},
        {b({254, 13, 0, 10}), b({254, 13, 0, 10})},
    };
    for (const auto& row : table) {
        // The output starts non-empty to check that telnet_escape appends and leaves earlier bytes
        // alone.
        Bytes out = text("pre");
        // The return value counts only the bytes added: the input 1, 255, 2, 255, 255 gives 8,
        // although out then holds 11 with the prefix.
        EXPECT_EQ(telnet_escape(row.in.data(), row.in.size(), out), row.out.size());
        EXPECT_EQ(out, cat({text("pre"), row.out}));
    }
}

}  // namespace
