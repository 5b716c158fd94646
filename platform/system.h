// The rest of the operating system: signals, the operator's shell, errors.
#pragma once

#include <cstdint>
#include <string>

/// Ignores SIGPIPE (a write to a closed peer must not kill the program) and
/// records SIGHUP, SIGTERM and SIGINT for the door's key wait to act on.
void install_signal_handlers();
/// True once a hang-up signal arrived (the caller is gone).
bool hangup_received();
/// True once a termination signal (SIGTERM, SIGINT) arrived.
bool terminate_received();
/// Clears both flags (tests).
void reset_signal_flags();
/// A handle that becomes ready when SIGHUP, SIGTERM or SIGINT arrives (on
/// POSIX the read end of a pipe the handlers write to), so a wait on
/// descriptors ends on such a signal at once instead of polling the flags.
/// It stays ready until reset_signal_flags(). Made on the first call, from
/// the game thread (at a key wait, once the caller's line is open); -1 where
/// there is no such handle.
std::intptr_t signal_wake_handle();
/// Sleeps `ms` milliseconds, or less when a hang-up or termination signal
/// arrives (at once when one has already: the handle above is ready).
void sleep_until_signal(int ms);

/// The program `name` as the system would run it: a name without a slash
/// looked up in PATH (the name itself when it is nowhere there), a path as
/// it is.
std::string find_program(const std::string& name);

/// Runs the operator's command interpreter (COMSPEC, else SHELL, else /bin/sh)
/// with an empty command line and waits for it. Returns false when it could not
/// be started.
bool run_operator_shell();

/// Reads one line from standard input into `line`, its line end (LF or CR
/// LF) dropped; at most 4096 bytes of it are kept. When standard input is a
/// terminal, `prompt` is written to standard error first and what is typed
/// is not shown (echo is off until the line ends, and is put back should a
/// signal end the program meanwhile). False when the input ends first.
bool read_secret_line(const std::string& prompt, std::string& line);

/// The system's text for an error number.
std::string error_text(int error_number);
