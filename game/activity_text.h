// Small helpers shared by the activities: the store's number prompts and
// the players' own texts shown amid the game's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/program_exit.h"
#include "text/pipe_text.h"

/// Reads a count of at most `max_length` characters from the number set and
/// converts it as a signed decimal; an empty line or one that is not wholly
/// a number ("-", "5-3") gives 0.
std::int32_t read_count(int max_length);

/// `typed` (a name or a line a player typed, to be shown to players) without
/// the screen codes "|CL" and "|CR": colour codes stay, but what one player
/// types never clears or breaks up the screens of those who read it.
std::string without_screen_codes(std::string_view typed);

/// Whether a name a player typed shows nothing: no character but spaces
/// once its colour codes are left out (as shown, and as mail is addressed).
bool shows_nothing(std::string_view name);

/// `text` (a player's name or line, shown amid the game's own texts) with
/// "|16" after it when it sets a background of its own, so that the texts
/// after it are not painted on that background; other texts unchanged.
std::string with_background_ended(std::string_view text);

/// `text` (typed by a player) followed by the colour code `code`. A lone
/// grave accent at the end of the text would take the code's bar and show
/// the code as text; the code goes before that accent instead, which then
/// shows as typed.
std::string followed_by_code(std::string_view text, std::string_view code);
