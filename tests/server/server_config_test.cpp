/*
 * Checks how the server's configuration text becomes a ServerConfig, and what is reported when it
 * does not. Most tests hand parse_server_config a small text and look at the fields, the defaults
 * or the error, which begins with a line number where one line is to blame. The sample file and
 * the hosting guide are read from the source tree and go through the same parser, so they must
 * keep to its rules. The last tests cover the matching of address ranges and secrets on their own.
 */
#include "tools/server/server_config.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kGood =
    "# two boards, one game\n"
    "listen = 0.0.0.0:6513\n"
    "connections = 40\n"
    "per-address = 3\n"
    "startup-seconds = 4\n"
    "minutes = 30\n"
    "\n"
    "[board haven]\n"
    "secret = correct horse\n"
    "fields = secret, user\n"
    "nodes = 2\n"
    "from = 203.0.113.7\n"
    "from = 2001:db8::/32\r\n"
    "[board PIER2]\n"
    "secret = x\n"
    "fields = user,secret\n"
    "nodes = 3\n"
    "[game Zep]\n"
    "folder = /opt/zepboard\n"
    "nodes = 32\n";

TEST(ServerConfig, ReadsEveryField) {
    std::string error;
    const std::optional<ServerConfig> c = parse_server_config(kGood, &error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->listen_host, "0.0.0.0");
    EXPECT_EQ(c->port, 6513);
    EXPECT_EQ(c->connections, 40);
    EXPECT_EQ(c->per_address, 3);
    EXPECT_EQ(c->startup_seconds, 4);
    EXPECT_EQ(c->minutes, 30);
    ASSERT_EQ(c->boards.size(), 2u);
    // Lookup ignores case, and the tag is stored in capitals however the section head spells it.
    const BoardConfig* haven = c->board("Haven");
    ASSERT_NE(haven, nullptr);
    EXPECT_EQ(haven->tag, "HAVEN");
    EXPECT_EQ(haven->secret, "correct horse");
    EXPECT_TRUE(haven->secret_first);
    EXPECT_EQ(haven->nodes, 2);
    // The second range is the line ending in CR LF; a CR left on its value would spoil the prefix
    // length.
    EXPECT_EQ(haven->from.size(), 2u);
    EXPECT_EQ(haven->line, 8);
    EXPECT_FALSE(c->board("PIER2")->secret_first);
    EXPECT_TRUE(c->board("PIER2")->from.empty());
    // An unknown tag gives a null pointer, so callers have to test the result before using it.
    EXPECT_EQ(c->board("NONE"), nullptr);
    const GameConfig* zep = c->game("ZEP");
    ASSERT_NE(zep, nullptr);
    EXPECT_EQ(zep->folder, "/opt/zepboard");
    EXPECT_EQ(zep->nodes, 32);
    EXPECT_FALSE(c->web.enabled);

    // The brackets around an IPv6 host separate it from the port and are not kept. The tag is
    // raised to capitals while the game stays as written, and repeated origin lines gather in
    // their order.
    const auto web = parse_server_config(std::string(kGood) +
                                             "[web]\nlisten = [::1]:8443\ngame = zep\ntag = "
                                             "Browse\norigin = https://bbs.example.org\n"
                                             "origin = http://127.0.0.1:8080\n",
                                         &error);
    ASSERT_TRUE(web) << error;
    EXPECT_TRUE(web->web.enabled);
    EXPECT_EQ(web->web.listen_host, "::1");
    EXPECT_EQ(web->web.port, 8443);
    EXPECT_EQ(web->web.game, "zep");
    EXPECT_EQ(web->web.tag, "BROWSE");
    EXPECT_EQ(web->web.origins,
              (std::vector<std::string>{"https://bbs.example.org", "http://127.0.0.1:8080"}));
    // A game is the one field a [web] section cannot do without; the others fall back to defaults.
    const auto plain = parse_server_config(std::string(kGood) + "[web]\ngame = ZEP\n", &error);
    ASSERT_TRUE(plain) << error;
    EXPECT_EQ(plain->web.listen_host, "127.0.0.1") << "loopback unless told otherwise";
    EXPECT_EQ(plain->web.port, 8080);
    EXPECT_EQ(plain->web.tag, "WEB");
}

