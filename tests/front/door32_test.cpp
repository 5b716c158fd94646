// What a front end puts in the drop file: the caller's name cleaned of
// anything that could break a line or reach a terminal, and DOOR32.SYS as
// the door reads it.
#include <gtest/gtest.h>

#include <string>

#include "front/door32.h"
#include "front/name_line.h"

namespace {

TEST(CallerName, KeepsOnlyOnePrintableLineOfAtMostThirtyCharacters) {
    const struct {
        std::string typed, kept;
    } cases[] = {
        {"Ann One", "Ann One"},
        {"  Ann   One  ", "Ann One"},
        {"Ann\r\nSYSOP\r\n", "AnnSYSOP"},
        {std::string("A\0n\x1b[2Jn\x7f\xff\x9b", 12), "An[2Jn"},
        {std::string(40, 'x'), std::string(30, 'x')},
        {std::string(29, 'x') + "  y", std::string(29, 'x')},  // cut, then no space at the end
        {"\t\x01\x02", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(front::clean_caller_name(c.typed), c.kept) << c.typed;
}

TEST(NamePrompt, EditsTheLineAndEndsAtEnterWhereverTheInputIsSplit) {
    const std::string typed =
        "Bo\x1b[Db\x7f"
        "b\x1bOA Smith\r after";
    for (std::size_t cut = 0; cut <= typed.size(); ++cut) {
        front::NameLine line;
        std::string echo = line.feed(typed.substr(0, cut));
        echo += line.feed(typed.substr(cut));
        EXPECT_TRUE(line.done()) << cut;
        EXPECT_EQ(line.text(), "Bob Smith") << cut;
        EXPECT_EQ(echo, "Bob\b \bb Smith\r\n") << cut;
        EXPECT_EQ(line.rest(), " after") << cut;
    }
}

TEST(Door32, NamesTheHandedOverDescriptorTheNodeAndTheBbs) {
    const front::Door32Caller caller{7, "Ann One", 45, 3, "zep-server", ""};
    EXPECT_EQ(
        front::door32_text(caller),
        "2\r\n7\r\n115200\r\nzep-server\r\n3\r\nAnn One\r\nAnn One\r\n10\r\n45\r\n1\r\n3\r\n");
    // A real name and an alias of their own (the game server's players).
    const front::Door32Caller served{5, "Ann One@HAVEN", 60, 2, "ZEP-SERVER", "Ann One"};
    EXPECT_EQ(front::door32_text(served),
              "2\r\n5\r\n115200\r\nZEP-SERVER\r\n2\r\nAnn One@HAVEN\r\nAnn One\r\n10\r\n60\r\n"
              "1\r\n2\r\n");
}

}  // namespace
