/*
 * Recognises the null device and switches terminals to raw mode, handing the old settings back to
 * the caller for restoring them later.
 */
#include "comm/line_setup_posix.h"

#include <unistd.h>

bool is_dev_null(const struct stat& st) {
    struct stat null_st {};
    // Comparing device numbers rather than paths also recognises the null device under another
    // name.
    return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null_st) == 0 &&
           st.st_rdev == null_st.st_rdev;
}

void make_raw(termios& t, bool keep_input_flow_control) {
    tcflag_t iflag_off = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON;
    if (!keep_input_flow_control) iflag_off |= IXOFF;
    t.c_iflag &= ~iflag_off;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8 | CREAD;
    // A blocking read returns as soon as one byte is there, with no timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

bool switch_terminal_to_raw(int fd, termios& saved) {
    // The saved settings are usable only when this returns true.
    if (::isatty(fd) != 1 || ::tcgetattr(fd, &saved) != 0) return false;
    termios raw = saved;
    make_raw(raw, false);
    set_terminal_modes(fd, raw);
    return true;
}

int set_terminal_modes(int fd, const termios& t) {
    return without_sigttou([&] { return ::tcsetattr(fd, TCSANOW, &t); });
}
