// mail.dat: the letters between players and from the game, 4609-byte
// MailRecord records numbered from 0, no header.
//
// Several nodes share the file, so every operation that changes it runs
// under an exclusive advisory lock on mail.dat itself: storing a letter picks
// its record and writes it under one lock (two senders never take the same
// record), and claiming a letter re-reads its read byte under the lock before
// marking it read (a letter is handed out once). The lock is never held
// while the caller reads or types.
//
// A damaged file is tolerated: a trailing partial record is not a letter and
// is never overwritten. Operations return 0 or the system's error number;
// the game decides what is fatal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/records.h"
#include "text/game_files.h"

inline constexpr const char* kMailFileName = game_file::mail;

/// Values of MailRecord::read. A record is free for a new letter only when
/// it is `mail_read`. `mail_damaged` marks the room that once held a cut-off
/// record at the end of the file, kept so its bytes survive; it is neither
/// delivered nor reused.
inline constexpr std::uint8_t mail_waiting_letter = 0;
inline constexpr std::uint8_t mail_read = 1;
inline constexpr std::uint8_t mail_damaged = 2;

/// Creates the file empty when it is missing. Returns 0 or the error number.
int mail_create_if_missing(const std::string& path);

/// The number of whole records (a trailing partial record is not counted).
/// A missing file counts 0 records. Returns 0 or the error number.
int mail_count_records(const std::string& path, std::int64_t& count);

/// Reads record `n` into `out`. Returns 0, the error number, or -1 when the
/// record is not wholly in the file.
int mail_read_record(const std::string& path, std::int64_t n, MailRecord& out);

/// Stores `letter` (its read byte as given) in the lowest-numbered record
/// whose read byte is `mail_read`, else appends it after the last record,
/// creating the file when missing. A trailing partial record is first padded
/// to a whole record marked `mail_damaged`. `slot` receives the record
/// number. Returns 0 or the error number.
int mail_store_letter(const std::string& path, const MailRecord& letter,
                      std::int64_t* slot = nullptr);

/// A letter handed to its addressee by mail_claim_next().
struct MailClaim {
    bool found = false;
    std::int64_t index = 0;
    MailRecord letter;
};

/// Finds the first record at or after `from` that is waiting (read byte 0)
/// and whose `to`, upper-cased, equals `mail_name`; marks it read in the file
/// (only its read byte is written) and returns it. found is false when no
/// such record remains. A missing file has no letters. Returns 0 or the error
/// number.
int mail_claim_next(const std::string& path, std::string_view mail_name, std::int64_t from,
                    MailClaim& out);

/// As mail_claim_next, without marking the letter read: the letter to show
/// next. Returns 0 or the error number.
int mail_find_next(const std::string& path, std::string_view mail_name, std::int64_t from,
                   MailClaim& out);

/// mail_find_next() from the first record, for a look that comes again and again (before every
/// menu): when the file is exactly as it stood at this program's last such look for the same name,
/// which found no letter and came when the file had been still for two seconds
/// (FileStamp::settled), the file is not opened and no letter is found. Any write since gives the
/// file another stamp.
/// `missing` tells that there is no file (and so no letter).
int mail_find_first_waiting(const std::string& path, std::string_view mail_name, MailClaim& out,
                            bool& missing);

/// Marks record `index` read once it has been shown to its addressee:
/// under the lock, only when it is still waiting and still addressed to
/// `mail_name` (only its read byte is written). `marked` tells whether it
/// was. Returns 0 or the error number.
int mail_mark_read(const std::string& path, std::int64_t index, std::string_view mail_name,
                   bool& marked);

/// The name letters to a player are addressed by: the alias without colour
/// codes, a-z upper-cased.
std::string mail_name_of(std::string_view game_name);
