// The game reset: every file the game keeps between days back to its start.
#include <cstdio>
#include <string>

#include "data/bar_file.h"
#include "data/cp437_text.h"
#include "data/door_log.h"
#include "data/news_masthead.h"
#include "data/score_bulletins.h"
#include "editor/editor.h"
#include "editor/files.h"
#include "editor/player_store.h"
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

}  // namespace

void reset_game_files(const std::string& dir, const LocalTime& today) {
    const auto path = [&dir](const char* name) {
        return dir.empty() ? std::string(name) : dir + "/" + name;
    };
    PlayerStore(path(editor_file::players)).reset();
    editor_write_new_file(path(editor_file::old_news), "");
    editor_write_new_file(path(editor_file::news), reset_paper(today));
    // Through the bar's journal, as the game rewrites it: a crash leaves the
    // old bar or the new one.
    check_io(bar_replace_all(path(editor_file::bar), reset_bar()), "writing",
             path(editor_file::bar));
    editor_write_new_file(path(editor_file::mail), "");
    // The bulletins would still show the players of before the reset, and
    // the door log tells the sysop when the game started again. Neither is
    // a game file: a failure to write them is reported, not fatal.
    std::string failed;
    if (const int err = write_score_bulletins_from_file(dir, today, &failed); err != 0)
        std::fprintf(stderr, "zep-config: the score bulletins were not written: %s: %s\n",
                     failed.c_str(), error_text(err).c_str());
    door_log_event(dir, today, DoorLogCaller{}, "reset");
}

void reset_game(EditorContext& ctx) {
    EditorConsole& io = ctx.io;
    io.screen().clear_window();
    io.write("|11ARE YOU SURE YOU WANT TO |15COMPLETELY |11RESET THE GAME|08?! |09");
    if (io.ask_yes_no('N') != 'Y') return;

    reset_game_files(ctx.dir, ctx.today);

    io.write_line("|04Done|15!");
    io.press_any_key();
}
