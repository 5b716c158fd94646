/*
 * Carries out the folder and file operations with the ANSI Win32 calls and turns their error codes
 * into errno numbers. The functions share no state. GetLastError() holds only the latest code, so
 * it is read before a handle is closed or another query is made.
 */
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/folder.h"
#include "platform/win32_errors_win32.h"

int list_plain_files(const std::string& folder, std::vector<std::string>& names,
                     const std::function<bool(const std::string&)>& wanted) {
    names.clear();
    // The search takes a pattern, not a folder: `data` becomes `data\*`.
    const std::string pattern = (folder.empty() ? std::string(".") : folder) + "\\*";
    WIN32_FIND_DATAA found{};
    HANDLE h = FindFirstFileA(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        return why == ERROR_FILE_NOT_FOUND ? 0 : errno_of_win32(why);
    }
    do {
        const DWORD a = found.dwFileAttributes;
        // The attributes come with the entry and are tested first, so `wanted` never sees a
        // folder, reparse point or device.
        if (!(a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT) &&
            !(a & FILE_ATTRIBUTE_DEVICE) && (!wanted || wanted(found.cFileName)))
            names.emplace_back(found.cFileName);
    } while (FindNextFileA(h, &found));
    // FindNextFileA() returns false at the end as well as on failure; only this code tells which.
    const DWORD why = GetLastError();
    FindClose(h);
    return why == ERROR_NO_MORE_FILES ? 0 : errno_of_win32(why);
}

int move_file(const std::string& from, const std::string& to, bool replace) {
    // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of becoming a copy and
    // a delete.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return MoveFileExA(from.c_str(), to.c_str(), flags) ? 0 : errno_of_last_win32_error();
}

int create_exclusive(const std::string& path, std::string_view contents) {
    // CREATE_NEW makes the check and the creation one step, and share mode 0 keeps others from
    // opening the file while it is being written.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return errno_of_last_win32_error();
    int err = 0;
    for (std::size_t done = 0; done < contents.size();) {
        DWORD wrote = 0;
        // WriteFile() counts in a DWORD, so the contents go out in pieces: 100000 bytes as 65536
        // and then 34464.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(contents.size() - done, 65536));
        if (!WriteFile(h, contents.data() + done, want, &wrote, nullptr) || wrote == 0) {
            // If nothing was written and no error code is set, err must still not stay 0, or the
            // short file would pass as complete.
            err = wrote == 0 && GetLastError() == ERROR_SUCCESS ? EIO : errno_of_last_win32_error();
            break;
        }
        done += wrote;
    }
    // This has to come before DeleteFileA(): the handle shares nothing, so the file cannot be
    // deleted while it is open.
    CloseHandle(h);
    if (err != 0) DeleteFileA(path.c_str());
    return err;
}

long long seconds_since_written(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return -1;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    auto ticks = [](const FILETIME& t) {
        return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // FILETIME counts 100-nanosecond ticks, so 25000000 ticks are 2 seconds. Division rounds
    // toward zero: a stamp half a second ahead gives 0, not -1.
    const long long age = (ticks(now) - ticks(data.ftLastWriteTime)) / 10000000;
    return age < 0 ? -1 : age;
}

int make_folder(const std::string& path) {
    if (CreateDirectoryA(path.c_str(), nullptr)) return 0;
    const DWORD why = GetLastError();
    const DWORD a = GetFileAttributesA(path.c_str());
    if (why == ERROR_ALREADY_EXISTS && a != INVALID_FILE_ATTRIBUTES &&
        (a & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    return errno_of_win32(why);
}

std::string current_folder() {
    char buf[MAX_PATH + 1];
    const DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    // If the buffer is too small, n is the size needed, so only a value below the buffer size is a
    // path length.
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

unsigned long current_process_id() {
    return static_cast<unsigned long>(GetCurrentProcessId());
}

bool process_running(unsigned long pid) {
    if (pid == 0) return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
    DWORD code = 0;
    // A process that has ended can still be opened while someone holds a handle to it, so the exit
    // code decides. A failed query counts as running.
    const bool running = !GetExitCodeProcess(h, &code) || code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
}

std::string machine_name() {
    char buf[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Goes in as the buffer size and comes back as the name's length without the closing zero.
    DWORD n = sizeof buf;
    return GetComputerNameA(buf, &n) ? std::string(buf, n) : std::string();
}
