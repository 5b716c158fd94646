/*
 * Puts a table of rlogin start-ups through admit() against one parsed configuration and checks the
 * verdict on each. An admitted caller must come with a cleaned user name, the index of the game
 * and no message. A refused one must get a line to show and a reason to log, and neither text may
 * hold a secret.
 */
#include "tools/server/admission.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The boards differ where admission can go wrong: HAVEN sends its secret first, PIER sends the
// user first and has a secret that itself starts with a bracketed tag, and NET takes callers from
// one range only. ZEP has index 0 and Other index 1.
const char* kConfig =
    "[board HAVEN]\nsecret = h4ven\nfields = secret,user\nnodes = 2\n"
    "[board PIER]\nsecret = [PIER]x\nfields = user,secret\nnodes = 2\n"
    "[board NET]\nsecret = n3t\nfields = secret,user\nnodes = 2\nfrom = 198.51.100.0/24\n"
    "[game ZEP]\nfolder = /g/zep\nnodes = 2\n"
    "[game Other]\nfolder = /g/other\nnodes = 2\n";

TEST(Admission, EachStartUpGetsItsVerdict) {
    const std::optional<ServerConfig> config = parse_server_config(kConfig, nullptr);
    ASSERT_TRUE(config);
    const unsigned char inside[4] = {198, 51, 100, 9};
    const unsigned char outside[4] = {203, 0, 113, 1};
    // User and game are compared for admitted rows only, so refusals carry "" and 0. Tags and game
    // names match in any case, and runs of blanks in a user name shrink to one, but a secret must
    // match exactly: "h4ven " with its blank is refused.
    const struct {
        const char* what;
        RloginStartup startup;
        const unsigned char* from;
        Verdict verdict;
        const char* user;
        std::size_t game;
    } cases[] = {
        {"secret first",
         {"h4ven", "[HAVEN]Bob  Smith ", "xtrn=ZEP"},
         outside,
         Verdict::admitted,
         "Bob Smith",
         0},
        {"tag in any case", {"h4ven", "[haven]Bob", "zep"}, outside, Verdict::admitted, "Bob", 0},
        {"user first, second game",
         {"[PIER]Carol", "[PIER]x", "XTRN=other"},
         outside,
         Verdict::admitted,
         "Carol",
         1},
        {"a secret that looks like a tag",
         {"[PIER]Carol", "[PIER]x", "ZEP"},
         outside,
         Verdict::admitted,
         "Carol",
         0},
        {"from inside the range", {"n3t", "[NET]Nia", "ZEP"}, inside, Verdict::admitted, "Nia", 0},
        {"from outside the range",
         {"n3t", "[NET]Nia", "ZEP"},
         outside,
         Verdict::address_not_allowed,
         "",
         0},
        {"wrong secret", {"h4ven ", "[HAVEN]Bob", "ZEP"}, outside, Verdict::wrong_secret, "", 0},
        {"empty secret", {"", "[HAVEN]Bob", "ZEP"}, outside, Verdict::wrong_secret, "", 0},
        {"fields swapped", {"[HAVEN]Bob", "h4ven", "ZEP"}, outside, Verdict::fields_swapped, "", 0},
        {"unknown board", {"h4ven", "[DOCK]Bob", "ZEP"}, outside, Verdict::unknown_board, "", 0},
        {"no tag", {"h4ven", "Bob", "ZEP"}, outside, Verdict::no_board_tag, "", 0},
        {"empty tag", {"h4ven", "[]Bob", "ZEP"}, outside, Verdict::no_board_tag, "", 0},
        {"no user", {"h4ven", "[HAVEN] ", "ZEP"}, outside, Verdict::no_user, "", 0},
        {"unknown game",
         {"h4ven", "[HAVEN]Bob", "xtrn=CHESS"},
         outside,
         Verdict::unknown_game,
         "",
         0},
        {"the terminal names no game",
         {"h4ven", "[HAVEN]Bob", "xterm-256color"},
         outside,
         Verdict::unknown_game,
         "",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Admission a = admit(*config, c.startup, c.from, false);
        EXPECT_EQ(a.verdict, c.verdict);
        if (c.verdict == Verdict::admitted) {
            EXPECT_EQ(a.user, c.user);
            EXPECT_EQ(a.game_index, c.game);
            EXPECT_TRUE(a.caller_line.empty());
        } else {
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix.
            EXPECT_EQ(a.caller_line.rfind("zep-server: ", 0), 0u) << a.caller_line;
            EXPECT_FALSE(a.log_reason.empty());
        }
        // No secret ever goes into what the caller or the log is told.
        for (const char* secret : {"h4ven", "n3t", "[PIER]x"}) {
            // The secrets of all three boards are looked for, not just that of the board being
            // called.
            EXPECT_EQ(a.caller_line.find(secret), std::string::npos) << a.caller_line;
            EXPECT_EQ(a.log_reason.find(secret), std::string::npos) << a.log_reason;
        }
    }
}

}  // namespace
