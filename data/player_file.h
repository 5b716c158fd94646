// The player file scores.dat, the two catalogues and the users' message base.
//
// The game works on one in-memory player record (`player`, slot
// `player_slot`); nothing reaches scores.dat until save_player(). Several
// nodes may play at once, so every read-modify-write of scores.dat runs under
// an exclusive advisory lock, and a save first re-finds the player's slot by
// name under that lock (a ranking on another node may have moved it).
//
// Any failure to open, read or write these files ends the program with the
// fatal I/O-error report (platform/program_exit.h); nothing is half-written.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"
#include "text/game_files.h"

inline constexpr const char* kPlayerFileName = game_file::players;
inline constexpr const char* kCpuFileName = game_file::cpu_types;
inline constexpr const char* kSoftwareFileName = game_file::software;
inline constexpr const char* kMessageFileName = game_file::messages;

/// Player slots are records 1..100; record 0 is never used.
inline constexpr int kPlayerSlots = 100;
inline constexpr std::int64_t kPlayerFileSize = (kPlayerSlots + 1) * PlayerRecord::kSize;
/// Catalogue tables hold entries 1..50.
inline constexpr int kCatalogueEntries = 50;

struct CpuType {
    std::string name;  // at most 20 characters
    std::int32_t max_ram = 0;
    std::int32_t price = 0;
};

struct SoftwareType {
    std::string name;  // at most 20 characters
    std::int32_t max_nodes = 0;
    std::int32_t price = 0;
};

/// The current player and its slot (1..100; 0 before one is found).
extern PlayerRecord player;
extern int player_slot;

/// The catalogues, entries 1..count (index 0 unused), loaded at start-up.
extern std::array<CpuType, kCatalogueEntries + 1> cpu_types;
extern std::array<SoftwareType, kCatalogueEntries + 1> software_types;
extern int cpu_type_count;
extern int software_type_count;

/// Messages in messages.dat (records 1..count), counted at start-up.
extern std::int32_t user_message_count;

/// The key of a player's record: the real name `real_name`, a-z upper-cased
/// and cut to 35 characters (game/state.h caller_key is the caller's).
std::string player_key_of(std::string_view real_name);

/// Makes sure scores.dat exists: when missing it is created as 101 zero
/// records (43,733 bytes). A file that is a whole number of records but
/// shorter is padded with zero records; a file whose size is not a whole
/// number of records is refused with the fatal report (it is never written).
/// The size is looked at under the shared lock; only a file to pad takes the
/// exclusive one.
void open_player_file();

/// What the refusal of a player file of `size` bytes (no whole number of
/// records) says.
std::string damaged_player_file_text(std::int64_t size);

/// open_player_file()'s rule for the player file at `path`, for the editor:
/// nullopt once it is whole (made or padded as need be); for a file whose
/// size is no whole number of records, that size (the file left as it is).
std::optional<std::int64_t> open_or_pad_player_file(const std::string& path);

// The editor's reach into the player file at `path`: one slot at a time,
// each call under the exclusive lock the game takes, so an edit and a
// running game never interleave inside one operation.

/// The bytes of `slot` (1..100).
PlayerImage read_player_slot(const std::string& path, int slot);

/// Writes `image` into `slot` when the slot still holds `expected`. Returns
/// true when written; false (with the slot's present bytes in `now`) when it
/// changed meanwhile.
bool write_player_slot_if_unchanged(const std::string& path, int slot, const PlayerImage& expected,
                                    const PlayerImage& image, PlayerImage& now);

/// Rewrites the whole file as 101 zero records (the game reset), as one
/// change that a crash or a power cut cannot tear.
void reset_player_file(const std::string& path);

struct SlotSearch {
    int found = 0;      // the last slot whose real_name equals the key; 0 none
    int free_slot = 0;  // the first slot with an empty real_name; 0 none
};
/// Reads slots 1..100 and finds `key` (exact bytes and length).
SlotSearch find_player_slot(std::string_view key);

// The functions below that take `key` (or `caller`) take the key of the
// caller's record: player_key_of their real name.

/// Reads `slot` into `player`, sets its real_name to `key` and remembers the
/// slot.
void load_player(int slot, std::string_view key);

/// find_player_slot(key) and, when the caller is found, load_player of that
/// slot, under one hold of the shared lock.
SlotSearch find_and_load_caller(std::string_view key);

/// Fills `player` with zero bytes, sets real_name to `key` and remembers the
/// slot.
void new_player_record(int slot, std::string_view key);

