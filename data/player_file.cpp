#include "data/player_file.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "data/catalogue.h"
#include "data/file_journal.h"
#include "data/game_day.h"
#include "data/mail_file.h"
#include "platform/file.h"
#include "platform/program_exit.h"
#include "text/ascii.h"

PlayerRecord player;
// 0 means no slot yet, since slots count from 1.
int player_slot = 0;
// One entry more than the catalogue can hold, so that the index is the type's number from 1 and
// entry 0 stays blank.
std::array<CpuType, kCatalogueEntries + 1> cpu_types;
std::array<SoftwareType, kCatalogueEntries + 1> software_types;
int cpu_type_count = 0;
int software_type_count = 0;
// The upper bound for read_user_message(), which refuses every number while this is 0.
std::int32_t user_message_count = 0;

namespace {

constexpr std::int64_t kSlotBytes = PlayerRecord::kSize;

// The caller's record as this session last saved or loaded it, so a save
// with nothing new to keep can be left out (save_player_if_changed).
PlayerImage last_saved{};
bool last_saved_known = false;

void note_saved(const PlayerImage& image) {
    last_saved = image;
    last_saved_known = true;
}

void note_saved(const PlayerRecord& record) {
    PlayerImage image{};
    encode(record, image);
    note_saved(image);
}

// Slots 1 to kPlayerSlots of the open player file, in one read; a file too
// short to hold them all is an error, as a slot cut short is.
void read_slot_images(GuardedFile& file, std::vector<PlayerImage>& images) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kPlayerSlots * kSlotBytes));
    if (int err = file.file().read_at(kSlotBytes, bytes.data(), bytes.size()); err != 0)
        fatal_io_error("read", kPlayerFileName, err < 0 ? EIO : err);
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        const auto at = static_cast<std::size_t>((slot - 1) * kSlotBytes);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kSlotBytes,
                    images[static_cast<std::size_t>(slot)].begin());
    }
}

// Where `key` stands in slots 1 to kPlayerSlots: its last slot, and the
// first free one.
SlotSearch search_slots(const std::vector<PlayerImage>& slots, std::string_view key) {
    SlotSearch result;
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        PlayerRecord r;
        decode(slots[static_cast<std::size_t>(slot)], r);
        if (r.real_name.str() == key) result.found = slot;
        if (r.real_name.empty() && result.free_slot == 0) result.free_slot = slot;
    }
    return result;
}

// The slot a save of `key` writes: its last slot, else the first free one;
// 0 when the file is full.
int save_slot(const SlotSearch& where) {
    return where.found != 0 ? where.found : where.free_slot;
}

// scores.dat opened for one locked operation, with a change that a crash
// interrupted rolled back first; unlocked and closed when it goes.
class LockedPlayerFile {
  public:
    explicit LockedPlayerFile(bool exclusive) {
        // Readers ask for write access too, because rolling back an interrupted change writes to
        // the file.
        if (int err = file_.open(kPlayerFileName, File::Mode::read_write, exclusive); err != 0)
            fatal_io_error("open", kPlayerFileName, err);
    }
    // A copy would be a second owner of the same open file and lock.
    LockedPlayerFile(const LockedPlayerFile&) = delete;
    LockedPlayerFile& operator=(const LockedPlayerFile&) = delete;

    void read(int slot, PlayerRecord& out) {
        PlayerImage image{};
        if (int err = file_.file().read_at(slot * kSlotBytes, image.data(), image.size()); err != 0)
            fatal_io_error("read", kPlayerFileName, err < 0 ? EIO : err);
        decode(image, out);
    }
    /// Every slot, in one read of the file.
    std::vector<PlayerRecord> read_all() {
        images_.assign(kPlayerSlots + 1, PlayerImage{});
        read_slot_images(file_, images_);
        std::vector<PlayerRecord> all(kPlayerSlots + 1);
        for (int slot = 1; slot <= kPlayerSlots; ++slot) decode(images_[slot], all[slot]);
        return all;
    }
    /// Writes one record; a crash or a full disk leaves the slot whole,
    /// old or new. A record whose bytes the slot holds already (as last
    /// read under this lock) is not written again.
    void write(int slot, const PlayerRecord& record) {
        PlayerImage image{};
        encode(record, image);
        if (static_cast<std::size_t>(slot) < images_.size() && images_[slot] == image) return;
        FilePart part{slot * kSlotBytes, std::string(image.begin(), image.end())};
        if (int err = file_.write_parts({part}); err != 0)
            fatal_io_error("write", kPlayerFileName, err);
    }
    SlotSearch find(std::string_view key) {
        images_.assign(kPlayerSlots + 1, PlayerImage{});
        read_slot_images(file_, images_);
        return search_slots(images_, key);
    }

