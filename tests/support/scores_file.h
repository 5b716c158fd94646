// The player file (scores.dat) as bytes, for tests that lay one out or look
// into one: 101 records of PlayerRecord::kSize, slot 0 unused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/records.h"

/// Puts `record`'s image into slot `slot` of `bytes` (at least that long).
void put_player_slot(std::string& bytes, int slot, const PlayerRecord& record);
/// A whole player file: slots 1, 2, ... hold `players`, every other byte is 0.
std::string scores_file_with(const std::vector<PlayerRecord>& players);
/// The record in slot `slot` of `bytes`; bytes past their end read as 0.
PlayerRecord player_in_slot(const std::string& bytes, int slot);

/// A small board that has played today (so no daily start moves its
/// numbers): an 8088 running RBBS on one node with $100, the rest as given.
PlayerRecord board_played_today(const std::string& real_name, const std::string& alias,
                                const std::string& bbs_name, std::int32_t users,
                                std::int32_t subscribers);

/// A mid-sized board of `alias`'s, `alias` + " Online", back for another
/// day: a 386DX running RBBS on 2 of its 4 nodes, 40 users, 12 subscribers,
/// $300 and 10 work left, saved on weekday `today` (no daily start today).
PlayerRecord returning_board(const std::string& real_name, const std::string& alias, int today);

/// Grace Hopper's board, Harbour Lights, as "Amazing Grace": an 8088
/// running RBBS on one node with 100 users and $500, saved on weekday `day`.
PlayerRecord harbour_lights(int day);

/// Today's day of the week (0 is Sunday) by the local clock, as the game
/// counts its days. Called in the last minutes before midnight, it first
/// waits for the new day (wait_clear_of_midnight), so the programs a test
/// starts next see the same day.
int local_weekday_now();

/// Returns at once unless midnight is less than two minutes away by the local
/// clock; then waits until it has passed. For tests that let the real
/// programs decide what "today" is.
void wait_clear_of_midnight();
