// The signed standings files: what a board writes reads back the same, and
// every file that is not exactly such a file under the league's key is
// refused, with the reason the log gives.
#include <gtest/gtest.h>

#include <functional>

#include "league/standings_file.h"
#include "platform/hmac.h"

namespace {

constexpr std::string_view kKey = "the league's key";

LeagueFile board_file() {
    LeagueFile f;
    f.kind = LeagueFile::Kind::board;
    f.league = "Harbour League";
    f.from = *parse_ftn_address("21:1/200");
    f.to = *parse_ftn_address("21:1/100");
    f.serial = 20261225120000000;
    f.day = 20261225;
    // The board's totals must agree with its players, because the parser adds them up: 1200 + 300
    // = 1500 subscribers and 2 players. Change a player and this line must change too.
    f.boards.push_back({f.from, 20261225, 1500, 2, "The Harbour BBS"});
    f.players.push_back({f.from, 1200, 40, -30, "Amazing Grace", "Harbour Lights"});
    f.players.push_back({f.from, 300, 10, 100, "Zed", "The Cellar"});
    return f;
}

// The body of `text` changed by `edit`, then signed again with the key: a
// file the key's holder made, so only the parser can refuse it.
std::string resigned(std::string text, const std::function<void(std::string&)>& edit) {
    // The signature is the last line and covers everything before it. Searching from the end finds
    // that line even if the same word stood earlier in the text.
    text.erase(text.rfind("hmac "));
    edit(text);
    Digest256 d{};
    hmac_sha256(kKey, text, d);
    static const char hex[] = "0123456789abcdef";
    std::string sig;
    for (auto b : d) {
        // Two lower-case digits for each byte, the high half first: 0xa5 becomes "a5".
        sig += hex[b >> 4];
        sig += hex[b & 15];
    }
    return text + "hmac " + sig + "\n";
}

// Changes the first match only, so `from` must be long enough to pick the right place. The
// assertion reports a text that is not there; without it a case would test an unchanged file.
// Assertions of this kind need a function returning void.
void replace(std::string& s, std::string_view from, std::string_view to) {
    const std::size_t at = s.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
}

TEST(StandingsFile, ReadsBackWhatItWrote) {
    const std::string text = write_league_file(board_file(), kKey);
    EXPECT_EQ(text.substr(0, 23), "ZEPLEAGUE 1\nkind board\n");
    const LeagueReadResult r = read_league_file(text, kKey);
    ASSERT_TRUE(r.file) << r.refusal;
    // The bodies are compared as text, which covers every field the writer puts out without
    // needing a comparison of the structures.
    EXPECT_EQ(league_file_body(*r.file), league_file_body(board_file()));
    EXPECT_EQ(r.file->players[0].alias, "Amazing Grace");
    EXPECT_EQ(r.file->players[0].money, -30);
}

// Serials up to the largest 64-bit number read back exactly.
TEST(StandingsFile, SerialsReadBackExactlyUpToTheLimit) {
    for (std::uint64_t serial : {1ull, 18446744073709551614ull, 18446744073709551615ull}) {
        LeagueFile f = board_file();
        f.serial = serial;
        const LeagueReadResult r = read_league_file(write_league_file(f, kKey), kKey);
        ASSERT_TRUE(r.file) << serial << ": " << r.refusal;
        EXPECT_EQ(r.file->serial, serial);
    }
}

TEST(StandingsFile, EveryCutOfTheFileIsRefused) {
    const std::string text = write_league_file(board_file(), kKey);
    // The whole file is left out of the range. The last cut, at size - 1, loses nothing but the
    // final line end and must still be refused.
    for (std::size_t n = 0; n < text.size(); ++n)
        EXPECT_FALSE(read_league_file(text.substr(0, n), kKey).file) << "cut at " << n;
}

TEST(StandingsFile, EveryChangedByteIsRefused) {
    const std::string text = write_league_file(board_file(), kKey);
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string forged = text;
        // Flipping the lowest bit always gives a different byte, so no round tests the original by
        // accident. The signature's own digits and the last line end are changed as well.
        forged[i] = static_cast<char>(forged[i] ^ 0x01);
        EXPECT_FALSE(read_league_file(forged, kKey).file) << "byte " << i;
    }
}

TEST(StandingsFile, RefusesForeignAndDamagedFilesWithTheirReason) {
    const std::string good = write_league_file(board_file(), kKey);
    struct Case {
        const char* name;
        std::string bytes;
        std::string key;
        const char* refusal;
    };
    // The order of the checks shows in the reasons. The newer version also breaks the signature,
    // yet "unknown version" is given, so the version is looked at first. The short signature drops
    // two digits and the line end, then puts the line end back, leaving 62 digits of 64.
    const Case cases[] = {
        {"another key", good, "another league's key", "bad signature"},
        {"no signature", good.substr(0, good.rfind("hmac ")), std::string(kKey),
         "unsigned or truncated"},
        {"a short signature", good.substr(0, good.size() - 3) + "\n", std::string(kKey),
         "unsigned"},
        {"a newer version", "ZEPLEAGUE 2\n" + good.substr(12), std::string(kKey),
         "unknown version"},
        {"something else", "PKT\x02\x00 binary", std::string(kKey), "not a league file"},
        {"empty", "", std::string(kKey), "empty"},
        {"too large", "ZEPLEAGUE 1\n" + std::string(kLeagueFileMax, 'x'), std::string(kKey),
         "too large"},
    };
    for (const Case& c : cases) {
        const LeagueReadResult r = read_league_file(c.bytes, c.key);
        EXPECT_FALSE(r.file) << c.name;
        EXPECT_EQ(r.refusal, c.refusal) << c.name;
    }
}