    // Whether a used slot of another real name than `key` has an alias of
    // the mail name `mail_name`.
    bool mail_name_used_by_other(std::string_view key, std::string_view mail_name) {
        const std::vector<PlayerRecord> all = read_all();
        for (int slot = 1; slot <= kPlayerSlots; ++slot) {
            const PlayerRecord& r = all[static_cast<std::size_t>(slot)];
            // Free slots must be skipped explicitly: freeing a record clears only the real name,
            // so its old alias is still in the file. The caller's own slot does not count as a
            // clash.
            if (r.real_name.empty() || r.real_name.str() == key) continue;
            // Compared in mail form, because letters are addressed that way: two aliases differing
            // only in colour or case would receive each other's mail.
            if (mail_name_of(r.game_name.str()) == mail_name) return true;
        }
        return false;
    }

  private:
    GuardedFile file_;
    std::vector<PlayerImage> images_;  // as last read under this lock
};

SaveResult save_locked(LockedPlayerFile& file) {
    const int slot = save_slot(file.find(player.real_name.str()));
    if (slot == 0) return SaveResult::file_full;
    file.write(slot, player);
    player_slot = slot;
    note_saved(player);
    return SaveResult::saved;
}

// What every save stamps on the record: the caller's key and today.
void stamp(PlayerRecord& record, std::string_view key) {
    record.real_name.set(key);
    record.last_day_played = today_day_of_week;
}

void stamp_player(std::string_view key) {
    stamp(player, key);
}

}  // namespace

std::string player_key_of(std::string_view real_name) {
    return cut(ascii_upper(real_name), 35);
}

std::optional<std::int64_t> open_or_pad_player_file(const std::string& path) {
    // The everyday case, looked at under the shared lock beside the other
    // nodes' reads: the file is there, whole, with no change to roll back.
    {
        File file;
        if (file.open(path, File::Mode::read) == 0 && file.lock_shared() == 0) {
            int err = 0;
            const std::int64_t size = file.size(&err);
            if (size >= kPlayerFileSize && size % kSlotBytes == 0 &&
                !file_exists(journal_path_for(path)))
                return std::nullopt;
        }
    }
    // Made when missing, under the file's lock, so two nodes that both find
    // it missing make it once: neither replaces a file the other has saved
    // a player into.
    File file;
    if (int err = file.open(path, File::Mode::create_rw); err != 0)
        fatal_io_error("open", path, err);
    if (int err = file.lock_exclusive(); err != 0) fatal_io_error("lock", path, err);
    int err = 0;
    std::int64_t size = file.size(&err);
    if (size < 0) fatal_io_error("size", path, err);
    if (size == 0) {
        // Just made (or its making was cut off): a journal beside it belongs
        // to a file that is gone and must not be rolled into this one.
        remove_file(journal_path_for(path));
    } else if (int e = roll_back_interrupted_change(file, path); e != 0) {
        fatal_io_error("roll back", path, e);
    }
    size = file.size(&err);
    if (size < 0) fatal_io_error("size", path, err);
    if (size % kSlotBytes != 0) {
        // A partial record means the file was damaged; writing to it could
        // only make things worse, so it is left exactly as it is.
        file.unlock();
        file.close();
        return size;
    }
    if (size < kPlayerFileSize) {
        // Missing whole records are free slots: padding with zeros loses
        // nothing, and a full disk cannot leave part of a record. Synced,
        // with the folder for a file just made, before any change's journal
        // can count on the size.
        if (int e = file.truncate(kPlayerFileSize); e != 0) fatal_io_error("extend", path, e);
        if (int e = file.sync(); e != 0) fatal_io_error("sync", path, e);
        if (size == 0) {
            if (int e = sync_folder_of(path); e != 0) fatal_io_error("sync the folder of", path, e);
        }
    }
    file.unlock();
    return std::nullopt;
}

void open_player_file() {
    if (const std::optional<std::int64_t> damaged = open_or_pad_player_file(kPlayerFileName))
        fatal_data_error(damaged_player_file_text(*damaged));
}

