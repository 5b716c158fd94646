// What the POSIX drivers do alike to the descriptors a BBS hands them: tell
// /dev/null from a caller's line, switch a terminal to raw eight-bit mode and
// change its settings without ever being stopped for it.
#pragma once

#include <pthread.h>
#include <signal.h>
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

/// Runs `change` (a call that alters a terminal's settings) with SIGTTOU held
/// off in this thread. A door that is not in its terminal's foreground
/// process group would otherwise be stopped by the change, and a door must
/// never hang on its line.
template <typename Change>
int without_sigttou(Change change) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    const int r = change();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return r;
}

/// tcsetattr(fd, TCSANOW, &t) with SIGTTOU held off; its result.
int set_terminal_modes(int fd, const termios& t);
