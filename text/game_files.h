// Every file of a game folder that the programs know by name, written here
// once: the lower-case names the door, the game, the league, zep-config and
// the tests use.
#pragma once

#include <string>
#include <string_view>

namespace game_file {
inline constexpr const char* players = "scores.dat";
inline constexpr const char* cpu_types = "cputypes.dat";
inline constexpr const char* software = "software.dat";
inline constexpr const char* messages = "messages.dat";
inline constexpr const char* news = "zepnews.asc";
inline constexpr const char* old_news = "zepnews.old";
inline constexpr const char* bar = "bar.dat";
inline constexpr const char* mail = "mail.dat";
inline constexpr const char* door_log = "zepboard.log";
inline constexpr const char* old_door_log = "zepboard.old";
inline constexpr const char* playing_lock = "playing.lck";
inline constexpr const char* bulletin_ansi = "zepscore.ans";
inline constexpr const char* bulletin_ascii = "zepscore.asc";
inline constexpr const char* bulletin_json = "zepscore.json";
inline constexpr const char* bulletin_html = "zepscore.html";
inline constexpr const char* bulletin_order = "zepscore.seq";
inline constexpr const char* league = "league.cfg";
inline constexpr const char* league_standings = "league.dat";
inline constexpr const char* settings = "zep-bbs.cfg";
inline constexpr const char* manifest = "zepboard.manifest";
inline constexpr const char* first_screen = "zep-scr.1";

/// The screen files are "zep-scr.1" ... "zep-scr.5".
inline constexpr const char* screen_prefix = "zep-scr.";
inline constexpr int screen_files = 5;
/// The name of screen file `n` (1 ... screen_files).
inline std::string screen(int n) {
    return screen_prefix + std::to_string(n);
}
}  // namespace game_file

static_assert(std::string_view(game_file::first_screen)
                          .substr(0, std::string_view(game_file::screen_prefix).size()) ==
                      game_file::screen_prefix &&
                  std::string_view(game_file::first_screen)
                          .substr(std::string_view(game_file::screen_prefix).size()) == "1",
              "the first screen file is screen file 1");

struct GameFile {
    const char* name;
    /// Written as the game is played (or by zep-config): never shipped, and
    /// never replaced by an upgrade, whatever a manifest says.
    bool written_by_play;
    /// Its presence says a folder holds a game.
    bool marks_a_game;
};

/// The files of a game folder (the screen files beyond the first and the
/// journals beside the files are not listed).
inline constexpr GameFile kGameFiles[] = {
    {game_file::first_screen, false, true},
    {game_file::cpu_types, false, true},
    {game_file::software, false, true},
    {game_file::messages, false, true},
    {game_file::settings, false, true},
    {game_file::players, true, true},
    {game_file::mail, true, true},
    {game_file::bar, true, true},
    {game_file::news, true, true},
    {game_file::old_news, true, false},
    {game_file::door_log, true, true},
    {game_file::old_door_log, true, false},
    {game_file::bulletin_ansi, true, false},
    {game_file::bulletin_ascii, true, false},
    {game_file::bulletin_json, true, false},
    {game_file::bulletin_html, true, false},
    {game_file::bulletin_order, true, false},
    {game_file::playing_lock, true, false},
    {game_file::league, true, true},
    {game_file::league_standings, true, false},
    {game_file::manifest, true, true},
};

/// Whether `name` (a name in the game folder) is one kGameFiles lists as
/// written by play.
constexpr bool written_by_play(std::string_view name) {
    for (const GameFile& f : kGameFiles)
        if (f.written_by_play && name == f.name) return true;
    return false;
}
