// ZEP-BBS.exe as a BBS starts it on Windows, run from a copy of the staged
// game folder: what it prints on its standard output, its exit code, and
// where its files land.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The staged folder's path as this program sees it under Windows.
std::string windows_path(const std::string& path) {
    std::string p = path;
    for (char& c : p) {
        if (c == '/') c = '\\';
    }
    if (!p.empty() && p[0] == '\\') p = "Z:" + p;
    return p;
}

struct ProgramRun {
    DWORD exit_code = 0xFFFFFFFF;
    std::string output;
    bool finished = false;
};

// Runs `exe` with `args` in `cwd`, feeding `input` on standard input (then
// closing it). With `until_file`, the program is ended as soon as that file
// exists (a session that would otherwise wait for keys).
ProgramRun run(const std::string& exe, const std::string& args, const std::string& cwd,
               const std::string& input, const std::string& until_file = "",
               DWORD limit_ms = 30000) {
    ProgramRun r;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read, out_write, in_read, in_write;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return r;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0)) return r;
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_read;
    si.hStdOutput = out_write;
    si.hStdError = out_write;
    PROCESS_INFORMATION pi{};
    std::string command = "\"" + exe + "\"" + (args.empty() ? "" : " " + args);
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, cwd.c_str(), &si, &pi);
    CloseHandle(out_write);
    CloseHandle(in_read);
    if (!started) {
        CloseHandle(out_read);
        CloseHandle(in_write);
        return r;
    }
    DWORD written = 0;
    if (!input.empty())
        WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    if (until_file.empty()) CloseHandle(in_write);

    const ULONGLONG deadline = GetTickCount64() + limit_ms;
    for (;;) {
        DWORD waiting = 0;
        if (PeekNamedPipe(out_read, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            std::vector<char> buf(waiting);
            DWORD got = 0;
            if (ReadFile(out_read, buf.data(), waiting, &got, nullptr))
                r.output.append(buf.data(), got);
            continue;
        }
        if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) {
            r.finished = true;
            break;
        }
        if (!until_file.empty() && fs::exists(until_file)) {
            Sleep(200);  // let the write that made it finish
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 5000);
            break;
        }
        if (GetTickCount64() > deadline) {
            TerminateProcess(pi.hProcess, 98);
            WaitForSingleObject(pi.hProcess, 5000);
            break;
        }
    }
    // What is left in the pipe.
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(out_read, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) break;
        std::vector<char> buf(waiting);
        DWORD got = 0;
        if (!ReadFile(out_read, buf.data(), waiting, &got, nullptr)) break;
        r.output.append(buf.data(), got);
    }
    GetExitCodeProcess(pi.hProcess, &r.exit_code);
    if (!until_file.empty()) CloseHandle(in_write);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(out_read);
    return r;
}

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        game = dir.file("game");
        fs::copy(ZEP_STAGE_DIR, game, fs::copy_options::recursive);
        ASSERT_TRUE(fs::exists(game + "/ZEP-BBS.exe"));
        elsewhere = dir.file("node1");
        fs::create_directory(elsewhere);
        exe = windows_path(game + "/ZEP-BBS.exe");
    }
    TempDir dir;
    std::string game, elsewhere, exe;
};

const char* const kUsage =
    "ZEP-BBS.EXE : Zepboard 2.41\r\n"
    "Copyright (c) 2026 the Zepboard developers\r\n"
    "\r\n"
    "Local mode: ZEP-BBS -L\r\n"
    "\r\n"
    "Example : ZEP-BBS C:\\BBS\\DOOR32.SYS\r\n";

TEST_F(ProgramTest, UsageTextAndStartUpErrors) {
    dir.write("node1/door32.sys",
              "x\r\n0\r\n38400\r\nBBS\r\n1\r\nGrace Hopper\r\nGrace\r\n10\r\n60\r\n1\r\n1\r\n");
    struct Case {
        const char* args;
        std::string output;
        std::string reason;  // a refused start's line for the sysop
    };
    const Case cases[] = {
        {"", kUsage, ""},
        {"one two", kUsage, ""},
        {"C:\\nowhere\\DOOR32.SYS", "ERROR: Drop file not found.\r\n",
         "C:\\nowhere\\DOOR32.SYS: No such file or directory"},
        {"c:\\bbs\\dorinfo1.def", "ERROR: Unknown drop file type\r\n",
         "c:\\bbs\\dorinfo1.def: names no drop file this door reads (DOOR32.SYS)"},
        {"LOCALX", "ERROR: Unknown drop file type\r\n",
         "LOCALX: names no drop file this door reads (DOOR32.SYS)"},
        {"door32.sys", "ERROR: Error reading drop file\r\n", "door32.sys, line 1: not a number"},
    };
    std::string log_lines;
    for (const Case& c : cases) {
        const ProgramRun r = run(exe, c.args, windows_path(elsewhere), "");
        ASSERT_TRUE(r.finished) << c.args;
        EXPECT_EQ(r.exit_code, 0u) << c.args;
        // Standard error shares the pipe: the caller's line, then the sysop's.
        const std::string sysop =
            c.reason.empty() ? "" : "ZEP-BBS: start refused: " + c.reason + "\r\n";
        EXPECT_EQ(r.output, c.output + sysop) << c.args;
        if (!c.reason.empty()) log_lines += "ZEP-BBS: start refused: " + c.reason + "\n";
    }
    // Nothing of the game's was written anywhere but the log's lines, in the
    // game folder.
    EXPECT_FALSE(fs::exists(game + "/scores.dat"));
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator{}), 1);
    std::ifstream in(game + "/zepboard.log", std::ios::binary);
    std::string line, without_times;
    while (std::getline(in, line))
        without_times += line.substr(std::min<std::size_t>(20, line.size())) + "\n";
    EXPECT_EQ(without_times, log_lines);
}

// Without a console (a BBS that starts the door with pipes) local mode asks
// for the name on the standard streams; the game then runs in the folder
// that holds the program, whichever folder it was started in.
TEST_F(ProgramTest, LocalModeAsksForTheNameAndPlaysInTheProgramsFolder) {
    const ProgramRun r =
        run(exe, "-L", windows_path(elsewhere), "Grace Hopper\r\n", game + "/scores.dat");
    EXPECT_NE(r.output.find("LOCAL MODE\r\n\r\nEnter your name: "), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(game + "/scores.dat"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // No operator console: nothing of the screen went to the standard output.
    EXPECT_EQ(r.output.find("\x1b["), std::string::npos);
}

TEST_F(ProgramTest, LocalModeWithNobodyToTypeANameEndsOrderly) {
    const ProgramRun r = run(exe, "/l", windows_path(elsewhere), "");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_FALSE(fs::exists(game + "/scores.dat"));
}

}  // namespace