namespace {

// The player file at `path` opened and exclusively locked for one of the
// editor's operations, a change a crash interrupted rolled back first.
class EditedPlayerFile {
  public:
    explicit EditedPlayerFile(const std::string& path, File::Mode mode) : path_(path) {
        if (int err = file_.open(path, mode, true); err != 0) fatal_io_error("open", path, err);
    }
    void read(int slot, PlayerImage& image) {
        if (int err = file_.file().read_at(slot * kSlotBytes, image.data(), image.size()); err != 0)
            fatal_io_error("read", path_, err < 0 ? EIO : err);
    }
    void write(std::int64_t offset, const std::string& bytes, std::int64_t size = -1) {
        if (int err = file_.write_parts({{offset, bytes}}, size); err != 0)
            fatal_io_error("write", path_, err);
    }
    /// Unlocks and closes, reporting a failed close.
    void finish() {
        if (int err = file_.close(); err != 0) fatal_io_error("close", path_, err);
    }

  private:
    std::string path_;
    GuardedFile file_;
};

}  // namespace

PlayerImage read_player_slot(const std::string& path, int slot) {
    EditedPlayerFile file(path, File::Mode::read_write);
    PlayerImage image{};
    file.read(slot, image);
    file.finish();
    return image;
}

bool write_player_slot_if_unchanged(const std::string& path, int slot, const PlayerImage& expected,
                                    const PlayerImage& image, PlayerImage& now) {
    EditedPlayerFile file(path, File::Mode::read_write);
    file.read(slot, now);
    if (now != expected) {
        file.finish();
        return false;
    }
    // A write cut short (a full disk, a file-size limit) gets the slot's old
    // bytes back before the report; a crash leaves them for the next opener.
    file.write(slot * kSlotBytes, std::string(image.begin(), image.end()));
    file.finish();
    now = image;
    return true;
}

void reset_player_file(const std::string& path) {
    EditedPlayerFile file(path, File::Mode::create_rw);
    // The 101 free records, as one change through the journal (no write
    // beside it, which a journal of an earlier change that a power cut
    // brought back could otherwise undo): a crash or a power cut leaves the
    // old file or the reset one, and a full disk gets the old one back.
    file.write(0, std::string(static_cast<std::size_t>(kPlayerFileSize), '\0'), kPlayerFileSize);
    file.finish();
}

std::string damaged_player_file_text(std::int64_t size) {
    return std::string(kPlayerFileName) + " is " + std::to_string(size) +
           " bytes long, which is not a whole number of " + std::to_string(kSlotBytes) +
           "-byte player records: it is damaged and was left as it is.";
}

// The lock ends on return, so the slots found may be taken by another node before they are used.
SlotSearch find_player_slot(std::string_view key) {
    LockedPlayerFile file(false);
    return file.find(key);
}

namespace {

void loaded(int slot, std::string_view key) {
    note_saved(player);  // as it stands in the file, under its name there
    player.real_name.set(key);
    player_slot = slot;
}

}  // namespace

void load_player(int slot, std::string_view key) {
    {
        LockedPlayerFile file(false);
        file.read(slot, player);
    }
    loaded(slot, key);
}

SlotSearch find_and_load_caller(std::string_view key) {
    LockedPlayerFile file(false);
    const SlotSearch where = file.find(key);
    if (where.found != 0) {
        file.read(where.found, player);
        loaded(where.found, key);
    }
    return where;
}

void new_player_record(int slot, std::string_view key) {
    player = PlayerRecord{};
    player.real_name.set(key);
    player_slot = slot;
    last_saved_known = false;
}

SaveResult save_player(std::string_view key) {
    stamp_player(key);
    LockedPlayerFile file(true);
    return save_locked(file);
}

SaveResult save_player_and(std::string_view caller,
                           const std::function<void(std::vector<PlayerImage>&)>& rework,
                           const std::function<void(const std::vector<PlayerImage>&)>& written) {
    stamp_player(caller);
    const std::string key = player.real_name.str();
    PlayerImage image{};
    encode(player, image);
    SaveResult result = SaveResult::file_full;
    change_player_slots(
        [&](std::vector<PlayerImage>& slots) {
            // Where save_player puts the record.
            const int slot = save_slot(search_slots(slots, key));
            if (slot == 0) return;
            slots[slot] = image;
            rework(slots);
            // The record after the rework: the last slot of the caller's name.
            if (const int found = search_slots(slots, key).found; found != 0) player_slot = found;
            result = SaveResult::saved;
        },
        [&](const std::vector<PlayerImage>& slots) {
            if (result != SaveResult::saved) return;
            // The player as the ranked file holds it, as a reload finds it.
            decode(slots[player_slot], player);
            note_saved(slots[player_slot]);
            player.real_name.set(caller);
            if (written) written(slots);
        });
    return result;
}