enum class SaveResult { saved, file_full, name_taken };
/// Stamps `player` with `key` and today_day_of_week and writes it
/// under the lock: into the slot that holds the caller's name now, else (a
/// new player whose slot another node took meanwhile) into the first free
/// slot. player_slot follows. file_full when the record has no slot left
/// (nothing is written then). A record whose bytes are already those in its
/// slot is not written again.
SaveResult save_player(std::string_view key);

/// save_player() and a rework of every slot (the ranking) as one change that
/// a crash cannot tear: under the exclusive lock, stamps `player`, puts it
/// into the slot save_player() would, lets `rework` rework the slots, and
/// writes back the slots whose bytes changed; player_slot and `player` then
/// follow the record to where the rework put it. `written`, when set, sees
/// the slots as they now stand, still under the lock. file_full, with nothing
/// written, when the record has no slot left.
SaveResult save_player_and(
    std::string_view caller, const std::function<void(std::vector<PlayerImage>&)>& rework,
    const std::function<void(const std::vector<PlayerImage>&)>& written = {});

/// save_player(), only if `player` (stamped as a save stamps it) differs
/// from the record this session last saved or loaded; otherwise nothing is
/// read or written. Returns whether it saved.
bool save_player_if_changed(std::string_view key);

/// As save_player(), for a player who has just chosen an alias: under the
/// same lock it first looks for another player (a used slot of another real
/// name) whose mail name (data/mail_file.h mail_name_of) is the same as that
/// of `player`'s alias, and then writes nothing and returns name_taken. So
/// two nodes never both hand out one mail name.
SaveResult save_player_with_unique_alias(std::string_view key);

/// Whether another player than the caller of `key` (a used slot of another
/// real name) has an alias whose mail name equals `mail_name`.
bool mail_name_taken(std::string_view key, std::string_view mail_name);

/// Frees the caller's slot (burnout): under the lock, re-finds the caller by
/// name, sets the length of real_name to 0 in `player` and writes the record
/// there; its other bytes stay. Returns false when the caller had no record.
bool free_player_record(std::string_view key);

/// The burnout's change as one step that a crash cannot tear: stamps
/// `player` as save_player() does, frees it (real_name length 0, the other
/// bytes kept) in the slot that holds the caller's name (else the first free
/// slot), lets `rework` (the ranking) rework every slot, and writes it all
/// back at once. player_slot follows the freed record. Returns false, with
/// nothing written, when the caller had no record and no slot was free.
/// `written`, when set, sees the slots as they now stand, still under the lock.
bool free_player_record_and(
    std::string_view caller, const std::function<void(std::vector<PlayerImage>&)>& rework,
    const std::function<void(const std::vector<PlayerImage>&)>& written = {});

/// Reads slots 1..100 (index 0 unused, left empty) under a shared lock.
std::vector<PlayerRecord> read_all_players();

/// A change of several slots as one step: under the exclusive lock, reads
/// the images of slots 1..100 (index 0 unused), lets `change` rework them,
/// and writes back the slots whose bytes changed, all or none of them even
/// when the program is killed or the power fails meanwhile (data/file_journal.h).
/// `written`, when set, then sees the slots as they now stand, still under the
/// lock (the score bulletins of a ranking).
void change_player_slots(const std::function<void(std::vector<PlayerImage>&)>& change,
                         const std::function<void(const std::vector<PlayerImage>&)>& written = {});

/// Reads software.dat into software_types, then cputypes.dat into cpu_types
/// (data/catalogue.h format). A catalogue the parser refuses (a count that is
/// not a number, negative or above 50, a number field that is not a number, a
/// file that ends before its count of entries) ends the program with the fatal
/// report naming the file and the line.
void load_catalogues();

/// Counts the messages of messages.dat: whole 5000-byte records after record
/// 0 (a trailing partial record is ignored). A missing file is fatal.
std::int32_t count_user_messages();

/// Reads message `n` (1..user_message_count) into `out`. Returns false, with
/// no file access, when `n` is outside that range; I/O failures are fatal.
bool read_user_message(std::int32_t n, UserMessage& out);

enum class ResponseEffect { none, changed, wipe_out };
/// Applies response `response` (1..4) of `message` to `record`: '+' adds,
/// '-' subtracts and '/' divides the five amounts (subscribers, users,
/// hard_drive, work_left, money). Results saturate at the int32 limits, and
/// an amount of 0 leaves its field unchanged under '/'. 'R' changes nothing
/// here and returns wipe_out: the caller then wipes the BBS out
/// (game/new_day.h apply_user_response does both).
ResponseEffect apply_response_effect(PlayerRecord& record, const UserMessage& message,
                                     int response);

/// 32-bit game arithmetic that saturates instead of overflowing.
std::int32_t add_clamped(std::int32_t a, std::int64_t b);
std::int32_t mul_clamped(std::int32_t a, std::int32_t b);
