// Sysop work: the work menu and its nine chores. Five housekeeping chores
// can be done once per run of the program; four random events each show a
// story from a screen file and change the BBS. Every chore carried out ends
// with chore_upkeep (game/new_day.h).
#pragma once

/// Which housekeeping chores were done in this run (never saved).
struct ChoreFlags {
    bool virus_scanned = false;
    bool drive_packed = false;
    bool users_packed = false;
    bool computer_cleaned = false;
    bool uploads_checked = false;
};
extern ChoreFlags chore_flags;

/// The work menu loop ("W" in the main menu).
void sysop_work_menu();

/// Clears the screen and writes the "Doing Sysop Work!" heading.
void work_header();

void chore_virus_scan();
void chore_pack_drive();
void chore_pack_users();
void chore_clean_computer();
void chore_check_uploads();
void chore_chat();
void chore_answer_ads();
void chore_spy();
void chore_read_messages();

/// The pretend virus scanner's screen.
void scanner_animation();
