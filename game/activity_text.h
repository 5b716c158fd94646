// Small helpers shared by the activities: joining text pieces, the store's
// number prompts and the fatal report for the shared files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

/// The pieces joined into one string (code page 437 literals and values).
std::string cat(std::initializer_list<std::string_view> parts);

/// Reads a count of at most `max_length` characters from the number set and
/// converts it as a signed decimal; an empty line or one that is not wholly
/// a number ("-", "5-3") gives 0.
std::int32_t read_count(int max_length);

/// `typed` (a name or a line a player typed, to be shown to players) without
/// the screen codes "|CL" and "|CR": colour codes stay, but what one player
/// types never clears or breaks up the screens of those who read it.
std::string without_screen_codes(std::string_view typed);

/// `text` (a player's name or line, shown amid the game's own texts) with
/// "|16" after it when it sets a background of its own, so that the texts
/// after it are not painted on that background; other texts unchanged.
std::string with_background_ended(std::string_view text);

/// `text` (typed by a player) followed by the colour code `code`. A lone
/// grave accent at the end of the text would take the code's bar and show
/// the code as text; the code goes before that accent instead, which then
/// shows as typed.
std::string followed_by_code(std::string_view text, std::string_view code);

/// Ends the program with the fatal I/O-error report when `error` is not 0.
void check_io(int error, std::string_view operation, std::string_view file);
