// FTN addresses, the outbound's flow-file places and the league file
// league.cfg.
#include <gtest/gtest.h>

#include "league/address.h"
#include "league/config.h"
#include "league/outbound.h"

namespace {

// The formatted column is the form an address has after parsing and formatting: point 0 is left
// out, so 21:1/100.0 comes back as 21:1/100. Each number may go up to 32767, so 32768 is refused,
// and so is zone 0. Spaces around the address are not trimmed but refused, and a domain in
// capitals is refused instead of being lowered.
TEST(FtnAddress, ParsesWhatBoardsWriteAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
        const char* formatted;
    };
    const Case cases[] = {
        {"21:1/100", true, "21:1/100"},
        {"21:1/100.0", true, "21:1/100"},
        {"21:1/100.7", true, "21:1/100.7"},
        {"1:234/56@fidonet", true, "1:234/56@fidonet"},
        {"21:1/100.2@fsxnet", true, "21:1/100.2@fsxnet"},
        {"32767:32767/32767.32767", true, "32767:32767/32767.32767"},
        {"0:1/100", false, ""},
        {"21:1/32768", false, ""},
        {"21:1/", false, ""},
        {"21:/100", false, ""},
        {"21/1:100", false, ""},
        {" 21:1/100", false, ""},
        {"21:1/100 ", false, ""},
        {"21:1/100@", false, ""},
        {"21:1/100@FidoNet", false, ""},
        {"21:1/100@../../x", false, ""},
        {"21:1/100@toolongdomain", false, ""},
        {"21:1/0100000", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        auto a = parse_ftn_address(c.text);
        EXPECT_EQ(a.has_value(), c.ok) << c.text;
        // The text is compared only for a row that should parse and did; a row that parses against
        // expectation has already failed on the line above.
        if (a && c.ok) {
            EXPECT_EQ(format_ftn_address(*a), c.formatted) << c.text;
        }
    }
}

// The base name is the net and the node as four hex digits each, so 4096/65 gives 1000 and 0041.
// The home zone uses the outbound folder itself; another zone adds its number in three hex digits,
// so zone 300 goes to out.12c. A point gets a folder named after its node with .pnt, and its own
// number in eight digits is the base.
TEST(FtnAddress, NamesFlowFilesTheWayTheOutboundKeepsThem) {
    struct Case {
        const char* to;
        const char* folder;
        const char* base;
    };
    const Case cases[] = {
        {"21:1/106", "/o/out", "0001006a"},
        {"21:4096/65", "/o/out", "10000041"},
        {"1:1/106", "/o/out.001", "0001006a"},
        {"300:1/106", "/o/out.12c", "0001006a"},
        {"21:1/106.3", "/o/out/0001006a.pnt", "00000003"},
        {"2:5/6.255", "/o/out.002/00050006.pnt", "000000ff"},
    };
    for (const Case& c : cases) {
        // The outbound is passed with a slash at its end while the expected folders have none, so
        // the slash must be dropped before a zone's suffix is added.
        const FlowPlace p = flow_place("/o/out/", 21, *parse_ftn_address(c.to));
        EXPECT_EQ(p.folder, c.folder) << c.to;
        EXPECT_EQ(p.base, c.base) << c.to;
    }
}

constexpr const char* kGoodConfig =
    "# a comment\n"
    "league   = Harbour League\n"
    "board    = The Harbour BBS\n"
    "address  = 21:1/200\r\n"
    "\n"
    "hub      = 21:1/100\n"
    "outbound = /var/spool/ftn/out\n"
    "inbound  = /var/spool/ftn/in\n"
    "key      = a secret of the league\n";

TEST(LeagueConfig, ReadsTheDocumentedFile) {
    std::string error;
    auto c = parse_league_config(kGoodConfig, &error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->league, "Harbour League");
    EXPECT_EQ(c->board, "The Harbour BBS");
    EXPECT_EQ(format_ftn_address(c->address), "21:1/200");
    EXPECT_EQ(format_ftn_address(c->hub), "21:1/100");
    EXPECT_EQ(c->outbound, "/var/spool/ftn/out");
    EXPECT_EQ(c->inbound, "/var/spool/ftn/in");
    EXPECT_EQ(c->key, "a secret of the league");
    EXPECT_FALSE(c->is_hub());
    // What is written must be readable again and must come out as the same text the second time.
    auto again = parse_league_config(format_league_config(*c), &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(format_league_config(*again), format_league_config(*c));
}

TEST(LeagueConfig, TheHubKnowsItsMembers) {
    std::string text = kGoodConfig;
    // The board's address becomes the hub's, which is what makes is_hub() true; 8 is the length of
    // both addresses.
    text.replace(text.find("21:1/200"), 8, "21:1/100");
    text += "member = 21:1/200\nmember = 21:1/300\n";
    std::string error;
    auto c = parse_league_config(text, &error);
    ASSERT_TRUE(c) << error;
    EXPECT_TRUE(c->is_hub());
    EXPECT_TRUE(c->has_member(*parse_ftn_address("21:1/300")));
    EXPECT_TRUE(c->has_member(*parse_ftn_address("21:1/100"))) << "the hub's own board";
    EXPECT_FALSE(c->has_member(*parse_ftn_address("21:1/400")));
}

TEST(LeagueConfig, RefusesWhatItCannotTrust) {
    struct Case {
        const char* from;
        const char* to;
        const char* reason;
    };
    const Case cases[] = {
        {"league   = Harbour League\n", "", "league is missing"},
        {"key      = a secret of the league\n", "", "key is missing"},
        {"key      = a secret of the league\n", "key = short\n", "line 9: key must be"},
        {"league   = Harbour League\n", "league = |12Red League\n", "colour code"},
        {"board    = The Harbour BBS\n", "board = The\x1b[2JBBS\n", "control character"},
        {"hub      = 21:1/100\n", "hub = 21:1\n", "hub is not an address"},
        {"hub      = 21:1/100\n", "hub = 21:1/100\nhub = 21:1/101\n", "hub is given twice"},
        {"# a comment\n", "colour = red\n", "line 1: unknown field"},
        {"# a comment\n", "just words\n", "line 1: not a \"field = value\" line"},
        {"inbound  = /var/spool/ftn/in\n", "inbound =\n", "inbound is empty"},
    };
    for (const Case& c : cases) {
        std::string text = kGoodConfig;
        // Each row changes one place of the good text. A row whose first text is not in
        // kGoodConfig makes find() return npos, and replace() then throws std::out_of_range.
        text.replace(text.find(c.from), std::string(c.from).size(), c.to);
        std::string error;
        EXPECT_FALSE(parse_league_config(text, &error)) << c.to;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.to << ": " << error;
    }
}

}  // namespace
