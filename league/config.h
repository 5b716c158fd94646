// The league file league.cfg in the game folder: which league this board
// plays in, its own and the hub's addresses, the mailer's folders and the
// league key. Without the file there is no league.
//
//   # comment
//   league   = Harbour League
//   board    = The Harbour BBS
//   address  = 21:1/200
//   hub      = 21:1/100
//   outbound = /var/spool/ftn/outbound
//   inbound  = /var/spool/ftn/inbound
//   key      = the shared secret of the league
//   member   = 21:1/200      (on the hub: one line per member board)
//
// The board whose address is the hub's runs the hub.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/address.h"
#include "text/game_files.h"

inline constexpr const char* kLeagueConfigName = game_file::league;

/// Longest league or board name, in characters.
inline constexpr std::size_t kLeagueNameMax = 40;
/// Shortest and longest league key.
inline constexpr std::size_t kLeagueKeyMin = 12;
inline constexpr std::size_t kLeagueKeyMax = 200;
/// Most member boards a hub serves.
inline constexpr std::size_t kLeagueMembersMax = 100;

struct LeagueConfig {
    std::string league;
    std::string board;
    FtnAddress address;
    FtnAddress hub;
    std::string outbound;
    std::string inbound;
    std::string key;
    std::vector<FtnAddress> members;

    bool is_hub() const { return address.same_node(hub); }
    /// Whether `a` is a member the hub takes standings from (its own
    /// address included).
    bool has_member(const FtnAddress& a) const;
};

/// Reads league.cfg text. Every field but `member` must be there exactly
/// once; an unknown field, a bad address, a name with pipe codes or control
/// characters, or a key out of length is refused with a sentence naming the
/// line in `*error`.
std::optional<LeagueConfig> parse_league_config(std::string_view text, std::string* error);

/// Checks one field's value as parse_league_config does; empty when good,
/// otherwise the reason.
std::string check_league_field(std::string_view field, std::string_view value);

/// The file text for `config`, fields in the documented order.
std::string format_league_config(const LeagueConfig& config);

enum class LeagueConfigLoad { none, loaded, broken };

/// Loads `path`: none when it does not exist, broken (reason in `*error`)
/// when it cannot be read or parsed.
LeagueConfigLoad load_league_config(const std::string& path, LeagueConfig& out, std::string* error);
