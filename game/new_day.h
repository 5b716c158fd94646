// Entering the game: finding or creating the caller's BBS, the daily start,
// the upkeep after each sysop chore and the wipe-out of a BBS.
#pragma once

#include "data/player_file.h"
#include "data/records.h"

/// Finds the caller's record (or sets up a new BBS in the first free slot),
/// loads it, and runs the daily start when it was last saved on another day of
/// the week. A full player file or a caller who declines a new BBS ends the
/// program (exit code 0) with nothing written.
void enter_game();

/// The new caller's dialogue: NEWPLAYER (BBS name) and NEWALIAS (alias)
/// forms, the starting values, the save of the new BBS, the welcome letter
/// and the news line.
void set_up_new_bbs();

/// Reads the alias on the NEWALIAS form (already shown) into `player` and
/// saves the player with it (save_player_with_unique_alias): an alias that
/// shows nothing is asked again, one whose mail name another player has is
/// refused with a line below the form and asked again. Returns saved or
/// file_full (nothing written).
SaveResult read_alias_on_form();

/// The overnight growth, income, phone company and fresh allowances.
void start_new_day();

/// The phone company failed to install the ordered lines: the player gets a
/// letter, the news reports it, and the player is told (a key to go on).
void phone_company_failed();

/// Resets the BBS to the starting equipment (doors, CD-ROMs, networking, work,
/// mail, names and expert mode stay), bars ads for the day and puts the
/// wipe-out in the news.
void wipe_out_bbs();

/// After each sysop chore: one work unit less, the counter clamps, and either
/// lost subscribers (too few nodes for users + subscribers) or a small gain.
void chore_upkeep();

/// Applies response `response` (1..4) of a user's message to `player`
/// (data/player_file.h apply_response_effect) and wipes the BBS out when the
/// effect is 'R'.
void apply_user_response(const UserMessage& message, int response);

/// Sets the starting equipment of a new or wiped-out BBS in `record`.
void set_starting_equipment(PlayerRecord& record);
