// The league's steps on one board: sending this board's standings, collecting
// what the mailer delivered, and on the hub folding every member's latest
// standings into the league's and sending those back.
//
// Everything lives in the game folder: league.cfg, and the folder "league"
// with the state (serial numbers, what was last sent), the league standings
// this board shows, on the hub every member's latest standings, the files
// waiting for the mailer, and the files refused from the inbound. Every
// step runs under an exclusive lock on league/lock, and every file is
// replaced through a temporary file and a rename, so several nodes and the
// nightly event may run at once.
//
// Only the inbound's own files whose names have the form "xxxxxxxx.zl?" (hex
// digits, maybe with the ".1" a mailer adds to a name taken) are ever read
// or removed there; each is claimed by renaming it to "<name>.zep<pid>"
// first, so two nodes never take the same file. A claimed file left behind
// by a node that stopped midway is taken up by the next collection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/door_log.h"
#include "league/config.h"
#include "league/standings_file.h"
#include "platform/clock.h"

struct LeagueContext {
    const LeagueConfig& config;
    /// The game folder; empty for the working directory.
    std::string dir;
    LocalTime now;
    /// Whose session the log lines are told for (empty: zep-config's).
    DoorLogCaller who;

    std::string path(const std::string& name) const;
};

/// What one step did, for the caller's summary and the exit code.
struct LeagueRun {
    int accepted = 0;                // inbound files taken
    int refused = 0;                 // inbound files moved aside
    int queued = 0;                  // files handed to the mailer (or, on the hub, stored)
    int busy = 0;                    // destinations whose busy flag the mailer held
    int failed = 0;                  // files or folders that could not be read or written
    bool standings_changed = false;  // the league standings this board shows
    /// One sentence per event, also written to the log.
    std::vector<std::string> events;
};

/// Collects the inbound: each league file is claimed, checked and either
/// taken (a member's standings on the hub; the league's standings on a
/// member) or moved aside into league/refused with a line in the log.
LeagueRun league_collect(const LeagueContext& ctx);

/// Sends this board's standings, read from scores.dat, when they differ from
/// the ones sent last (and, with `nightly`, also when they were sent on
/// another day). A member queues them for the hub in the outbound; the hub
/// keeps its own with the members'.
LeagueRun league_send_board(const LeagueContext& ctx, bool nightly);

/// On the hub: folds the latest standings of every member (the hub's own
/// included) into the league's, keeps them as this board's standings and
/// queues them for every other member.
LeagueRun league_merge(const LeagueContext& ctx);

/// For a change of the league key: signs again with `new_key` the standings
/// this board keeps (league/standings, on the hub league/boards) that check
/// with the key of `ctx`; any that do not are left as they are.
LeagueRun league_sign_again(const LeagueContext& ctx, std::string_view new_key);

/// The league standings this board shows, checked again with the key;
/// nothing when there are none yet or they do not check.
std::optional<LeagueFile> league_standings(const LeagueContext& ctx);

/// The change in whether this board's best player stands in the league's top
/// ten since the last call (which remembered it in the state).
struct TopTenChange {
    std::string entered;  // alias that entered the top ten, or empty
    std::string left;     // alias that left it, or empty
};
TopTenChange league_top_ten_change(const LeagueContext& ctx);

/// Writes "league: <line>" to the door log zepboard.log in the game folder,
/// with the time and whose session it is.
void league_log(const LeagueContext& ctx, const std::string& line);

/// Whether `name` is one the league collects from the inbound.
bool is_league_inbound_name(const std::string& name);
/// Whether `name` is such a file claimed by a node ("<name>.zep<pid>").
bool is_league_claim_name(const std::string& name);
