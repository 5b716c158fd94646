// Who a player of a game server is: the pair (board tag, user name).
//
// The game server writes the pair into the DOOR32.SYS real name, which the
// door keeps to 30 characters and keys the player's record by (upper-cased):
//
//   "Name@TAG"                 when it fits and the name holds no '~';
//   "Name cut~HHHHHHHH@TAG"    otherwise: the name cut to fit, '~', and eight
//                              characters of a 40-bit hash of the whole
//                              upper-cased name.
//
// A tag is 1 to 8 letters and digits, so the board is what follows the last
// '@'. Names that fit differ in their text, a short form never holds '~' and
// a cut one always does, and two cut names of one board would need the same
// first characters and the same 40-bit hash: no two players of different
// boards, or of different names on one board, share a key. Names differing
// only in case are one player, as on every board.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The BBS name the game server writes on DOOR32.SYS line 4; a door started
/// with it serves a game of many boards.
inline constexpr std::string_view kGameServerBbsName = "ZEP-SERVER";
/// Longest real name the door keeps (door/drop_files.h kDropNameLength).
inline constexpr std::size_t kServedNameMax = 30;
/// Longest board tag.
inline constexpr std::size_t kBoardTagMax = 8;

/// Whether `tag` is 1 to kBoardTagMax ASCII letters and digits.
bool valid_board_tag(std::string_view tag);

/// The real name for user `name` of board `tag` (a valid tag; the name
/// printable ASCII, non-empty), at most kServedNameMax characters.
std::string served_real_name(std::string_view name, std::string_view tag);

/// The board tag of a served real name or player key: what follows the
/// last '@', when that is a valid tag; empty otherwise.
std::string_view board_of_served_name(std::string_view real_name);
