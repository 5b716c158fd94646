// The ranking of scores.dat by subscribers and the sysop list.
#pragma once

#include <vector>

#include "data/records.h"

/// Saves the player and ranks the player file as one change under one lock
/// (data/player_file.h save_player_and), the player found again in its new
/// slot; then writes the score bulletins of that ranking.
void save_and_rank();

/// Ranks scores.dat: reads every slot under the exclusive lock, sorts them
/// (rank_slots) and writes the moved slots back as one step that a crash
/// cannot tear; the score bulletins of the ranking are written after the
/// lock is given back (data/score_bulletins.h keeps them in order). Shows the "Sorting" line and
/// its spinner; a key waiting when it starts stops the sort after its first step (the key stays for
/// the next prompt) and leaves the file partly sorted for the next ranking.
void rank_players();

/// The burnout's end of a player: frees the caller's record and ranks the
/// file, in one step that a crash cannot tear (data/player_file.h
/// free_player_record_and), so a crash leaves the player either playing as
/// before or gone, never saved and ranked but not freed. Shows the "Sorting"
/// line as rank_players() does.
void free_and_rank();

/// The sort of the ranking, on the images of slots 1..n (index 0 unused):
/// every used slot, highest subscribers first, equal counts in the order they
/// stood; then the free slots, in the order they stood. With
/// `first_step_only`, the players are only compared and swapped once, at
/// slots 1 and 2.
void rank_slots(std::vector<PlayerImage>& slots, bool first_step_only);

/// Shows the LISTSYSOPSHDR screen and one line per used slot, then
/// press_any_key.
void list_sysops();
