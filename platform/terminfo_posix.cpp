#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

#include "platform/terminfo_posix.h"

bool terminal_type_known(const char* name) {
    int error = 0;
    // With an error result asked for, an unknown type is reported, not printed.
    if (setupterm(name, STDOUT_FILENO, &error) != OK) return false;
    TERMINAL* loaded = cur_term;
    set_curterm(nullptr);
    del_curterm(loaded);
    return true;
}