// With no per-address line the cap follows the board with the most nodes: 8 when that board has 2,
// but 14 when it has 10, so ten callers arriving from one board's address still fit. A value that
// is given stands as it is, even when it just equals the node count.
TEST(ServerConfig, TheCapPerAddressLetsEveryBoardFillItsNodes) {
    const std::string game = "[game G]\nfolder=/g\nnodes=1\n";
    const struct {
        std::string top;
        int nodes;
        int per_address;
    } cases[] = {
        {"", 2, 8}, {"", 10, 14}, {"per-address = 10\n", 10, 10}, {"per-address = 30\n", 2, 30}};
    for (const auto& c : cases) {
        // Board A always has one node and comes first, so a cap worked out from the first board
        // alone would fail the ten-node case.
        const auto config = parse_server_config(
            c.top +
                "[board A]\nsecret=s\nfields=user,secret\nnodes=1\n[board B]\nsecret=t\n"
                "fields=user,secret\nnodes=" +
                std::to_string(c.nodes) + "\n" + game,
            nullptr);
        ASSERT_TRUE(config) << c.top << c.nodes;
        EXPECT_EQ(config->per_address, c.per_address) << c.top << c.nodes;
    }
}

TEST(ServerConfig, DefaultsListenOnLoopback) {
    // The error pointer may be null when the caller has no use for the message.
    const auto c = parse_server_config(
        "[board A]\nsecret=s\nfields=user,secret\nnodes=1\n[game G]\nfolder=/g\nnodes=1\n",
        nullptr);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->listen_host, "127.0.0.1");
    EXPECT_EQ(c->port, kServerDefaultPort);
}

TEST(ServerConfig, EachFaultNamesItsLine) {
    const std::string board = "[board A]\nsecret=s\nfields=user,secret\nnodes=1\n";  // lines 1-4
    const std::string game = "[game G]\nfolder=/g\nnodes=1\n";
    // Several cases sit one step past a limit: a /33 or /129 prefix, 251 nodes, a secret of 65
    // characters. The per-address fault can be seen only once the boards are known, yet it names
    // the line of the setting. The oversized text is a single long comment, so nothing but its
    // size can refuse it. An empty text reports the missing board before the missing game.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"listen = 127.0.0.1\n" + board + game, "line 1: listen is"},
        {"listen = localhost:23\n" + board + game, "line 1: listen is"},
        {"listen = [::1]:70000\n" + board + game, "line 1: listen is"},
        {"connections = 0\n" + board + game, "line 1: connections is"},
        {"per-address = many\n" + board + game, "line 1: per-address is"},
        {"startup-seconds = +5\n" + board + game, "line 1: startup-seconds is"},
        {"colour = red\n" + board + game, "line 1: unknown field colour"},
        {"minutes = 5\nminutes = 6\n" + board + game, "line 2: minutes is given twice"},
        {"listen\n" + board + game, "line 1: not a \"field = value\" line"},
        {"secret = \n" + board + game, "line 1: secret has no value"},
        {board + "nodes=2\n" + game, "line 5: nodes is given twice"},
        {board + "from = 10.0.0.0/33\n" + game, "line 5: from is"},
        {board + "from = 10.1\n" + game, "line 5: from is"},
        {board + "from = 2001:db8::/129\n" + game, "line 5: from is"},
        {board + "folder = /x\n" + game, "line 5: unknown field folder of a board"},
        {"[board A]\nsecret=s\nfields=secret user\nnodes=1\n" + game, "line 3: fields is"},
        {"[board A]\nsecret=" + std::string(65, 'x') + "\nfields=user,secret\nnodes=1\n" + game,
         "line 2: a secret is at most 64"},
        {"[board A]\nsecret=a\x01z\nfields=user,secret\nnodes=1\n" + game, "line 2: a control"},
        {"[board A]\nsecret=s\nnodes=1\n" + game, "line 1: board A has no fields"},
        {"[board A]\nfields=user,secret\nnodes=1\n" + game, "line 1: board A has no secret"},
        {board + "[board a]\nsecret=t\nfields=user,secret\nnodes=1\n" + game,
         "line 5: board a is listed twice"},
        {"[board TOOLONGTAG]\n" + game, "line 1: a board tag is"},
        {"[board A-B]\n" + game, "line 1: a board tag is"},
        {"[board]\n" + game, "line 1: a board tag is"},
        {"[boards A]\n" + game, "line 1: a section is"},
        {"[board A\n" + game, "line 1: a section head must end"},
        {board + "[game G]\nfolder=relative/path\nnodes=1\n", "line 6: folder is an absolute"},
        {board + "[game G]\nfolder=/g\nnodes=251\n", "line 7: nodes of a game is"},
        {board + "[game G]\nfolder=<the game folder>\nnodes=1\n",
         "line 6: folder is still a placeholder"},
        {"[board A]\nsecret=<x>\nfields=user,secret\nnodes=1\n" + game,
         "line 2: secret is still a placeholder of the sample config (<...>): put your own"},
        {board + "[game G]\nfolder=/g\n", "line 5: game G has no nodes"},
        {board + "[game G/x]\n", "line 5: a game code is"},
        {board + game + "[game g]\nfolder=/h\nnodes=1\n", "line 8: game g is listed twice"},
        {board + game + "[game H]\nfolder=/g\nnodes=1\n",
         "line 8: game H has the folder of game G"},
        {"per-address = 3\n[board A]\nsecret=s\nfields=user,secret\nnodes=4\n" + game,
         "line 1: per-address 3 is below the 4 nodes of board A"},
        {board + game + "[web]\nlisten = 127.0.0.1\ngame = G\n", "line 9: listen is"},
        {board + game + "[web]\ngame = G\ntag = A\n",
         "line 8: the web section's tag A is a board's"},
        {board + game + "[web]\ngame = H\n", "line 8: the web section's game H is no [game]"},
        {board + game + "[web]\nlisten = 127.0.0.1:8080\n", "line 8: the web section has no game"},
        {board + game + "[web]\ngame = G\norigin = https://x.org/path\n", "line 10: an origin is"},
        {board + game + "[web]\ngame = G\norigin = ftp://x.org\n", "line 10: an origin is"},
        {board + game + "[web]\ngame = G\ntag = W-B\n", "line 10: a board tag is"},
        {board + game + "[web]\ngame = G\n[web]\ngame = G\n", "line 10: [web] is given twice"},
        {board + game + "[web]\ngame = G\nnodes = 3\n", "line 10: unknown field nodes of the web"},
        {board + game + "[web x]\ngame = G\n", "line 8: a section is"},
        {board, "no [game CODE] section"},
        {game, "no [board TAG] section"},
        {"", "no [board TAG] section"},
        {std::string(kServerConfigMaxBytes + 1, '#'), "the file is too large"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse_server_config(c.text, &error)) << c.text;
        // Only the start of the message is compared, so the cases need not spell out the advice
        // that follows it.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error << "\nfor:\n" << c.text;
    }
}

