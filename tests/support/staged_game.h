// The game as the build staged it (ZEP_STAGE_DIR), copied for one test: the
// end-to-end tests run the real programs on their own copy, so no test sees
// another's files.
#pragma once

#include <optional>
#include <string>
#include <vector>

/// The staged program `name` ("ZEP-BBS", "ZEP-DOS", "zep-config" ...).
std::string staged_program(const std::string& name);

/// Copies into the folder `to` the staged data files (screens, catalogues,
/// message base) and the programs named in `programs` (every staged program
/// when none are named). What a game played in the staged folder leaves
/// behind (players, mail, bar, news, the door log) and a league file are
/// never copied.
void copy_staged_game(const std::string& to,
                      const std::optional<std::vector<std::string>>& programs = std::nullopt);
