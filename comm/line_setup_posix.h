// What the POSIX drivers do alike to the descriptors a BBS hands them: tell
// /dev/null from a caller's line, and switch a terminal to raw eight-bit mode.
#pragma once

#include <sys/stat.h>
#include <termios.h>

/// Whether `st` (from stat or fstat) is the null device.
bool is_dev_null(const struct stat& st);

/// Raw eight-bit settings: bytes pass as they come, with no echo, no line
/// editing, no signal keys (a caller's Ctrl-C is a key, never a signal to the
/// door) and no CR/LF translation either way. Software flow control on output
/// is switched off; on input it is switched off too unless
/// `keep_input_flow_control` (a serial line sets its own).
void make_raw(termios& t, bool keep_input_flow_control);

/// When `fd` is a terminal, saves its settings in `saved` and switches it to
/// raw (make_raw with no flow control); true when it did.
bool switch_terminal_to_raw(int fd, termios& saved);