std::string read_source(const std::string& name) {
    // Binary mode keeps the line ends as they are in the file. A file that cannot be opened fails
    // the test but does not stop it, and the text comes back empty.
    std::ifstream in(std::string(ZEP_SOURCE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The config block of docs/game-server.md: the second fenced block after
// its "## The config file" (the first is the placeholder's refusal).
std::string documented_config() {
    const std::string doc = read_source("docs/game-server.md");
    std::size_t at = doc.find("## The config file");
    for (int fence = 0; fence < 3 && at != std::string::npos; ++fence)
        at = doc.find("\n```", at + 1);  // opens, closes, opens
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return "";
    // The position found is the newline before the fence, so the search for the next one starts a
    // character later. That skips the rest of the fence line, including any language name on it.
    const std::size_t begin = doc.find('\n', at + 1) + 1;
    // Adding 1 keeps the newline that ends the last line of the block and leaves out the closing
    // fence.
    return doc.substr(begin, doc.find("\n```", begin) + 1 - begin);
}

// Every "<...>" value with a value of its own, as a sysop fills them in.
std::string filled_in(const std::string& text) {
    // The count starts afresh on each call, so the first placeholder always becomes "filled in 1",
    // the secret the samples test expects of its first board.
    int n = 0;
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.find("= <");
        // The last character is looked at only after "= <" was found, so an empty line never gets
        // that far.
        if (open != std::string::npos && line.back() == '>')
            line = line.substr(0, open) + "= filled in " + std::to_string(++n);
        out += line + "\n";
    }
    return out;
}

// Every commented-out setting taken in ("#name = value", "#[section]").
std::string uncommented(const std::string& text) {
    // Only a # directly followed by a small letter or an opening bracket is removed, so prose
    // written as "# text" stays a comment. The newline before it belongs to the match and is put
    // back by $1.
    return std::regex_replace(text, std::regex("(^|\n)#([a-z\\[])"), "$1$2");
}

// The sample config the Linux release ships and the one the hosting guide
// shows: each refused as it comes, at its first placeholder and without
// repeating it, and read whole once its placeholders are filled in (with
// the sample's commented-out settings too), so neither can drift from what
// the server reads.
TEST(ServerConfig, TheShippedAndDocumentedSamplesReadOnceFilledIn) {
    const std::string sample = read_source("assets/zep-server.cfg");
    const std::string documented = documented_config();
    // Taking in the commented-out settings adds a second board and the web section to the sample.
    // The guide's block has two boards and no web section.
    const struct {
        std::string name, text;
        std::size_t boards;
        bool web;
    } cases[] = {
        {"the sample", sample, 1, false},
        {"the sample, every setting taken in", uncommented(sample), 2, true},
        {"the guide's", documented, 2, false},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse_server_config(c.text, &error)) << c.name;
        // The expected line number is worked out from the text itself, as one more than the
        // newlines before the first placeholder, so editing a sample does not break the test.
        const std::size_t first = c.text.find("secret = <");
        ASSERT_NE(first, std::string::npos) << c.name;
        const int line = 1 + static_cast<int>(std::count(
                                 c.text.begin(), c.text.begin() + static_cast<long>(first), '\n'));
        // The whole message is compared, not just its start, which also proves that the
        // placeholder's own text is not repeated in it.
        EXPECT_EQ(error, "line " + std::to_string(line) +
                             ": secret is still a placeholder of the sample config (<...>): put "
                             "your own value in its place")
            << c.name;
        const std::optional<ServerConfig> config = parse_server_config(filled_in(c.text), &error);
        ASSERT_TRUE(config) << c.name << ": " << error;
        EXPECT_EQ(config->boards.size(), c.boards) << c.name;
        EXPECT_EQ(config->boards[0].tag, "HAVEN") << c.name;
        // The first board must hold the first value filled in, which ties the secret to its
        // section.
        EXPECT_EQ(config->boards[0].secret, "filled in 1") << c.name;
        ASSERT_EQ(config->games.size(), 1u) << c.name;
        EXPECT_EQ(config->games[0].folder, "/opt/zepboard") << c.name;
        EXPECT_EQ(config->listen_host, "127.0.0.1") << c.name << ": loopback unless edited";
        EXPECT_EQ(config->web.enabled, c.web) << c.name;
    }
    // The guide quotes the line the server prints for the sample as shipped.
    std::string error;
    // Only the message is wanted here; the result is known to be empty from the loop above.
    parse_server_config(sample, &error);
    EXPECT_NE(read_source("docs/game-server.md").find("zep-server: zep-server.cfg: " + error),
              std::string::npos)
        << error;
}

// A colon marks the text as IPv6. The buffer holds the 16 bytes of such an address, of which an
// IPv4 one fills the first 4, so contains has to be told which kind it gets.
bool in_range(const AddressRange& r, const char* address) {
    unsigned char bytes[16];
    const bool v6 = std::string(address).find(':') != std::string::npos;
    EXPECT_EQ(inet_pton(v6 ? AF_INET6 : AF_INET, address, bytes), 1) << address;
    return r.contains(bytes, v6);
}

TEST(ServerConfig, AddressRangesMatchTheirPrefix) {
    const auto c = parse_server_config(
        "[board A]\nsecret=s\nfields=user,secret\nnodes=1\n"
        "from=203.0.113.7\nfrom=198.51.100.0/23\nfrom=2001:db8::/32\nfrom=0.0.0.0/0\n"
        "[game G]\nfolder=/g\nnodes=1\n",
        nullptr);
    ASSERT_TRUE(c);
    const std::vector<AddressRange>& from = c->boards[0].from;
    // A range without a slash is a single address.
    EXPECT_TRUE(in_range(from[0], "203.0.113.7"));
    EXPECT_FALSE(in_range(from[0], "203.0.113.8"));
    // An IPv4 address written in its mapped IPv6 form has to match an IPv4 range as well, or a
    // caller reaching an IPv6 socket over IPv4 would be turned away.
    EXPECT_TRUE(in_range(from[0], "::ffff:203.0.113.7"));
    EXPECT_TRUE(in_range(from[1], "198.51.101.255"));
    EXPECT_FALSE(in_range(from[1], "198.51.102.0"));
    EXPECT_TRUE(in_range(from[2], "2001:db8:ffff::1"));
    EXPECT_FALSE(in_range(from[2], "2001:db9::1"));
    // A plain IPv4 address does not match an IPv6 range.
    EXPECT_FALSE(in_range(from[2], "203.0.113.7"));
    // A prefix of length 0 compares no bits, so it takes in this address too.
    EXPECT_TRUE(in_range(from[3], "192.0.2.1"));
}

TEST(ServerConfig, SecretsMatchOnlyWhole) {
    // Two empty strings must not match, or a board with no secret would accept a caller who sent
    // none. The last two cases stand at the 64-character limit: the longer string starts with the
    // whole secret, so a comparison that stopped after 64 would wrongly accept it.
    const struct {
        std::string expected, given;
        bool match;
    } cases[] = {
        {"correct horse", "correct horse", true},
        {"correct horse", "correct hors", false},
        {"correct horse", "correct horsee", false},
        {"correct horse", "Correct horse", false},
        {"s", "", false},
        {"", "", false},
        {std::string(64, 'k'), std::string(64, 'k'), true},
        {std::string(64, 'k'), std::string(65, 'k'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(secret_matches(c.expected, c.given), c.match) << c.expected << " / " << c.given;
}

}  // namespace
