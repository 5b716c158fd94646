// The files that travel between the boards of a league: a board's own
// standings (sent to the hub) and the league's standings (sent back by the
// hub to every member). Both are small signed text files:
//
//   ZEPLEAGUE 1
//   kind board                      (or: kind league)
//   league Harbour League
//   from 21:1/200
//   to 21:1/100
//   serial 20261225043000001        (grows with every file a sender makes)
//   day 20261225                    (the day the standings are of)
//   board 21:1/200<TAB>20261225<TAB>total subscribers<TAB>players<TAB>name
//   player 21:1/200<TAB>subscribers<TAB>users<TAB>money<TAB>alias<TAB>BBS name
//   end 1 3                         (the number of board and player lines)
//   hmac <64 hex digits>            (HMAC-SHA256 with the league key of every
//                                    byte before this line)
//
// A board's file has exactly its own board line; a league file has every
// board of the league (best first) and the league's best players. Reading is
// strict: everything from the network is refused unless it is exactly this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/address.h"
#include "platform/hmac.h"

/// The largest file either side reads or writes.
inline constexpr std::size_t kLeagueFileMax = 128 * 1024;
/// Most boards in a league file; most players in any file.
inline constexpr std::size_t kLeagueBoardsMax = 100;
inline constexpr std::size_t kBoardPlayersMax = 100;
inline constexpr std::size_t kLeaguePlayersMax = 500;
/// Longest alias and BBS name (the player file's field sizes).
inline constexpr std::size_t kLeagueAliasMax = 35;
inline constexpr std::size_t kLeagueBbsNameMax = 25;

struct LeagueBoard {
    FtnAddress address;
    std::int32_t day = 0;  // yyyymmdd of the board's own standings
    std::int64_t subscribers = 0;
    std::int32_t players = 0;
    std::string name;
};

struct LeaguePlayer {
    FtnAddress board;
    std::int32_t subscribers = 0;
    std::int32_t users = 0;
    std::int32_t money = 0;
    std::string alias;     // without colour codes
    std::string bbs_name;  // without colour codes
};

struct LeagueFile {
    enum class Kind { board, league };
    Kind kind = Kind::board;
    std::string league;
    FtnAddress from;
    FtnAddress to;
    std::uint64_t serial = 0;
    std::int32_t day = 0;
    std::vector<LeagueBoard> boards;
    std::vector<LeaguePlayer> players;
};

/// The text between the first line and the "hmac" line: what a file says,
/// whatever its signature.
std::string league_file_body(const LeagueFile& file);

/// The whole signed file. Fields are written as they are; make them with
/// league_text() first.
std::string write_league_file(const LeagueFile& file, std::string_view key);

struct LeagueReadResult {
    std::optional<LeagueFile> file;
    /// Why it was refused (a short phrase for the log); empty when read.
    std::string refusal;
};

/// Checks the signature with `key`, then parses strictly: the size limit, the
/// version, every line in its place, numbers in range, texts without control
/// characters or colour codes, the counts, a board file's one board and its
/// players all of that board, a league file's players all of its boards.
LeagueReadResult read_league_file(std::string_view bytes, std::string_view key);

/// Parses the unsigned part (everything before the "hmac" line) as
/// read_league_file does after the signature matched.
LeagueReadResult parse_league_body(std::string_view body);

/// `text` as the files carry it: colour codes dropped, control characters,
/// tabs and code characters replaced by spaces, cut to `max` characters,
/// spaces at either end trimmed.
std::string league_text(std::string_view text, std::size_t max);

/// A digest as 64 lower-case hexadecimal digits.
std::string hex_of(const Digest256& d);
