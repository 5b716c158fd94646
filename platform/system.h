// The rest of the operating system: signals, the operator's shell, errors.
#pragma once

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

/// Runs the operator's command interpreter (COMSPEC, else SHELL, else /bin/sh)
/// with an empty command line and waits for it. Returns false when it could not
/// be started.
bool run_operator_shell();

/// The system's text for an error number.
std::string error_text(int error_number);
