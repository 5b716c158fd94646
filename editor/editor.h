// zep-config: the operator's editor for the game's data files.
#pragma once

#include <string>
#include <vector>

#include "editor/context.h"

/// The whole program after the console is set up: status bar, title screen,
/// main menu until Q, closing screen. Returns the exit code (0).
int run_editor(EditorContext& ctx);

/// The logo screen and its key wait.
void editor_title_screen(EditorContext& ctx);
/// The logo screen without the key wait.
void editor_closing_screen(EditorContext& ctx);
/// The main menu loop; returns when the operator chooses Q.
void editor_main_menu(EditorContext& ctx);

/// Asks for confirmation, then puts scores.dat, zepnews.asc, zepnews.old,
/// bar.dat and mail.dat back into their start state. Catalogues and messages
/// are left alone. A failed write ends the program with the fatal report.
void reset_game(EditorContext& ctx);
/// What a reset did: the folder the files before it went to, and what it
/// could not write after the game files were reset (one sentence each: the
/// score bulletins, the door log's line), empty when all was written.
struct ResetOutcome {
    std::string backup;
    std::vector<std::string> unwritten;
};
/// The reset itself, without a question: the files above in `dir` (empty:
/// the working folder) under the game's locks, then the score bulletins and
/// a "reset" line in the door log. First the files it empties are copied
/// into backup/<date-time>/ in `dir`, whose name it returns. A game file that
/// cannot be written ends the program with the fatal report; the bulletins
/// and the log line are no game files, and a failure there is returned.
ResetOutcome reset_game_files(const std::string& dir, const LocalTime& today);

/// The player editor (main menu 1).
void edit_players(EditorContext& ctx);
/// The BBS-software and computer catalogue editors (main menu 2 and 3).
void edit_software(EditorContext& ctx);
void edit_cpu_types(EditorContext& ctx);
/// The message editor (main menu 4).
void edit_messages(EditorContext& ctx);
