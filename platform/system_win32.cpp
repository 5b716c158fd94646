#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/system.h"

namespace {

volatile LONG g_hangup = 0;
volatile LONG g_terminate = 0;
// Set with the flag, so a wait on handles ends at once (manual reset).
HANDLE g_wake = nullptr;

// Runs on a thread of its own that the system starts: it only sets a flag,
// and the key wait acts on it. Ctrl-C and Ctrl-Break end the program the
// orderly way; closing the console window, logging off or shutting down
// count as termination too (the system ends the process soon after).
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            InterlockedExchange(&g_terminate, 1);
            if (g_wake) SetEvent(g_wake);
            return TRUE;
        default:
            return FALSE;
    }
}

// The operator's command interpreter: COMSPEC, else cmd.exe. The value names
// one program; nothing is appended to its command line.
std::string interpreter() {
    const char* value = std::getenv("COMSPEC");
    if (value && *value) return value;
    return "cmd.exe";
}

}  // namespace

void install_signal_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    g_wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool hangup_received() {
    return InterlockedCompareExchange(&g_hangup, 0, 0) != 0;
}

bool terminate_received() {
    return InterlockedCompareExchange(&g_terminate, 0, 0) != 0;
}

void reset_signal_flags() {
    InterlockedExchange(&g_hangup, 0);
    InterlockedExchange(&g_terminate, 0);
    if (g_wake) ResetEvent(g_wake);
}

std::intptr_t signal_wake_handle() {
    return g_wake ? reinterpret_cast<std::intptr_t>(g_wake) : -1;
}

std::string find_program(const std::string& name) {
    // CreateProcess looks a bare name up itself.
    return name;
}

void sleep_until_signal(int ms) {
    const std::intptr_t wake = signal_wake_handle();
    if (wake >= 0) {
        WaitForSingleObject(reinterpret_cast<HANDLE>(wake), static_cast<DWORD>(ms));
    } else {
        Sleep(static_cast<DWORD>(ms));
    }
}

bool run_operator_shell() {
    const std::string program = interpreter();
    // The command line is the program's own name, quoted, and nothing else.
    std::string command = "\"" + program + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // No handle is inherited: the shell gets the operator's console (which a
    // console program always shares) and never the caller's connection.
    const char* app = program.find_first_of("\\/") != std::string::npos ? program.c_str() : nullptr;
    if (!CreateProcessA(app, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return false;
    // While the shell runs, Ctrl-C belongs to it; this program ignores it.
    SetConsoleCtrlHandler(nullptr, TRUE);
    WaitForSingleObject(pi.hProcess, INFINITE);
    SetConsoleCtrlHandler(nullptr, FALSE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

bool read_secret_line(const std::string& prompt, std::string& line) {
    line.clear();
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD modes = 0;
    const bool console = in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &modes);
    if (console) {
        SetConsoleMode(in, modes & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
        std::fputs(prompt.c_str(), stderr);
        std::fflush(stderr);
    }
    bool ended = false, got_any = false;
    while (true) {
        char c = 0;
        DWORD n = 0;
        if (!ReadFile(in, &c, 1, &n, nullptr) || n == 0) {
            ended = true;
            break;
        }
        got_any = true;
        if (c == '\n') break;
        if (line.size() < 4096) line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (console) {
        SetConsoleMode(in, modes);
        std::fputs("\r\n", stderr);
    }
    return !(ended && !got_any);
}

std::string error_text(int error_number) {
    if (error_number == kNotRegularFile) return kNotRegularFileText;
    const char* text = std::strerror(error_number);
    if (text && *text) return text;
    return "Unknown error " + std::to_string(error_number);
}
