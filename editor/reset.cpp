// The game reset: every file the game keeps between days back to its start.
#include <cstdio>
#include <string>

#include "data/bar_file.h"
#include "data/cp437_text.h"
#include "data/door_log.h"
#include "data/file_journal.h"
#include "data/news_masthead.h"
#include "data/score_bulletins.h"
#include "editor/editor.h"
#include "editor/files.h"
#include "editor/player_store.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/system.h"

namespace {

// Today's paper after a reset: the new-day paper the game itself starts
// (day of the week, masthead, empty line), then the reset notice and an
// empty line.
std::string reset_paper(const LocalTime& today) {
    return news_new_paper(today.day_of_week, today.year, today.month, today.day) +
           std::string("|15«|10«|02« |14The Game has been RESET! |02»|10»|15»"_cp) + "\r\n\r\n";
}

// The backroom keeps its last entries as lines; after a reset only the notice
// stands, last, below sixteen empty lines.
std::string reset_bar() {
    std::string out;
    for (int i = 0; i < 16; ++i) out += "\r\n";
    return out + "|15The game has been reset! Good luck!\r\n";
}

// Copies the files a reset empties (and a journal beside one) into a new
// folder backup/<date-time>/ (a "-2", "-3" ... after it when that is taken).
// Returns the folder's name; a copy that fails ends the program with the
// fatal report before anything was emptied.
std::string back_up_game_files(const std::string& dir, const LocalTime& today) {
    check_io(make_folder(path_in(dir, "backup")), "create", path_in(dir, "backup"));
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "backup/%04d-%02d-%02d-%02d%02d%02d", today.year,
                  today.month, today.day, today.hour, today.minute, today.second);
    std::string folder = stamp;
    for (int n = 2; is_directory(path_in(dir, folder)); ++n)
        folder = std::string(stamp) + "-" + std::to_string(n);
    check_io(make_folder(path_in(dir, folder)), "create", path_in(dir, folder));
    for (const char* name : {game_file::players, game_file::news, game_file::old_news,
                             game_file::bar, game_file::mail}) {
        for (const std::string& file : {std::string(name), std::string(name) + ".jnl"}) {
            // A folder in a file's place holds nothing of the game's to keep.
            if (!file_exists(path_in(dir, file)) || is_directory(path_in(dir, file))) continue;
            std::string bytes;
            check_io(read_whole_file(path_in(dir, file), bytes), "read", path_in(dir, file));
            check_io(replace_file(path_in(dir, folder + "/" + file), bytes), "write",
                     path_in(dir, folder + "/" + file));
        }
    }
    return folder;
}

}  // namespace

ResetOutcome reset_game_files(const std::string& dir, const LocalTime& today) {
    ResetOutcome outcome;
    outcome.backup = back_up_game_files(dir, today);
    PlayerStore(path_in(dir, game_file::players)).reset();
    editor_write_new_file(path_in(dir, game_file::old_news), "");
    // Through the journals of the paper and the bar, as the game rewrites
    // them: a crash or a power cut leaves the old file or the new one.
    check_io(rewrite_guarded_file(path_in(dir, game_file::news), reset_paper(today)), "writing",
             path_in(dir, game_file::news));
    check_io(bar_replace_all(path_in(dir, game_file::bar), reset_bar()), "writing",
             path_in(dir, game_file::bar));
    editor_write_new_file(path_in(dir, game_file::mail), "");
    // The bulletins would still show the players of before the reset, and
    // the door log tells the sysop when the game started again. Neither is
    // a game file: a failure to write them does not undo the reset, but the
    // caller reports it.
    std::string failed;
    if (const int err = write_score_bulletins_from_file(dir, today, &failed); err != 0)
        outcome.unwritten.push_back("the score bulletins were not written: " + failed + ": " +
                                    error_text(err));
    if (const int err = door_log_event(dir, today, DoorLogCaller{},
                                       "reset (the files before it are in " + outcome.backup + ")");
        err != 0)
        outcome.unwritten.push_back("the reset's line was not written to " +
                                    path_in(dir, game_file::door_log) + ": " + error_text(err));
    return outcome;
}

void reset_game(EditorContext& ctx) {
    EditorConsole& io = ctx.io;
    io.screen().clear_window();
    io.write("|11ARE YOU SURE YOU WANT TO |15COMPLETELY |11RESET THE GAME|08?! |09");
    if (io.ask_yes_no('N') != 'Y') return;

    const ResetOutcome outcome = reset_game_files(ctx.dir, ctx.today);

    io.write_line("|04Done|15!");
    for (const std::string& line : outcome.unwritten) io.write_line("|12But " + line);
    io.press_any_key();
}
