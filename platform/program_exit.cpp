#include "platform/program_exit.h"

#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

#include "platform/system.h"

namespace {

struct ExitEntry {
    int token;
    std::function<void()> proc;
};

// Never destroyed: procedures registered with atexit (a terminal backend's
// last-chance restore) still take themselves off the chain after static
// objects are gone.
std::vector<ExitEntry>& exit_chain() {
    static auto* chain = new std::vector<ExitEntry>;
    return *chain;
}

int next_token = 1;

std::function<void(const std::string&)>& report_writer() {
    static auto* writer = new std::function<void(const std::string&)>;
    return *writer;
}

void write_report(const std::string& report) {
    if (report_writer()) {
        report_writer()(report);
        return;
    }
    std::fputs(report.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

int exit_chain_add(std::function<void()> proc) {
    const int token = next_token++;
    exit_chain().push_back(ExitEntry{token, std::move(proc)});
    return token;
}

void exit_chain_remove(int token) {
    auto& chain = exit_chain();
    for (auto it = chain.begin(); it != chain.end(); ++it) {
        if (it->token == token) {
            chain.erase(it);
            return;
        }
    }
}

void exit_chain_run() {
    auto& chain = exit_chain();
    while (!chain.empty()) {
        // Taken off the chain before it runs, so a procedure that ends the
        // program again or re-enters the chain cannot run twice.
        std::function<void()> proc = std::move(chain.back().proc);
        chain.pop_back();
        try {
            if (proc) proc();
        } catch (...) {
            // One failing procedure must not keep the others (terminal
            // restore, driver threads) from running.
        }
    }
}

void program_end(int exit_code) {
    throw ProgramEnd{exit_code, {}};
}

std::string io_error_report(std::string_view operation, std::string_view file, int error_number) {
    std::string report = "I/O error ";
    report += std::to_string(error_number);
    report += " (";
    report += error_text(error_number);
    report += ") while ";
    report += operation;
    report += " \"";
    report += file;
    report += "\"";
    return report;
}

std::string data_error_report(std::string_view description) {
    return "Refused data: " + std::string(description);
}

void fatal_io_error(std::string_view operation, std::string_view file, int error_number) {
    throw ProgramEnd{kFatalIoExitCode, io_error_report(operation, file, error_number)};
}

void fatal_data_error(std::string_view description) {
    throw ProgramEnd{kFatalIoExitCode, data_error_report(description)};
}

int run_program(const std::function<int()>& body) {
    int code = 0;
    std::string report;
    try {
        code = body();
    } catch (const ProgramEnd& end) {
        code = end.exit_code;
        report = end.report;
    } catch (const std::exception& e) {
        code = 1;
        report = std::string("internal error: ") + e.what();
    } catch (...) {
        code = 1;
        report = "internal error";
    }
    // The terminal is restored first, so the report lands on a normal screen.
    exit_chain_run();
    if (!report.empty()) write_report(report);
    return code;
}

void set_report_writer(std::function<void(const std::string& report)> writer) {
    report_writer() = std::move(writer);
}

void check_io(int error, std::string_view operation, std::string_view file) {
    if (error != 0) fatal_io_error(operation, file, error);
}
