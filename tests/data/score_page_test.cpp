/*
 * Checks the way of the score list from bulletin rows through JSON and back into a board, and from
 * there to an HTML page. Players choose the names in it, so the tests look at how text is
 * converted and escaped at each stage and which JSON the reader refuses.
 */
#include "data/score_page.h"

#include <gtest/gtest.h>

#include "data/score_bulletins.h"

namespace {

TEST(ScorePage, TheBulletinsJsonReadsBackAndEveryPlayersTextIsEscaped) {
    // The colour code |04 is gone after the JSON stage, while the angle brackets survive until the
    // page escapes them. Byte 0x82 is é in code page 437 and arrives as UTF-8. The rank comes from
    // the row's position.
    const std::vector<BulletinRow> rows = {
        {"|04<script>alert(1)</script>", "Bob's \"Basement\" & Co", 1234, 56789, 3},
        {"Ann \x82l\x82onore", "Caf\x82 BBS", 7, 0, 1},
    };
    LocalTime when;
    when.year = 2027;
    when.month = 1;
    when.day = 3;
    when.hour = 23;
    when.minute = 59;
    when.second = 30;
    const auto board = read_score_json(bulletin_json(rows, when));
    ASSERT_TRUE(board.has_value());
    EXPECT_EQ(board->written, "2027-01-03T23:59:30");
    ASSERT_EQ(board->rows.size(), 2u);
    EXPECT_EQ(board->rows[0].alias, "<script>alert(1)</script>");
    EXPECT_EQ(board->rows[1].alias, "Ann \xc3\xa9l\xc3\xa9onore");
    EXPECT_EQ(board->rows[1].rank, 2);
    EXPECT_EQ(board->rows[0].subscribers, 56789);

    const std::string page = score_page_html(*board);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("Bob&#39;s &quot;Basement&quot; &amp; Co"), std::string::npos);
    EXPECT_NE(page.find("56,789"), std::string::npos);
    EXPECT_NE(page.find("Caf\xc3\xa9 BBS"), std::string::npos);
}

// Unknown members are skipped, whatever their values, and "written" or a row's fields may be
// absent.
TEST(ScorePage, ReadsOnlyJsonOfTheBulletinsShape) {
    EXPECT_TRUE(read_score_json("{\"written\": \"x\", \"boards\": []}").has_value());
    EXPECT_TRUE(read_score_json("{\"boards\": [{\"rank\": 1, \"extra\": {\"a\": [1, 2.5e3, "
                                "null]}}], \"more\": true}")
                    .has_value());
    // The surrogate pair d83d de00 joins into the one character U+1F600, four bytes in UTF-8; a
    // lone half is refused below.
    EXPECT_EQ(
        read_score_json("{\"boards\":[{\"alias\":\"\\u00e9\\ud83d\\ude00\"}]}")->rows[0].alias,
        "\xc3\xa9\xf0\x9f\x98\x80");
    for (const char* bad :
         {"", "[]", "{", "{\"boards\": [}", "{\"boards\": [{\"rank\": 01}]}",
          "{\"boards\": [{\"rank\": 1e9999999999999999}]}", "{\"written\": \"a\nb\"}",
          "{\"written\": \"\\ud800\"}", "{\"boards\": []} trailing",
          "{\"a\": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}"})
        EXPECT_FALSE(read_score_json(bad).has_value()) << bad;
}

}  // namespace
