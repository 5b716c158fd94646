// The ranking of scores.dat by subscribers and the sysop list.
#pragma once

/// Saves the player, ranks the player file, and re-finds and reloads the
/// player (enter_game) in its new slot.
void save_and_rank();

/// Sorts slots 1 .. the first free slot (100 when none is free) by
/// subscribers, highest first, by swapping neighbouring records (equal counts
/// keep their order), under the file lock. Shows a spinner; a waiting key
/// stops the ranking early (the key stays for the next prompt) and leaves the
/// file partly sorted.
void rank_players();

/// Shows the LISTSYSOPSHDR screen and one line per used slot, then
/// press_any_key.
void list_sysops();
