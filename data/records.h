// Byte-exact records of the game's typed files: scores.dat (PlayerRecord,
// 433 bytes), messages.dat (UserMessage, 5000 bytes), mail.dat (MailRecord,
// 4609 bytes).
//
// A record is held as plain fields and turned to and from its file image with
// decode()/encode(). A string field of capacity N keeps its length byte and all
// N bytes of room, and reserved areas are carried, so a record read and written
// back is identical byte for byte. Integers are little-endian two's complement.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// A short string of capacity N as stored in the files: a length byte and N
/// bytes of room. Only the first `length` bytes are meaningful; the rest of the
/// room keeps whatever was last there.
template <std::size_t N>
struct ShortString {
    static constexpr std::size_t capacity = N;
    std::uint8_t length = 0;
    std::array<std::uint8_t, N> room{};

    std::string str() const {
        std::size_t n = length < N ? length : N;
        return std::string(reinterpret_cast<const char*>(room.data()), n);
    }
    /// Stores `s` cut to N bytes; room past the new length is left as it was.
    void set(std::string_view s) {
        std::size_t n = s.size() < N ? s.size() : N;
        for (std::size_t i = 0; i < n; ++i) room[i] = static_cast<std::uint8_t>(s[i]);
        length = static_cast<std::uint8_t>(n);
    }
    bool empty() const { return length == 0; }
    bool operator==(const ShortString&) const = default;
};

struct PlayerRecord {
    static constexpr std::size_t kSize = 433;

    ShortString<35> real_name;                // 0
    ShortString<25> bbs_name;                 // 36
    ShortString<20> cpu_name;                 // 62
    ShortString<20> bbs_software;             // 83
    std::int32_t users = 0;                   // 104
    std::int32_t subscribers = 0;             // 108
    std::int32_t nodes = 0;                   // 112
    std::int32_t money = 0;                   // 116
    std::int32_t doors = 0;                   // 120
    std::int32_t ram = 0;                     // 124
    std::int32_t cd_roms = 0;                 // 128
    std::int32_t hard_drive = 0;              // 132
    std::int32_t modem_speed = 0;             // 136
    bool can_run_better = false;              // 140
    std::int32_t max_nodes = 0;               // 141
    std::int32_t max_ram = 0;                 // 145
    std::int16_t last_day_played = 0;         // 149
    std::int32_t mail_waiting = 0;            // 151
    std::int32_t work_left = 0;               // 155
    std::int32_t ads_placed = 0;              // 159
    std::int32_t nodes_waiting = 0;           // 163
    bool networked = false;                   // 167
    bool expert_mode = false;                 // 168
    std::array<std::uint8_t, 4> reserved1{};  // 169
    ShortString<255> game_name;               // 173
    std::array<std::uint8_t, 4> reserved2{};  // 429

    // The raw boolean bytes, so a non-zero value other than 1 survives a round
    // trip unchanged unless the game changes the flag.
    std::uint8_t can_run_better_byte = 0, networked_byte = 0, expert_mode_byte = 0;

    bool operator==(const PlayerRecord&) const = default;
};

struct UserMessage {
    static constexpr std::size_t kSize = 5000;

    ShortString<20> from;                              // 0
    ShortString<30> subject;                           // 21
    std::array<ShortString<255>, 15> text;             // 52
    std::array<ShortString<255>, 4> response;          // 3892
    std::array<char, 4> effect{};                      // 4916
    std::array<std::int32_t, 4> subscribers_amount{};  // 4920
    std::array<std::int32_t, 4> users_amount{};        // 4936
    std::array<std::int32_t, 4> hard_drive_amount{};   // 4952
    std::array<std::int32_t, 4> work_left_amount{};    // 4968
    std::array<std::int32_t, 4> money_amount{};        // 4984

    bool operator==(const UserMessage&) const = default;
};

struct MailRecord {
    static constexpr std::size_t kSize = 4609;

    ShortString<255> to;                     // 0
    ShortString<255> from;                   // 256
    ShortString<255> topic;                  // 512
    std::array<ShortString<255>, 15> lines;  // 768
    std::uint8_t read = 0;                   // 4608

    bool operator==(const MailRecord&) const = default;
};

using PlayerImage = std::array<std::uint8_t, PlayerRecord::kSize>;
using MessageImage = std::array<std::uint8_t, UserMessage::kSize>;
using MailImage = std::array<std::uint8_t, MailRecord::kSize>;

void decode(const PlayerImage& image, PlayerRecord& record);
void encode(const PlayerRecord& record, PlayerImage& image);
void decode(const MessageImage& image, UserMessage& record);
void encode(const UserMessage& record, MessageImage& image);
void decode(const MailImage& image, MailRecord& record);
void encode(const MailRecord& record, MailImage& image);

/// Field offsets, pinned by tests.
namespace player_offset {
constexpr std::size_t real_name = 0, bbs_name = 36, cpu_name = 62, bbs_software = 83;
constexpr std::size_t users = 104, subscribers = 108, nodes = 112, money = 116, doors = 120;
constexpr std::size_t ram = 124, cd_roms = 128, hard_drive = 132, modem_speed = 136;
constexpr std::size_t can_run_better = 140, max_nodes = 141, max_ram = 145;
constexpr std::size_t last_day_played = 149, mail_waiting = 151, work_left = 155;
constexpr std::size_t ads_placed = 159, nodes_waiting = 163, networked = 167;
constexpr std::size_t expert_mode = 168, reserved1 = 169, game_name = 173, reserved2 = 429;
}  // namespace player_offset

namespace message_offset {
constexpr std::size_t from = 0, subject = 21, text = 52, response = 3892, effect = 4916;
constexpr std::size_t subscribers_amount = 4920, users_amount = 4936;
constexpr std::size_t hard_drive_amount = 4952, work_left_amount = 4968, money_amount = 4984;
}  // namespace message_offset

namespace mail_offset {
constexpr std::size_t to = 0, from = 256, topic = 512, lines = 768, read = 4608;
}  // namespace mail_offset

static_assert(player_offset::reserved2 + 4 == PlayerRecord::kSize);
static_assert(message_offset::money_amount + 16 == UserMessage::kSize);
static_assert(mail_offset::read + 1 == MailRecord::kSize);
static_assert(message_offset::response == message_offset::text + 15 * 256);
static_assert(mail_offset::lines + 15 * 256 == mail_offset::read);
