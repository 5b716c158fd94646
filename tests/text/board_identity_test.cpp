#include "text/board_identity.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "text/ascii.h"

namespace {

TEST(BoardIdentity, ShortNamesKeepTheirTextAndTag) {
    EXPECT_EQ(served_real_name("Bob Smith", "HAVEN"), "Bob Smith@HAVEN");
    EXPECT_EQ(served_real_name("a@b", "C"), "a@b@C");
    const std::string fits(30 - 6, 'n');
    EXPECT_EQ(served_real_name(fits, "HAVEN"), fits + "@HAVEN");
    EXPECT_EQ(board_of_served_name("Bob Smith@HAVEN"), "HAVEN");
    EXPECT_EQ(board_of_served_name("a@b@C"), "C");
}

TEST(BoardIdentity, LongNamesAreCutWithAHashOfTheWholeName) {
    const std::string long_name = "Bartholomew Fitzgerald-Worthington III";
    const std::string cut = served_real_name(long_name, "HAVEN");
    EXPECT_EQ(cut.size(), kServedNameMax);
    EXPECT_EQ(cut.rfind("Bartholomew Fit~", 0), 0u) << cut;
    EXPECT_EQ(board_of_served_name(cut), "HAVEN");
    // The same name, in any case, is the same player.
    EXPECT_EQ(ascii_upper(served_real_name(ascii_upper(long_name), "HAVEN")), ascii_upper(cut));
    // A name with '~' that would fit is cut too, so no short name can look
    // like a cut one.
    EXPECT_EQ(served_real_name("Bob~1", "A").rfind("Bob~1~", 0), 0u);
    EXPECT_EQ(served_real_name("Bob~1", "A").size(), 5 + 1 + 8 + 2u);
    // The longest tag still leaves room.
    EXPECT_EQ(served_real_name(long_name, "ABCDEFGH").size(), kServedNameMax);
}

TEST(BoardIdentity, NoTwoPlayersShareAKey) {
    // Names sharing a long prefix, short names on two boards, a short name
    // equal to another's cut text.
    std::set<std::string> keys;
    std::size_t players = 0;
    const std::string prefix = "Sysop of the Night Harbour BBS number ";
    for (const char* tag : {"HAVEN", "PIER", "HAVEN2"}) {
        for (int i = 0; i < 2000; ++i) {
            for (const std::string& name :
                 {prefix + std::to_string(i), "User" + std::to_string(i)}) {
                keys.insert(ascii_upper(served_real_name(name, tag)));
                ++players;
            }
        }
        const std::string cut_text = served_real_name(prefix + "1", tag);
        const std::string as_name = cut_text.substr(0, cut_text.rfind('@'));
        keys.insert(ascii_upper(served_real_name(as_name, tag)));
        ++players;
    }
    EXPECT_EQ(keys.size(), players);
}

TEST(BoardIdentity, TagsAreLettersAndDigits) {
    for (const char* good : {"A", "haven", "ABCDEFGH", "B2"})
        EXPECT_TRUE(valid_board_tag(good)) << good;
    for (const char* bad : {"", "ABCDEFGHI", "A B", "A@B", "A~", "A-B"})
        EXPECT_FALSE(valid_board_tag(bad)) << bad;
    EXPECT_EQ(board_of_served_name("Bob Smith"), "");
    EXPECT_EQ(board_of_served_name("bob@example.com"), "");
    EXPECT_EQ(board_of_served_name("bob@"), "");
}

}  // namespace
