/*
 * Feeds terminal bytes to KeyDecoder and compares the key codes that come out with those of a PC
 * keyboard. An ordinary key is one code, while an extended key is a 0 followed by its scan code.
 * feed returns the keys that are certain so far and holds back an unfinished sequence, pending
 * tells whether something is held, and flush settles it when no more bytes are coming. The tables
 * go through decode_all, which does both steps, and the later tests split the input to look at the
 * held state itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console_backend.h"
#include "platform/key_decoder.h"

namespace {

using Keys = std::vector<int>;

Keys ext(int scan) {
    return {0, scan};
}

// The flush matters for input that could still grow: a lone ESC may be the start of a sequence, so
// feed holds it and flush turns it into 27.
Keys decode_all(const std::string& bytes) {
    KeyDecoder d;
    Keys keys = d.feed(bytes);
    Keys rest = d.flush();
    keys.insert(keys.end(), rest.begin(), rest.end());
    return keys;
}

struct Case {
    const char* what;
    std::string bytes;
    Keys keys;
};

// CR, LF and CR LF each give a single 13, but an LF after a complete CR LF is a new Enter. The
// zero byte becomes 0, 3, because a lone 0 would read as the first half of an extended key.
TEST(KeyDecoder, PlainKeysEnterAndBackspace) {
    const std::vector<Case> cases = {
        {"letters and digits", "aZ9 ", {'a', 'Z', '9', ' '}},
        {"Enter as CR", "\r", {13}},
        {"Enter as LF", "\n", {13}},
        {"Enter as CR LF is one Enter", "\r\n", {13}},
        {"two Enters", "\r\r", {13, 13}},
        {"CR LF LF is two", "\r\n\n", {13, 13}},
        {"Backspace as BS", "\b", {8}},
        {"Backspace as DEL", "\x7f", {8}},
        {"Ctrl keys stay", "\x01\x03\x1a\t", {1, 3, 26, 9}},
        {"Ctrl-@ is extended, not a lone 0", std::string("\0", 1), ext(3)},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, EscapeAndAltKeys) {
    // ESC followed by a key with an Alt code is that Alt key, and otherwise it is 27 followed by
    // the key itself. Some literals are split in two because a hex escape swallows any hex digits
    // after it: "\x1bc" would be read as one number too big for a char.
    const std::vector<Case> cases = {
        {"lone ESC", "\x1b", {27}},
        {"two ESCs", "\x1b\x1b", {27, 27}},
        {"Alt-C",
         "\x1b"
         "c",
         ext(scan::alt_c)},
        {"Alt-K", "\x1bk", ext(scan::alt_k)},
        {"Alt-Z", "\x1bz", ext(scan::alt_z)},
        {"Alt-J", "\x1bj", ext(scan::alt_j)},
        {"Alt-Shift-J is Alt-J", "\x1bJ", ext(scan::alt_j)},
        {"Alt-=", "\x1b=", ext(scan::alt_equals)},
        {"Alt-+", "\x1b+", ext(scan::alt_equals)},
        {"Alt--", "\x1b-", ext(scan::alt_minus)},
        {"Alt-Q", "\x1bq", ext(16)},
        {"Alt-A",
         "\x1b"
         "a",
         ext(30)},
        {"Alt-M", "\x1bm", ext(50)},
        {"Alt-1",
         "\x1b"
         "1",
         ext(120)},
        {"Alt-0",
         "\x1b"
         "0",
         ext(129)},
        {"ESC then Enter", "\x1b\r", {27, 13}},
        {"ESC then a key with no Alt form", "\x1b!", {27, '!'}},
        {"ESC then a UTF-8 letter", "\x1b\xc3\xa9", {27, 0x82}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << c.what;
}

// Different terminals send different bytes for one key, so several rows lead to the same code. A
// number after the semicolon carries the modifier: 2 for Shift, 3 for Alt and 5 for Ctrl, as in
// Ctrl-F5. F1 to F10 count up from 59, so F5 is 63, while F11 and F12 are apart at 133 and 134. A
// complete sequence with no known key is swallowed whole, so its bytes do not show up as typed
// text.
TEST(KeyDecoder, CursorAndFunctionKeys) {
    const std::vector<Case> cases = {
        {"up", "\x1b[A", ext(scan::up)},
        {"down", "\x1b[B", ext(scan::down)},
        {"right", "\x1b[C", ext(scan::right)},
        {"left", "\x1b[D", ext(scan::left)},
        {"application-mode up", "\x1bOA", ext(scan::up)},
        {"home", "\x1b[H", ext(scan::home)},
        {"end", "\x1b[F", ext(scan::end)},
        {"home ~", "\x1b[1~", ext(scan::home)},
        {"rxvt home", "\x1b[7~", ext(scan::home)},
        {"end ~", "\x1b[4~", ext(scan::end)},
        {"application-mode end", "\x1bOF", ext(scan::end)},
        {"insert", "\x1b[2~", ext(scan::insert)},
        {"delete", "\x1b[3~", ext(scan::del)},
        {"page up", "\x1b[5~", ext(scan::page_up)},
        {"page down", "\x1b[6~", ext(scan::page_down)},
        {"F1 (xterm)", "\x1bOP", ext(scan::f1)},
        {"F4 (xterm)", "\x1bOS", ext(62)},
        {"F1 (rxvt)", "\x1b[11~", ext(59)},
        {"F1 (Linux console)", "\x1b[[A", ext(59)},
        {"F5 (Linux console)", "\x1b[[E", ext(63)},
        {"F5", "\x1b[15~", ext(63)},
        {"F6", "\x1b[17~", ext(64)},
        {"F10", "\x1b[21~", ext(68)},
        {"F11", "\x1b[23~", ext(133)},
        {"F12", "\x1b[24~", ext(134)},
        {"Shift-F1", "\x1b[1;2P", ext(84)},
        {"Ctrl-F5", "\x1b[15;5~", ext(98)},
        {"Alt-F10", "\x1b[21;3~", ext(113)},
        {"Ctrl-left", "\x1b[1;5D", ext(115)},
        {"Ctrl-right", "\x1b[1;5C", ext(116)},
        {"Shift-up is up", "\x1b[1;2A", ext(scan::up)},
        {"Shift-Tab", "\x1b[Z", ext(15)},
        {"keypad Enter", "\x1bOM", {13}},
        {"keypad digit", "\x1bOq", {'1'}},
        {"unknown sequence says nothing", "\x1b[99~", {}},
        {"private sequence says nothing", "\x1b[?1;2c", {}},
        {"keys around a sequence", "a\x1b[Ab", {'a', 0, scan::up, 'b'}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, Utf8CharactersBecomeCodePage437) {
    // A character without a code page 437 form gives no key. In the broken pair the lead byte is
    // dropped but the 'z' after it still counts. The smiling face sits at byte 1 in that code
    // page, which as a key would be Ctrl-A, so it is left out.
    const std::vector<Case> cases = {
        {"é", "\xc3\xa9", {0x82}},
        {"ü and £", "\xc3\xbc\xc2\xa3", {0x81, 0x9c}},
        {"box drawing", "\xe2\x95\x94", {0xc9}},
        {"no code page 437 form", "\xe2\x82\xac", {}},
        {"a glyph of a control byte is no control key", "\xe2\x98\xba", {}},
        {"four-byte character", "\xf0\x9f\x98\x80x", {'x'}},
        {"stray continuation byte", "\x80z", {'z'}},
        {"broken character", "\xc3z", {'z'}},
        {"cut short at the end", "\xe2\x95", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
    // One decoder takes all the pieces in turn, so each feed depends on what the earlier ones left
    // behind.
    KeyDecoder d;
    EXPECT_EQ(d.feed("\x1b"), Keys{});
    EXPECT_TRUE(d.pending());
    EXPECT_EQ(d.feed("["), Keys{});
    EXPECT_EQ(d.feed("1;5"), Keys{});
    // The final letter completes ESC [ 1 ; 5 C, and the whole sequence comes out at once as
    // Ctrl-right.
    EXPECT_EQ(d.feed("C"), ext(116));
    EXPECT_FALSE(d.pending());
    EXPECT_EQ(d.feed("\xe2\x95"), Keys{});
    // The third byte completes the box-drawing character begun in the previous feed, and the 'q'
    // behind it is decoded in the same call.
    EXPECT_EQ(d.feed("\x97q"), (Keys{0xbb, 'q'}));
    // The LF of a CR LF split over two reads is still the same Enter.
    EXPECT_EQ(d.feed("\r"), Keys{13});
    // The Enter was already given for the CR, so this LF adds nothing and leaves nothing for
    // flush.
    EXPECT_EQ(d.feed("\n"), Keys{});
    EXPECT_EQ(d.flush(), Keys{});
}

TEST(KeyDecoder, AnUnfinishedSequenceIsEscapeThenKeys) {
    const std::vector<Case> cases = {
        {"ESC [ 1 ;", "\x1b[1;", {27, '[', '1', ';'}},
        {"ESC [ 2", "\x1b[2", {27, '[', '2'}},
        // Nothing after ESC [ or ESC O: the Alt-key that sends them.
        {"Alt-[", "\x1b[", ext(26)},
        {"Alt-O", "\x1bO", ext(24)},
    };
    for (const auto& c : cases) {
        KeyDecoder d;
        // feed has to hold these bytes back, since more input could still complete them. Only
        // flush may decide that they were separate keys.
        EXPECT_EQ(d.feed(c.bytes), Keys{}) << c.what;
        EXPECT_EQ(d.flush(), c.keys) << c.what;
        EXPECT_FALSE(d.pending());
    }
    // A sequence broken by another byte gives up at once.
    KeyDecoder d;
    // CR cannot be part of the parameters, so the held bytes come out as keys together with the
    // Enter, without waiting for flush.
    EXPECT_EQ(d.feed("\x1b[1\r"), (Keys{27, '[', '1', 13}));
    // An endless parameter list is no key either.
    EXPECT_EQ(decode_all("\x1b[" + std::string(40, '1') + "~").size(), 40u + 3u);
}

// Reads from a terminal may end between any two bytes, so the result must not depend on where. The
// stream puts cuts inside escape sequences, UTF-8 characters and a CR LF.
TEST(KeyDecoder, EveryWaySplitGivesTheSameKeys) {
    const std::string stream = "ab\x1b[A\x1b[15;5~\xc3\xa9\r\n\x1bj\x1bOP\x7f\x1b[[B\xe2\x95\x94z";
    const Keys whole = decode_all(stream);
    // Running up to and including the size makes the first or the second piece empty at the two
    // ends, which must change nothing either.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        KeyDecoder d;
        Keys keys = d.feed(stream.substr(0, cut));
        Keys more = d.feed(stream.substr(cut));
        keys.insert(keys.end(), more.begin(), more.end());
        more = d.flush();
        keys.insert(keys.end(), more.begin(), more.end());
        EXPECT_EQ(keys, whole) << "cut at " << cut;
    }
    // The loop only shows that the splits agree with the uncut stream. The keys are spelled out
    // here so that a mistake common to both is noticed.
    EXPECT_EQ(whole, (Keys{'a', 'b', 0, scan::up, 0, 98, 0x82, 13, 0, scan::alt_j, 0, 59, 8, 0, 60,
                           0xc9, 'z'}));
}

TEST(KeyDecoder, AltScanCodes) {
    EXPECT_EQ(KeyDecoder::alt_scan_code('x'), 45);
    EXPECT_EQ(KeyDecoder::alt_scan_code('L'), 38);
    EXPECT_EQ(KeyDecoder::alt_scan_code('/'), 53);
    EXPECT_EQ(KeyDecoder::alt_scan_code('9'), 128);
    // 0 means that the character has no Alt code. A shifted digit such as '!' has none, unlike
    // shifted punctuation.
    EXPECT_EQ(KeyDecoder::alt_scan_code('!'), 0);
    EXPECT_EQ(KeyDecoder::alt_scan_code('\r'), 0);
}

TEST(KeyDecoder, EveryAltKeyHasThePcScanCode) {
    // The PC keyboard's scan codes, key by key; both cases and both forms of
    // a shifted key give the same code.
    const std::pair<std::string, int> rows[] = {
        {"qQ", 16}, {"wW", 17},  {"eE", 18},  {"rR", 19}, {"tT", 20}, {"yY", 21}, {"uU", 22},
        {"iI", 23}, {"oO", 24},  {"pP", 25},  {"aA", 30}, {"sS", 31}, {"dD", 32}, {"fF", 33},
        {"gG", 34}, {"hH", 35},  {"jJ", 36},  {"kK", 37}, {"lL", 38}, {"zZ", 44}, {"xX", 45},
        {"cC", 46}, {"vV", 47},  {"bB", 48},  {"nN", 49}, {"mM", 50}, {"1", 120}, {"2", 121},
        {"3", 122}, {"4", 123},  {"5", 124},  {"6", 125}, {"7", 126}, {"8", 127}, {"9", 128},
        {"0", 129}, {"-_", 130}, {"=+", 131}, {"[{", 26}, {"]}", 27}, {";:", 39}, {"'\"", 40},
        {"`~", 41}, {"\\|", 43}, {",<", 51},  {".>", 52}, {"/?", 53},
    };
    int with_code = 0;
    for (const auto& [keys, code] : rows)
        for (char c : keys) EXPECT_EQ(KeyDecoder::alt_scan_code(c), code) << c;
    // The table shows that the listed characters have the right codes, and this count shows that
    // no others have one: 52 letters, 10 digits and 11 punctuation keys with two characters each
    // make 84. It starts at 1, leaving out the zero byte.
    for (int c = 1; c < 128; ++c) with_code += KeyDecoder::alt_scan_code(static_cast<char>(c)) != 0;
    EXPECT_EQ(with_code, 26 * 2 + 10 + 11 * 2) << "no other key has an Alt code";
}

TEST(KeyDecoder, ControlBytesAreThePcKeys) {
    KeyDecoder d;
    EXPECT_EQ(d.feed(std::string("\x08\x7f", 2)), (Keys{8, 8})) << "Backspace and DEL erase";
    // Built with a count, because a literal would end at the zero byte and feed nothing.
    EXPECT_EQ(d.feed(std::string(1, '\0')), (Keys{0, 3})) << "Ctrl-@";
    EXPECT_EQ(d.feed("\x01\t\x1a"), (Keys{1, 9, 26})) << "other control keys as they are";
    // The first CR LF is one Enter, the second LF another and the last CR a third.
    EXPECT_EQ(d.feed("\r\n\n\r"), (Keys{13, 13, 13})) << "CR LF is one Enter";
}

}  // namespace
