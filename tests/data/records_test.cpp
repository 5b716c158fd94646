#include <gtest/gtest.h>

#include <algorithm>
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

TEST(Records, AKnownMessageImageDecodesToItsFields) {
    MessageImage img{};
    auto put_string = [&](std::size_t at, const std::string& text) {
        img[at] = static_cast<std::uint8_t>(text.size());
        for (std::size_t k = 0; k < text.size(); ++k)
            img[at + 1 + k] = static_cast<std::uint8_t>(text[k]);
    };
    auto put_i32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) img[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    put_string(0, "Ellie");
    put_string(21, "Games?");
    put_string(52 + 256 * 14, "last line");
    put_string(3892 + 256 * 3, "screenful");
    img[4916] = '+';
    img[4917] = '-';
    img[4918] = '/';
    img[4919] = 'R';
    put_i32(4920 + 4, 7);            // subscribers, response 2
    put_i32(4936 + 8, 0xFFFFFFFF);   // users, response 3: -1
    put_i32(4952, 20);               // hard drive, response 1
    put_i32(4968 + 12, 3);           // work left, response 4
    put_i32(4984 + 12, 0x80000000);  // money, response 4
    UserMessage m;
    decode(img, m);
    EXPECT_EQ(m.from.str(), "Ellie");
    EXPECT_EQ(m.subject.str(), "Games?");
    EXPECT_EQ(m.text[14].str(), "last line");
    EXPECT_EQ(m.response[3].str(), "screenful");
    EXPECT_EQ(std::string(m.effect.begin(), m.effect.end()), "+-/R");
    EXPECT_EQ(m.subscribers_amount[1], 7);
    EXPECT_EQ(m.users_amount[2], -1);
    EXPECT_EQ(m.hard_drive_amount[0], 20);
    EXPECT_EQ(m.work_left_amount[3], 3);
    EXPECT_EQ(m.money_amount[3], INT32_MIN);
    MessageImage back{};
    encode(m, back);
    EXPECT_EQ(back, img);
}

TEST(Records, AKnownPlayerImageDecodesToItsFields) {
    PlayerImage img{};
    const std::uint8_t name[] = {5, 'G', 'R', 'A', 'C', 'E'};
    std::copy(std::begin(name), std::end(name), img.begin());
    img[104] = 0x10;  // users 16
    img[149] = 0x06;  // last day played: Saturday
    img[140] = 2;     // a boolean byte other than 1 reads as true
    img[169] = 0xAA;  // reserved bytes are carried
    img[429 + 3] = 0x55;
    img[173] = 3;
    img[174] = '|';
    img[175] = '1';
    img[176] = '4';
    PlayerRecord r;
    decode(img, r);
    EXPECT_EQ(r.real_name.str(), "GRACE");
    EXPECT_EQ(r.users, 16);
    EXPECT_EQ(r.last_day_played, 6);
    EXPECT_TRUE(r.can_run_better);
    EXPECT_EQ(r.game_name.str(), "|14");
    PlayerImage back{};
    encode(r, back);
    EXPECT_EQ(back, img);
    r.can_run_better = false;
    encode(r, back);
    EXPECT_EQ(back[140], 0);
}

}  // namespace