bool save_player_if_changed(std::string_view key) {
    PlayerRecord stamped = player;
    stamp(stamped, key);
    PlayerImage image{};
    encode(stamped, image);
    if (last_saved_known && image == last_saved) return false;
    save_player(key);
    return true;
}

SaveResult save_player_with_unique_alias(std::string_view key) {
    stamp_player(key);
    LockedPlayerFile file(true);
    if (file.mail_name_used_by_other(player.real_name.str(), mail_name_of(player.game_name.str())))
        return SaveResult::name_taken;
    return save_locked(file);
}

bool mail_name_taken(std::string_view key, std::string_view mail_name) {
    LockedPlayerFile file(false);
    return file.mail_name_used_by_other(key, mail_name);
}

bool free_player_record(std::string_view key) {
    LockedPlayerFile file(true);
    SlotSearch where = file.find(key);
    if (where.found == 0) return false;
    player_slot = where.found;
    player.real_name.length = 0;
    file.write(where.found, player);
    return true;
}

bool free_player_record_and(std::string_view caller,
                            const std::function<void(std::vector<PlayerImage>&)>& rework,
                            const std::function<void(const std::vector<PlayerImage>&)>& written) {
    stamp_player(caller);
    const std::string key = player.real_name.str();
    bool freed = false;
    change_player_slots(
        [&](std::vector<PlayerImage>& slots) {
            // Where save_player would put the record.
            const int slot = save_slot(search_slots(slots, key));
            if (slot == 0) return;
            player.real_name.length = 0;
            PlayerImage image{};
            encode(player, image);
            slots[slot] = image;
            rework(slots);
            // The freed record's slot after the rework.
            for (int s = 1; s <= kPlayerSlots; ++s) {
                if (slots[s] == image) {
                    player_slot = s;
                    break;
                }
            }
            freed = true;
        },
        [&](const std::vector<PlayerImage>& slots) {
            if (freed && written) written(slots);
        });
    return freed;
}

std::vector<PlayerRecord> read_all_players() {
    LockedPlayerFile file(false);
    return file.read_all();
}

void change_player_slots(const std::function<void(std::vector<PlayerImage>&)>& change,
                         const std::function<void(const std::vector<PlayerImage>&)>& written) {
    GuardedFile file;
    if (int err = file.open(kPlayerFileName, File::Mode::read_write, true); err != 0)
        fatal_io_error("open", kPlayerFileName, err);
    std::vector<PlayerImage> images(kPlayerSlots + 1);
    read_slot_images(file, images);
    const std::vector<PlayerImage> before = images;
    change(images);
    std::vector<FilePart> parts;
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        if (images[slot] == before[slot]) continue;
        parts.push_back({slot * kSlotBytes, std::string(images[slot].begin(), images[slot].end())});
    }
    if (!parts.empty()) {
        if (int err = file.write_parts(parts); err != 0)
            fatal_io_error("write", kPlayerFileName, err);
    }
    if (written) written(images);
}

namespace {

// Returns only a catalogue that parsed without error; an unreadable or faulty one is fatal.
std::vector<CatalogueEntry> read_catalogue(const char* name) {
    std::string text;
    if (int err = read_whole_file(name, text); err != 0) fatal_io_error("read", name, err);
    CatalogueParse parse = parse_catalogue(text);
    if (!parse.ok()) fatal_data_error(describe_catalogue_error(parse, name));
    return parse.entries;
}

}  // namespace

void load_catalogues() {
    std::vector<CatalogueEntry> software = read_catalogue(kSoftwareFileName);
    // The whole table is cleared first, so a shorter catalogue leaves no entries of a longer one
    // behind.
    software_types = {};
    software_type_count = static_cast<int>(software.size());
    // Shifts from the parser's count from 0 to type numbers from 1: software[0] becomes type 1.
    for (int i = 0; i < software_type_count; ++i)
        software_types[i + 1] = {software[i].name, software[i].limit, software[i].price};

    std::vector<CatalogueEntry> cpus = read_catalogue(kCpuFileName);
    cpu_types = {};
    cpu_type_count = static_cast<int>(cpus.size());
    for (int i = 0; i < cpu_type_count; ++i)
        cpu_types[i + 1] = {cpus[i].name, cpus[i].limit, cpus[i].price};
}

