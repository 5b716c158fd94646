#include <gtest/gtest.h>

#include <random>

#include "data/records.h"

namespace {

template <typename Image>
Image random_image(unsigned seed) {
    std::mt19937 gen(seed);
    Image image{};
    for (auto& b : image) b = static_cast<std::uint8_t>(gen());
    return image;
}

template <typename Record, typename Image>
void expect_round_trip(unsigned seed) {
    Image in = random_image<Image>(seed);
    Record record;
    decode(in, record);
    Image out{};
    encode(record, out);
    EXPECT_EQ(in, out) << "seed " << seed;
}

TEST(Records, AnyImageSurvivesARoundTripByteForByte) {
    for (unsigned seed = 1; seed <= 50; ++seed) {
        expect_round_trip<PlayerRecord, PlayerImage>(seed);
        expect_round_trip<UserMessage, MessageImage>(seed);
        expect_round_trip<MailRecord, MailImage>(seed);
    }
}

TEST(Records, PlayerFieldsSitAtTheirOffsets) {
    PlayerRecord r;
    r.real_name.set("JOHN");
    r.game_name.set("Zed");
    r.users = 0x01020304;
    r.subscribers = -2;
    r.max_nodes = 7;
    r.last_day_played = 6;
    r.can_run_better = true;
    r.expert_mode = true;
    PlayerImage img{};
    encode(r, img);
    namespace o = player_offset;
    EXPECT_EQ(img[o::real_name], 4);
    EXPECT_EQ(img[o::real_name + 1], 'J');
    EXPECT_EQ(img[o::users], 0x04);
    EXPECT_EQ(img[o::users + 3], 0x01);
    EXPECT_EQ(img[o::subscribers], 0xFE);
    EXPECT_EQ(img[o::subscribers + 3], 0xFF);
    EXPECT_EQ(img[o::can_run_better], 1);
    EXPECT_EQ(img[o::max_nodes], 7);
    EXPECT_EQ(img[o::last_day_played], 6);
    EXPECT_EQ(img[o::last_day_played + 1], 0);
    EXPECT_EQ(img[o::expert_mode], 1);
    EXPECT_EQ(img[o::game_name], 3);
    EXPECT_EQ(img[o::game_name + 1], 'Z');
}

TEST(Records, SettingAShorterStringKeepsTheRoomBehindIt) {
    ShortString<10> s;
    s.set("ABCDEFGH");
    s.set("XY");
    EXPECT_EQ(s.str(), "XY");
    EXPECT_EQ(s.room[2], 'C');
    s.set("0123456789ABC");
    EXPECT_EQ(s.str(), "0123456789");
}

}  // namespace