TEST(StandingsFile, ASignedFileMustStillBeExactlyAStandingsFile) {
    const std::string good = write_league_file(board_file(), kKey);
    struct Case {
        const char* name;
        std::function<void(std::string&)> edit;
        const char* refusal;
    };
    const std::string tab = "\t";
    // Numbers sit just past their limits: 2147483648 is one more than a signed 32-bit number
    // holds, and 36 letters are one more than an alias may have. The player of another board is
    // matched together with its 300 so that the second player line is changed, not the first.
    const Case cases[] = {
        {"unknown kind", [](std::string& s) { replace(s, "kind board", "kind boards"); },
         "malformed: kind"},
        {"colour code in a name",
         [](std::string& s) { replace(s, "Amazing Grace", "|12Amazing Grace"); },
         "malformed: player line"},
        {"escape in a name", [](std::string& s) { replace(s, "Zed", "Z\x1b[2J"); },
         "malformed: player line"},
        {"alias too long", [](std::string& s) { replace(s, "Zed", std::string(36, 'Z')); },
         "malformed: player line"},
        {"subscribers past 32 bits",
         [](std::string& s) { replace(s, "\t1200\t", "\t2147483648\t"); },
         "malformed: player line"},
        {"a leading zero", [](std::string& s) { replace(s, "\t300\t", "\t0300\t"); },
         "malformed: player line"},
        {"a missing field", [](std::string& s) { replace(s, "\tThe Cellar", ""); },
         "malformed: player line"},
        {"an extra field", [](std::string& s) { replace(s, "The Cellar", "The Cellar\tmore"); },
         "malformed: player line"},
        {"a player of another board",
         [](std::string& s) { replace(s, "player 21:1/200\t300", "player 21:1/300\t300"); },
         "malformed: player of no board"},
        {"totals that do not add up", [](std::string& s) { replace(s, "\t1500\t", "\t1501\t"); },
         "malformed: board totals"},
        {"a board that is not the sender",
         [](std::string& s) { replace(s, "from 21:1/200", "from 21:1/201"); },
         "malformed: board is not the sender"},
        {"two boards in a board's file",
         [](std::string& s) {
             // The added board claims no players and no subscribers, so its totals agree and the
             // number of boards is what gets refused.
             replace(s, "board 21:1/200", "board 21:1/201\t20261225\t0\t0\tOther\nboard 21:1/200");
         },
         "too many boards"},
        {"a day that is no day", [](std::string& s) { replace(s, "day 20261225", "day 20261325"); },
         "malformed: day"},
        {"serial zero", [](std::string& s) { replace(s, "serial 20261225120000000", "serial 0"); },
         "malformed: serial"},
        {"serial past 64 bits",
         [](std::string& s) {
             // One more than the largest 64-bit number: a reader that let it wrap would see 0.
             replace(s, "serial 20261225120000000", "serial 18446744073709551616");
         },
         "malformed: serial"},
        {"serial of 21 digits",
         [](std::string& s) {
             // This is 10^20, past the 64-bit range by its number of digits already.
             replace(s, "serial 20261225120000000", "serial 100000000000000000000");
         },
         "malformed: serial"},
        {"serial with a sign",
         [](std::string& s) {
             // The sign leaves the value unchanged, but a serial has a single accepted spelling,
             // as the leading zero case shows for subscribers.
             replace(s, "serial 20261225120000000", "serial +20261225120000000");
         },
         "malformed: serial"},
        {"lines in another order",
         [](std::string& s) {
             // Both lines are valid in themselves. The parser expects from first, so it reports
             // that line and not the one that took its place.
             replace(s, "from 21:1/200\nto 21:1/100", "to 21:1/100\nfrom 21:1/200");
         },
         "malformed: from"},
        {"a count that does not match", [](std::string& s) { replace(s, "end 1 2", "end 1 3"); },
         "truncated"},
        {"no end line", [](std::string& s) { replace(s, "end 1 2\n", ""); }, "truncated"},
        {"a line after the end", [](std::string& s) { s += "player x\n"; },
         "malformed: lines after the end"},
        {"an unknown line", [](std::string& s) { replace(s, "end 1 2", "note hi\nend 1 2"); },
         "malformed: unknown line"},
        {"a CR before the line end",
         [](std::string& s) { replace(s, "kind board\n", "kind board\r\n"); }, "malformed: kind"},
    };
    for (const Case& c : cases) {
        // The edited body gets a valid signature, so "bad signature" cannot hide the reason the
        // case is about.
        const LeagueReadResult r = read_league_file(resigned(good, c.edit), kKey);
        EXPECT_FALSE(r.file) << c.name;
        EXPECT_EQ(r.refusal, c.refusal) << c.name;
    }
}

TEST(StandingsFile, CarriedTextsLoseTheirCodesAndControlCharacters) {
    struct Case {
        const char* in;
        std::size_t max;
        const char* out;
    };
    // Colour codes vanish, while a control character becomes a space: of the escape sequence only
    // the escape byte goes, and "[31m" stays as harmless letters. Spaces at the ends are trimmed
    // after the cut as well: seven characters of the sixth text are "cut at " and come out as "cut
    // at". A text made of codes alone becomes empty.
    const Case cases[] = {
        {"|09Amazing |15Grace", 35, "Amazing Grace"},
        {"  padded  ", 35, "padded"},
        {"tab\there", 35, "tab here"},
        {"esc\x1b[31mred", 35, "esc [31mred"},
        {"A23456789B123456789C123456789D12345XYZ", 35, "A23456789B123456789C123456789D12345"},
        {"cut at a space here", 7, "cut at"},
        {"|01|02", 35, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(league_text(c.in, c.max), c.out) << c.in;
}

}  // namespace
