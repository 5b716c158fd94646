// zep-config league: the league file league.cfg and the league's nightly
// step, run without a terminal (docs/league.md).
#pragma once

#include <string>
#include <vector>

/// Exit codes a scheduler can act on.
inline constexpr int kLeagueOk = 0;
inline constexpr int kLeagueFailed = 1;  // a file could not be read or written
inline constexpr int kLeagueUsage = 2;   // wrong arguments, no or a broken league.cfg
inline constexpr int kLeagueBusy = 3;    // the mailer held a busy flag: run again later

/// The rest of the command's usage line.
inline constexpr const char* kLeagueCommandArguments =
    "run | show | new LEAGUE BOARD ADDRESS HUB OUTBOUND INBOUND | set FIELD VALUE | "
    "member add|remove ADDRESS";

/// `zep-config league ...` in the game folder (the working directory).
int league_command(const std::vector<std::string>& arguments);
