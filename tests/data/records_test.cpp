/*
 * Checks the conversion between record structs and their fixed-size byte images in both
 * directions. Random images go through decode and encode and must come back unchanged, while
 * hand-built images and records are compared at literal byte offsets. The put_ helpers build an
 * expected image without using encode, so the two sides of a comparison stay independent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>

#include "data/records.h"

namespace {

// The seed alone fixes the bytes, so the seed printed by a failing test is enough to rebuild its
// image. Each generator output is wider than a byte, and the cast keeps its low eight bits.
template <typename Image>
Image random_image(unsigned seed) {
    std::mt19937 gen(seed);
    Image image{};
    for (auto& b : image) b = static_cast<std::uint8_t>(gen());
    return image;
}

// Goes from image to record and back, not the other way, because random bytes include what an
// ordinary record would not hold: length bytes larger than a string's room, leftovers behind a
// string's end and boolean bytes other than 1. A record that normalised any of these would fail
// here.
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
    // Four different bytes make the byte order visible: 04 must come first, at 104, and 01 last,
    // at 107. The -2 below is FE FF FF FF in two's complement.
    r.users = 0x01020304;
    r.subscribers = -2;
    r.max_nodes = 7;
    r.last_day_played = 6;
    r.can_run_better = true;
    r.expert_mode = true;
    PlayerImage img{};
    encode(r, img);
    // Offsets as literal numbers: a wrong constant in the code cannot pass.
    EXPECT_EQ(img[0], 4);
    EXPECT_EQ(img[0 + 1], 'J');
    EXPECT_EQ(img[104], 0x04);
    EXPECT_EQ(img[104 + 3], 0x01);
    EXPECT_EQ(img[108], 0xFE);
    EXPECT_EQ(img[108 + 3], 0xFF);
    EXPECT_EQ(img[140], 1);
    EXPECT_EQ(img[141], 7);
    EXPECT_EQ(img[149], 6);
    // The day takes two bytes, so the high byte of 6 is a zero at 150.
    EXPECT_EQ(img[149 + 1], 0);
    EXPECT_EQ(img[168], 1);
    EXPECT_EQ(img[173], 3);
    EXPECT_EQ(img[173 + 1], 'Z');
}

// Writes little-endian `v` of `size` bytes at `at`.
template <typename Image>
void put_le(Image& img, std::size_t at, std::uint32_t v, int size = 4) {
    // Byte k is bits 8k to 8k+7 of the value: 0x0102 with size 2 gives 02 and then 01.
    for (int k = 0; k < size; ++k) img[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Writes a length byte followed by the characters, with no terminator, and leaves the bytes behind
// them alone. The length has to fit in one byte, and the caller picks text that fits the field.
template <typename Image>
void put_text(Image& img, std::size_t at, const std::string& text) {
    img[at] = static_cast<std::uint8_t>(text.size());
    for (std::size_t k = 0; k < text.size(); ++k)
        img[at + 1 + k] = static_cast<std::uint8_t>(text[k]);
}

// Sets `field` to `t` and writes it where it belongs in the expected image.
template <typename Field, typename Image>
void set_both(Field& field, Image& want, std::size_t at, const std::string& t) {
    // The field cuts text that is too long but put_text does not, so both sides agree only while
    // `t` fits the field's room.
    field.set(t);
    put_text(want, at, t);
}

TEST(Records, EveryPlayerFieldWritesExactlyAtItsOffset) {
    using P = PlayerRecord;
    // Each number field holds a value made from its own offset, so a field
    // written at another's place shows.
    const std::pair<std::int32_t P::*, std::size_t> numbers[] = {
        {&P::users, 104},     {&P::subscribers, 108}, {&P::nodes, 112},
        {&P::money, 116},     {&P::doors, 120},       {&P::ram, 124},
        {&P::cd_roms, 128},   {&P::hard_drive, 132},  {&P::modem_speed, 136},
        {&P::max_nodes, 141}, {&P::max_ram, 145},     {&P::mail_waiting, 151},
        {&P::work_left, 155}, {&P::ads_placed, 159},  {&P::nodes_waiting, 163},
    };
    PlayerRecord r;
    // Starts as zeros and is compared over its whole length, so a byte that no line below sets
    // must also be encoded as zero.
    PlayerImage want{};
    for (const auto& [field, at] : numbers) {
        // For users at 104 the value is 0x01000068, stored as 68 00 00 01. The low byte names the
        // offset and the high byte shows that all four bytes were written.
        r.*field = static_cast<std::int32_t>(0x01000000u + at);
        put_le(want, at, 0x01000000u + static_cast<std::uint32_t>(at));
    }
    auto text = [&want](auto& field, std::size_t at, const std::string& t) {
        set_both(field, want, at, t);
    };
    // Each string has its own letter and length, so two swapped fields differ in the length byte
    // as well as in the text.
    text(r.real_name, 0, "R");
    text(r.bbs_name, 36, "BB");
    text(r.cpu_name, 62, "CCC");
    text(r.bbs_software, 83, "SSSS");
    text(r.game_name, 173, "GGGGG");
    r.last_day_played = 0x0102;
    put_le(want, 149, 0x0102, 2);
    r.can_run_better = r.networked = r.expert_mode = true;
    want[140] = want[167] = want[168] = 1;
    // Read as one little-endian number, the bytes 1, 2, 3, 4 are 0x04030201, which lets put_le
    // write the expected side.
    r.reserved1 = {1, 2, 3, 4};
    put_le(want, 169, 0x04030201);
    r.reserved2 = {5, 6, 7, 8};
    put_le(want, 429, 0x08070605);
    PlayerImage img{};
    encode(r, img);
    for (std::size_t i = 0; i < img.size(); ++i) EXPECT_EQ(img[i], want[i]) << "byte " << i;
}

TEST(Records, EveryMailFieldWritesExactlyAtItsOffset) {
    MailRecord m;
    MailImage want{};
    auto text = [&want](auto& field, std::size_t at, const std::string& t) {
        set_both(field, want, at, t);
    };
    text(m.to, 0, "TO");
    text(m.from, 256, "FROM");
    text(m.topic, 512, "TOPIC");
    // Line k is k + 1 letters long, which tells the lines apart. The last one starts at 768 + 256
    // * 14 = 4352 and its 256 bytes end at 4608, where the read flag sits.
    for (std::size_t k = 0; k < 15; ++k) text(m.lines[k], 768 + 256 * k, std::string(k + 1, 'a'));
    m.read = 1;
    want[4608] = 1;
    MailImage img{};
    encode(m, img);
    for (std::size_t i = 0; i < img.size(); ++i) EXPECT_EQ(img[i], want[i]) << "byte " << i;
}

TEST(Records, SettingAShorterStringKeepsTheRoomBehindIt) {
    ShortString<10> s;
    s.set("ABCDEFGH");
    s.set("XY");
    EXPECT_EQ(s.str(), "XY");
    // `room` starts at the first character, without the length byte. The shorter text replaced A
    // and B only, so C is still there; round trips depend on such leftovers being kept.
    EXPECT_EQ(s.room[2], 'C');
    // Thirteen characters into a room of ten: the text is cut after the 9, not refused.
    s.set("0123456789ABC");
    EXPECT_EQ(s.str(), "0123456789");
}

TEST(Records, AKnownMessageImageDecodesToItsFields) {
    MessageImage img{};
    auto put_string = [&](std::size_t at, const std::string& text) { put_text(img, at, text); };
    auto put_i32 = [&](std::size_t at, std::uint32_t v) { put_le(img, at, v); };
    put_string(0, "Ellie");
    put_string(21, "Games?");
    put_string(52 + 256 * 14, "last line");
    put_string(3892 + 256 * 3, "screenful");
    img[4916] = '+';
    img[4917] = '-';
    img[4918] = '/';
    img[4919] = 'R';
    // The amounts form groups of four 32-bit numbers, one per response, so response n sits 4 * (n
    // - 1) bytes into its group and a group takes 16 bytes.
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
    // Byte 140 must come back as 2 although the field reads as plain true, so the record has to
    // remember the original byte.
    EXPECT_EQ(back, img);
    // Once the field changes, the new value must win over the remembered byte 2.
    r.can_run_better = false;
    encode(r, back);
    EXPECT_EQ(back[140], 0);
}

}  // namespace
