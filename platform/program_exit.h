// How the program ends: the exit chain and the two ways out of a running game.
//
// Deep inside a key wait a hook may have to end the program (lost carrier,
// kick, time up) and a failed file operation ends it with the fatal I/O-error
// report. Both unwind to the executable's main() as a ProgramEnd, which runs
// the exit chain (restoring the terminal, stopping driver threads) and returns
// the exit code; tests catch the same ProgramEnd.
#pragma once

#include <functional>
#include <string>
#include <string_view>

struct ProgramEnd {
    int exit_code = 0;
    /// Empty for an orderly end; the fatal I/O-error report otherwise.
    std::string report;
};

/// Adds a procedure to the exit chain. Procedures run once, last added first.
/// Returns a token that exit_chain_remove() accepts.
int exit_chain_add(std::function<void()> proc);
void exit_chain_remove(int token);
/// Runs (and empties) the exit chain. Safe to call more than once.
void exit_chain_run();

/// Ends the program with `exit_code` (throws ProgramEnd).
[[noreturn]] void program_end(int exit_code);

/// The fatal I/O-error report: ends the program with a non-zero exit code and
/// a report naming the operation, the file and the system's error number.
[[noreturn]] void fatal_io_error(std::string_view operation, std::string_view file,
                                 int error_number);

/// The texts of the two fatal reports, for a refusal that is told before
/// anything runs: "I/O error 2 (No such file or directory) while read
/// "zep-scr.1"" and "Refused data: " + description.
std::string io_error_report(std::string_view operation, std::string_view file, int error_number);
std::string data_error_report(std::string_view description);

/// fatal_io_error(operation, file, error) unless `error` is 0.
void check_io(int error, std::string_view operation, std::string_view file);

/// The fatal report for a file whose contents the program refuses (a
/// damaged player file, a catalogue written wrongly): "Refused data: " and
/// `description`, which says what is wrong and where. No system error is
/// named, as none happened; the exit code is the I/O-error report's.
[[noreturn]] void fatal_data_error(std::string_view description);

/// Exit code of the fatal I/O-error report.
constexpr int kFatalIoExitCode = 3;

/// Runs `body` as a whole program would: catches ProgramEnd, runs the exit
/// chain, writes a report (if any) through the report writer and returns the
/// exit code.
int run_program(const std::function<int()>& body);

/// Replaces where run_program writes a report (standard error by default);
/// an empty function restores the default. A door whose caller is on the
/// standard streams sends it elsewhere, so nothing meant for the operator
/// reaches the caller.
void set_report_writer(std::function<void(const std::string& report)> writer);
