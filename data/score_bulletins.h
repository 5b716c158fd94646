// The score bulletins: the sysop list as files a BBS shows its callers and a
// board's web page reads, written after every ranking and by
// `zep-config bulletins`:
//   zepscore.ans   code page 437 with ANSI colours, 80 columns
//   zepscore.asc   plain text (code page 437, no colour), CR LF
//   zepscore.json  UTF-8 JSON: the time written and every board in rank order
// Each is replaced through a temporary file and a rename, so a BBS never
// shows half a file. They are written after the lock of scores.dat is given
// back (the temporary files are the slow part), so two rankings' writers may
// be at work at once. Each ranking takes a number under the lock of
// scores.dat (zepscore.seq: the last number taken, then the number of the
// bulletins in place), and the renames are made under the lock of
// zepscore.seq only when no bulletins of a later number are in place: a
// later ranking that finished first is never covered by an older one, and
// the three always show one ranking.
//
// The list's rows are kept as a checksum beside the number, so a ranking
// that leaves the list as it is writes nothing. zepscore.seq is not synced:
// after a power cut it may hold older numbers, but always ones that were
// there together (they are written at once, in one block), so the numbers
// still rise; its checksum is noted only after the renames are synced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/records.h"
#include "platform/clock.h"
#include "text/game_files.h"

inline constexpr const char* kBulletinAnsiName = game_file::bulletin_ansi;
inline constexpr const char* kBulletinAsciiName = game_file::bulletin_ascii;
inline constexpr const char* kBulletinJsonName = game_file::bulletin_json;
inline constexpr const char* kBulletinOrderName = game_file::bulletin_order;

/// One line of the sysop list.
struct BulletinRow {
    std::string alias;     // code page 437, with the player's colour codes
    std::string bbs_name;  // code page 437
    std::int32_t users = 0, subscribers = 0, nodes = 0;
};

/// The used slots of scores.dat (`slots[1..]`, index 0 unused) in slot order,
/// which after a ranking is the order of the standings.
std::vector<BulletinRow> bulletin_rows(const std::vector<PlayerRecord>& slots);

std::string bulletin_ansi(const std::vector<BulletinRow>& rows, const LocalTime& when);
std::string bulletin_ascii(const std::vector<BulletinRow>& rows, const LocalTime& when);
std::string bulletin_json(const std::vector<BulletinRow>& rows, const LocalTime& when);

/// The number of a ranking's bulletins, taken from zepscore.seq in `dir`
/// (empty: the working folder) by a writer that holds the exclusive lock of
/// scores.dat, so the numbers follow the order of the rankings. Returns 0 or
/// the error number.
int take_bulletin_number(const std::string& dir, std::uint64_t& number);

enum class BulletinWrite {
    when_changed,  // not when the bulletins in place show this list already
    always,        // even then (the sysop asked for them)
};

/// Writes the three files into `dir` (empty: the working folder) from
/// `slots`, the list as ranking `number` (take_bulletin_number) left it,
/// with no lock of scores.dat held: each through its temporary file, all
/// three renamed into place under the lock of zepscore.seq unless bulletins
/// of a later number are in place already (then nothing is written, and
/// that is no error). With `when_changed`, bulletins in place that show the
/// same list (every row as it would be written now) stay as they are, with
/// the time they were written: the time the list last changed. Returns 0 or
/// the first error number, with the name of the file it is about in
/// `*failed` when given.
int write_score_bulletins(const std::string& dir, const std::vector<PlayerRecord>& slots,
                          const LocalTime& when, std::uint64_t number,
                          BulletinWrite how = BulletinWrite::when_changed,
                          std::string* failed = nullptr);

/// Reads scores.dat in `dir` under its exclusive lock, takes a number, and
/// writes the bulletins from it (always) once the lock is given back.
/// Returns 0 or the error number (a missing scores.dat: ENOENT), with the
/// name of the file it is about in `*failed` when given.
int write_score_bulletins_from_file(const std::string& dir, const LocalTime& when,
                                    std::string* failed = nullptr);
