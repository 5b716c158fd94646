// The score bulletins: the sysop list as files a BBS shows its callers and a
// board's web page reads, written after every ranking and by
// `zep-config bulletins`:
//   zepscore.ans   code page 437 with ANSI colours, 80 columns
//   zepscore.asc   plain text (code page 437, no colour), CR LF
//   zepscore.json  UTF-8 JSON: the time written and every board in rank order
// Each is replaced through a temporary file and a rename, so a BBS never
// shows half a file; the writers hold the lock of scores.dat meanwhile, so
// the three always show one ranking.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/records.h"
#include "platform/clock.h"

inline constexpr const char* kBulletinAnsiName = "zepscore.ans";
inline constexpr const char* kBulletinAsciiName = "zepscore.asc";
inline constexpr const char* kBulletinJsonName = "zepscore.json";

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

/// Writes the three files into `dir` (empty: the working folder). The caller
/// holds the lock of scores.dat. Returns 0 or the first error number, with
/// the name of the file it is about in `*failed` when given.
int write_score_bulletins(const std::string& dir, const std::vector<PlayerRecord>& slots,
                          const LocalTime& when, std::string* failed = nullptr);

/// Reads scores.dat in `dir` under its exclusive lock and writes the
/// bulletins from it before the lock is given back. Returns 0 or the error
/// number (a missing scores.dat: ENOENT), with the name of the file it is
/// about in `*failed` when given.
int write_score_bulletins_from_file(const std::string& dir, const LocalTime& when,
                                    std::string* failed = nullptr);
