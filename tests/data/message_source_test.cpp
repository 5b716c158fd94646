/*
 * Checks that message source text and the binary message base convert into each other without
 * loss, that a bad source is refused with the line of its fault, and that the news masthead and a
 * new paper keep their layout. The round trip goes from source to messages to bytes, then back
 * through messages and source, and compares the bytes at the end.
 */
#include <gtest/gtest.h>

#include "data/message_source.h"
#include "data/news_masthead.h"
#include "game/prompts.h"
#include "platform/cp437.h"
#include "text/pipe_text.h"

namespace {

// Covers the variants the parser must take: a comment, an empty text line that still holds its
// place, a line of only a carriage return, and an effect written as x00, which becomes the byte 0.
// The second message has no text.
const char* kSource =
    "#! comment\n"
    "@MESSAGE\n"
    "from: Ellie Mae\n"
    "subject: Games?\n"
    "text: |07line one\n"
    "text:\n"
    "text: |07line three\n"
    "R + 2 5 0 0 0 |03Thanks!\n"
    "D - 0 1 0 0 0 |03Gone.\n"
    "L / 1 2 1 1 1 |04Half the users leave.\n"
    "G R 0 0 0 0 0 |12Wiped out.\n"
    "\r\n"
    "@MESSAGE\n"
    "from: B\n"
    "subject: S\n"
    "R x00 0 0 0 0 -2147483648 a\n"
    "D + 0 0 0 0 0 b\n"
    "L + 0 0 0 0 0 c\n"
    "G + 0 0 0 0 0 d\n";

TEST(MessageSource, CompilesAndDecompilesToTheSameBytes) {
    std::vector<UserMessage> messages;
    MessageSourceError error;
    ASSERT_TRUE(parse_message_source(kSource, messages, error)) << error.line << ": " << error.text;
    ASSERT_EQ(messages.size(), 2u);
    const UserMessage& m = messages[0];
    EXPECT_EQ(m.from.str(), "Ellie Mae");
    EXPECT_EQ(m.text[1].str(), "");
    EXPECT_EQ(m.text[2].str(), "|07line three");
    EXPECT_EQ(m.effect[2], '/');
    EXPECT_EQ(m.users_amount[2], 2);
    EXPECT_EQ(m.response[3].str(), "|12Wiped out.");
    EXPECT_EQ(messages[1].effect[0], '\0');
    EXPECT_EQ(messages[1].money_amount[0], INT32_MIN);

    // Record 0 is blank and precedes the messages, so two of them take 3 * 5000 = 15000 bytes.
    std::string bytes = message_base_bytes(messages);
    ASSERT_EQ(bytes.size(), 15000u);
    EXPECT_EQ(bytes.substr(0, 5000), std::string(5000, '\0'));
    std::vector<UserMessage> again;
    ASSERT_TRUE(
        parse_message_source(format_message_source(messages_from_bytes(bytes)), again, error))
        << error.text;
    EXPECT_EQ(message_base_bytes(again), bytes);
    // The seven extra bytes are no whole record and are dropped: 15007 / 5000 gives 3, less record
    // 0 leaves 2.
    EXPECT_EQ(messages_from_bytes(bytes + "partial").size(), 2u);
}

// Lines count from 1. A message that ends without its G response is reported at its last line,
// here 4. One carriage return before the line feed belongs to the line end; more of them, or one
// inside the text, are a fault of that line.
TEST(MessageSource, ReportsTheFirstFaultWithItsLine) {
    struct Case {
        const char* source;
        int line;
    } cases[] = {
        {"from: x\n", 1},
        {"@MESSAGE\nfrom: 123456789012345678901\n", 2},
        {"@MESSAGE\nR + 1 2 3 4\n", 2},
        {"@MESSAGE\nR ++ 1 2 3 4 5 x\n", 2},
        {"@MESSAGE\nQ + 1 2 3 4 5 x\n", 2},
        {"@MESSAGE\nR + 0 0 0 0 0 a\nD + 0 0 0 0 0 b\nL + 0 0 0 0 0 c\n", 4},
        // A carriage return inside a line, in a message that is otherwise whole.
        {"@MESSAGE\nfrom: Byte Ba\r\r\r\r\nR + 0 0 0 0 0 a\nD + 0 0 0 0 0 b\n"
         "L + 0 0 0 0 0 c\nG + 0 0 0 0 0 d\n",
         2},
        {"@MESSAGE\r\nR + 0 0 0 0 0 a\r\nD + 0 0 0 0 0 b\r\nL + 0 0 0 0 0 c\r\n"
         "text: old\rnew\r\nG + 0 0 0 0 0 d\r\n",
         5},
    };
    for (const Case& c : cases) {
        std::vector<UserMessage> out;
        MessageSourceError error;
        EXPECT_FALSE(parse_message_source(c.source, out, error)) << c.source;
        EXPECT_EQ(error.line, c.line) << c.source << ": " << error.text;
    }
    std::string many = "@MESSAGE\n";
    for (int i = 0; i < 16; ++i) many += "text: x\n";
    std::vector<UserMessage> out;
    MessageSourceError error;
    EXPECT_FALSE(parse_message_source(many, out, error));
    EXPECT_EQ(error.line, 17);
}

// A one-digit month or day gets a space on its right, so 3 and 7 take as much room as 12 and 23.
TEST(NewsMasthead, DatesAreFittedToTwoColumns) {
    auto lines = news_masthead_lines(2001, 3, 7);
    std::string date_line = cp437_to_utf8(strip_codes(lines[7]));
    EXPECT_NE(date_line.find("News For: 3 /7 /2001"), std::string::npos) << date_line;
    EXPECT_NE(
        cp437_to_utf8(strip_codes(news_masthead_lines(2026, 12, 23)[7])).find("For: 12/23/2026"),
        std::string::npos);
    std::string paper = news_new_paper(3, 2001, 3, 7);
    EXPECT_EQ(paper.substr(0, 3), "3\r\n");
    EXPECT_EQ(paper.substr(paper.size() - 4), "\r\n\r\n") << "line 11 is empty";
    int lines_in_paper = 0;
    for (char ch : paper) lines_in_paper += ch == '\n';
    EXPECT_EQ(lines_in_paper, 11);
}

}  // namespace