std::int32_t count_user_messages() {
    File file;
    if (int err = file.open(kMessageFileName, File::Mode::read); err != 0)
        fatal_io_error("open", kMessageFileName, err);
    int err = 0;
    std::int64_t size = file.size(&err);
    if (size < 0) fatal_io_error("size", kMessageFileName, err);
    std::int64_t records = size / UserMessage::kSize;
    // Without a whole record there is not even record 0, and the subtraction below would give -1.
    if (records < 1) return 0;
    if (records - 1 > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    // Record 0 is not a message and a partial record was dropped by the division: five whole
    // records and a fragment give 4.
    return static_cast<std::int32_t>(records - 1);
}

bool read_user_message(std::int32_t n, UserMessage& out) {
    // Valid numbers run from 1 to user_message_count, so that count must be set beforehand. `out`
    // is left alone on refusal.
    if (n < 1 || n > user_message_count) return false;
    File file;
    if (int err = file.open(kMessageFileName, File::Mode::read); err != 0)
        fatal_io_error("open", kMessageFileName, err);
    MessageImage image{};
    // Widened before multiplying, so the offset of a high-numbered message does not overflow 32
    // bits.
    if (int err = file.read_at(static_cast<std::int64_t>(n) * UserMessage::kSize, image.data(),
                               image.size());
        err != 0)
        fatal_io_error("read", kMessageFileName, err < 0 ? EIO : err);
    decode(image, out);
    return true;
}

std::int32_t add_clamped(std::int32_t a, std::int64_t b) {
    // Summed in 64 bits, so the result can be compared with the limits before narrowing:
    // 2147483647 plus 1 stays 2147483647 instead of wrapping to a negative number.
    std::int64_t r = static_cast<std::int64_t>(a) + b;
    if (r > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (r < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

std::int32_t mul_clamped(std::int32_t a, std::int32_t b) {
    // A product of two 32-bit numbers fits in 64 bits: 100000 * 100000 is computed as 10000000000,
    // then clamped to 2147483647.
    return add_clamped(0, static_cast<std::int64_t>(a) * b);
}

namespace {

std::int32_t divide(std::int32_t field, std::int32_t amount) {
    // Division by zero has no value; the field keeps its value.
    if (amount == 0) return field;
    // Dividing the lowest 32-bit number by -1 gives 2147483648, one too many for the type, hence
    // the wide division and the clamp. Fractions are dropped towards zero: -7 / 2 is -3.
    return add_clamped(0, static_cast<std::int64_t>(field) / amount);
}

}  // namespace

// `response` counts from 1 in the order R, D, L, G. Other numbers, and effects without a case
// below, change nothing and return none.
ResponseEffect apply_response_effect(PlayerRecord& r, const UserMessage& m, int response) {
    if (response < 1 || response > 4) return ResponseEffect::none;
    auto i = static_cast<std::size_t>(response - 1);
    // Must stand in the same order as `amounts`, as the loops pair the two by index.
    std::int32_t* fields[5] = {&r.subscribers, &r.users, &r.hard_drive, &r.work_left, &r.money};
    const std::int32_t amounts[5] = {m.subscribers_amount[i], m.users_amount[i],
                                     m.hard_drive_amount[i], m.work_left_amount[i],
                                     m.money_amount[i]};
    switch (m.effect[i]) {
        case '+':
            for (int k = 0; k < 5; ++k) *fields[k] = add_clamped(*fields[k], amounts[k]);
            return ResponseEffect::changed;
        case '-':
            // Widened before the sign changes, because the lowest 32-bit number has no positive
            // counterpart in 32 bits.
            for (int k = 0; k < 5; ++k)
                *fields[k] = add_clamped(*fields[k], -static_cast<std::int64_t>(amounts[k]));
            return ResponseEffect::changed;
        case '/':
            // Amounts of 1 leave a field as it is: "/ 1 1 1 1 2" turns 500 money into 250 and
            // touches nothing else.
            for (int k = 0; k < 5; ++k) *fields[k] = divide(*fields[k], amounts[k]);
            return ResponseEffect::changed;
        case 'R':
            // The record is not changed here; carrying out the wipe-out is left to the caller, and
            // the five amounts are ignored.
            return ResponseEffect::wipe_out;
        default:
            return ResponseEffect::none;
    }
}
