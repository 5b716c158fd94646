/*
 * Copies records between their fields and fixed-size byte images, field by field at the offsets of
 * records.h. Each decode/encode pair wraps the image in a Reader or a Writer, which build integers
 * by shifts, so the host's byte order and struct padding play no part. Values pass through
 * unchecked, and no file is touched: the caller moves the image to and from disk. A field handled
 * in one half of a pair must be handled in the other, or it is lost on a round trip.
 */
#include "data/records.h"

#include <cstring>

namespace {

// Holds a reference, so the image must outlive the writer. Offsets are taken as given: the caller
// keeps each field within Size.
template <std::size_t Size>
class Writer {
  public:
    explicit Writer(std::array<std::uint8_t, Size>& image) : image_(image) {}
    void i32(std::size_t at, std::int32_t v) {
        auto u = static_cast<std::uint32_t>(v);
        // Low byte first: 433 (0x1B1) goes out as B1 01 00 00. The unsigned copy makes the shifts
        // work on the two's complement bits, so -1 becomes four FF bytes.
        for (int i = 0; i < 4; ++i) image_[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
    }
    void i16(std::size_t at, std::int16_t v) {
        auto u = static_cast<std::uint16_t>(v);
        image_[at] = static_cast<std::uint8_t>(u);
        image_[at + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    template <std::size_t N>
    void str(std::size_t at, const ShortString<N>& s) {
        // Copies the whole room, stale bytes past `length` included, so a string takes N + 1
        // bytes: real_name at 0 with N = 35 ends where bbs_name starts, at 36.
        image_[at] = s.length;
        std::memcpy(&image_[at + 1], s.room.data(), N);
    }
    template <std::size_t N>
    void bytes(std::size_t at, const std::array<std::uint8_t, N>& b) {
        std::memcpy(&image_[at], b.data(), N);
    }

  private:
    std::array<std::uint8_t, Size>& image_;
};

template <std::size_t Size>
class Reader {
  public:
    explicit Reader(const std::array<std::uint8_t, Size>& image) : image_(image) {}
    std::int32_t i32(std::size_t at) const {
        std::uint32_t u = 0;
        // Each byte is widened to unsigned first, so a byte of 0x80 or more shifted by 24 does not
        // run into the sign bit of an int.
        for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(image_[at + i]) << (8 * i);
        return static_cast<std::int32_t>(u);
    }
    std::int16_t i16(std::size_t at) const {
        auto u = static_cast<std::uint16_t>(image_[at] | (image_[at + 1] << 8));
        return static_cast<std::int16_t>(u);
    }
    template <std::size_t N>
    void str(std::size_t at, ShortString<N>& s) const {
        // The length byte is kept as stored, even above N; ShortString::str() caps it when the
        // text is used, and encode() writes the same byte back.
        s.length = image_[at];
        std::memcpy(s.room.data(), &image_[at + 1], N);
    }
    template <std::size_t N>
    void bytes(std::size_t at, std::array<std::uint8_t, N>& b) const {
        std::memcpy(b.data(), &image_[at], N);
    }
    std::uint8_t byte(std::size_t at) const { return image_[at]; }

  private:
    const std::array<std::uint8_t, Size>& image_;
};

// A boolean keeps its stored byte while the flag is unchanged, so any non-zero
// byte other than 1 survives a round trip.
std::uint8_t bool_byte(bool value, std::uint8_t stored) {
    // With a stored 0xFF, true keeps 0xFF and false gives 0; with a stored 0, true gives 1.
    if ((stored != 0) == value) return stored;
    return value ? 1 : 0;
}

}  // namespace

void decode(const PlayerImage& image, PlayerRecord& r) {
    namespace o = player_offset;
    Reader<PlayerRecord::kSize> in(image);
    in.str(o::real_name, r.real_name);
    in.str(o::bbs_name, r.bbs_name);
    in.str(o::cpu_name, r.cpu_name);
    in.str(o::bbs_software, r.bbs_software);
    r.users = in.i32(o::users);
    r.subscribers = in.i32(o::subscribers);
    r.nodes = in.i32(o::nodes);
    r.money = in.i32(o::money);
    r.doors = in.i32(o::doors);
    r.ram = in.i32(o::ram);
    r.cd_roms = in.i32(o::cd_roms);
    r.hard_drive = in.i32(o::hard_drive);
    r.modem_speed = in.i32(o::modem_speed);
    // The raw byte stays beside the flag so that encode() can tell whether the flag has changed
    // since.
    r.can_run_better_byte = in.byte(o::can_run_better);
    r.can_run_better = r.can_run_better_byte != 0;
    r.max_nodes = in.i32(o::max_nodes);
    r.max_ram = in.i32(o::max_ram);
    r.last_day_played = in.i16(o::last_day_played);
    r.mail_waiting = in.i32(o::mail_waiting);
    r.work_left = in.i32(o::work_left);
    r.ads_placed = in.i32(o::ads_placed);
    r.nodes_waiting = in.i32(o::nodes_waiting);
    r.networked_byte = in.byte(o::networked);
    r.networked = r.networked_byte != 0;
    r.expert_mode_byte = in.byte(o::expert_mode);
    r.expert_mode = r.expert_mode_byte != 0;
    in.bytes(o::reserved1, r.reserved1);
    in.str(o::game_name, r.game_name);
    in.bytes(o::reserved2, r.reserved2);
}

// The fields cover all 433 bytes without a gap, so `image` needs no clearing beforehand and keeps
// nothing of its old contents.
void encode(const PlayerRecord& r, PlayerImage& image) {
    namespace o = player_offset;
    Writer<PlayerRecord::kSize> out(image);
    out.str(o::real_name, r.real_name);
    out.str(o::bbs_name, r.bbs_name);
    out.str(o::cpu_name, r.cpu_name);
    out.str(o::bbs_software, r.bbs_software);
    out.i32(o::users, r.users);
    out.i32(o::subscribers, r.subscribers);
    out.i32(o::nodes, r.nodes);
    out.i32(o::money, r.money);
    out.i32(o::doors, r.doors);
    out.i32(o::ram, r.ram);
    out.i32(o::cd_roms, r.cd_roms);
    out.i32(o::hard_drive, r.hard_drive);
    out.i32(o::modem_speed, r.modem_speed);
    // The raw byte in `r` is not refreshed here: it goes on holding what was last decoded.
    image[o::can_run_better] = bool_byte(r.can_run_better, r.can_run_better_byte);
    out.i32(o::max_nodes, r.max_nodes);
    out.i32(o::max_ram, r.max_ram);
    out.i16(o::last_day_played, r.last_day_played);
    out.i32(o::mail_waiting, r.mail_waiting);
    out.i32(o::work_left, r.work_left);
    out.i32(o::ads_placed, r.ads_placed);
    out.i32(o::nodes_waiting, r.nodes_waiting);
    image[o::networked] = bool_byte(r.networked, r.networked_byte);
    image[o::expert_mode] = bool_byte(r.expert_mode, r.expert_mode_byte);
    out.bytes(o::reserved1, r.reserved1);
    out.str(o::game_name, r.game_name);
    out.bytes(o::reserved2, r.reserved2);
}

void decode(const MessageImage& image, UserMessage& r) {
    namespace o = message_offset;
    Reader<UserMessage::kSize> in(image);
    in.str(o::from, r.from);
    in.str(o::subject, r.subject);
    // Each line takes 256 bytes, a length byte and 255 of room: text[14] starts at 52 + 14 * 256 =
    // 3636 and ends at 3892, where the responses begin.
    for (std::size_t i = 0; i < 15; ++i) in.str(o::text + 256 * i, r.text[i]);
    // The parts of one response lie in parallel arrays, not together: for i = 2 the text is at
    // 4404, the effect at 4918 and the subscribers amount at 4928.
    for (std::size_t i = 0; i < 4; ++i) {
        in.str(o::response + 256 * i, r.response[i]);
        r.effect[i] = static_cast<char>(in.byte(o::effect + i));
        r.subscribers_amount[i] = in.i32(o::subscribers_amount + 4 * i);
        r.users_amount[i] = in.i32(o::users_amount + 4 * i);
        r.hard_drive_amount[i] = in.i32(o::hard_drive_amount + 4 * i);
        r.work_left_amount[i] = in.i32(o::work_left_amount + 4 * i);
        r.money_amount[i] = in.i32(o::money_amount + 4 * i);
    }
}

void encode(const UserMessage& r, MessageImage& image) {
    namespace o = message_offset;
    Writer<UserMessage::kSize> out(image);
    out.str(o::from, r.from);
    out.str(o::subject, r.subject);
    for (std::size_t i = 0; i < 15; ++i) out.str(o::text + 256 * i, r.text[i]);
    for (std::size_t i = 0; i < 4; ++i) {
        out.str(o::response + 256 * i, r.response[i]);
        image[o::effect + i] = static_cast<std::uint8_t>(r.effect[i]);
        out.i32(o::subscribers_amount + 4 * i, r.subscribers_amount[i]);
        out.i32(o::users_amount + 4 * i, r.users_amount[i]);
        out.i32(o::hard_drive_amount + 4 * i, r.hard_drive_amount[i]);
        out.i32(o::work_left_amount + 4 * i, r.work_left_amount[i]);
        out.i32(o::money_amount + 4 * i, r.money_amount[i]);
    }
}

void decode(const MailImage& image, MailRecord& r) {
    namespace o = mail_offset;
    Reader<MailRecord::kSize> in(image);
    in.str(o::to, r.to);
    in.str(o::from, r.from);
    in.str(o::topic, r.topic);
    for (std::size_t i = 0; i < 15; ++i) in.str(o::lines + 256 * i, r.lines[i]);
    // Kept as a raw byte rather than a bool, so other non-zero values survive without the help of
    // bool_byte().
    r.read = in.byte(o::read);
}

void encode(const MailRecord& r, MailImage& image) {
    namespace o = mail_offset;
    Writer<MailRecord::kSize> out(image);
    out.str(o::to, r.to);
    out.str(o::from, r.from);
    out.str(o::topic, r.topic);
    for (std::size_t i = 0; i < 15; ++i) out.str(o::lines + 256 * i, r.lines[i]);
    image[o::read] = r.read;
}
