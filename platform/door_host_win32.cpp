// On Windows the "descriptors" 0, 1 and 2 the door layer asks about stand for
// the standard input, output and error handles; any other number is a handle
// value as a BBS writes it into DOOR32.SYS.
#include <windows.h>

#include "platform/door_host.h"
#include "platform/system.h"
#include "platform/win32_errors_win32.h"

namespace {

HANDLE resolve(std::int64_t handle) {
    switch (handle) {
        case 0:
            return GetStdHandle(STD_INPUT_HANDLE);
        case 1:
            return GetStdHandle(STD_OUTPUT_HANDLE);
        case 2:
            return GetStdHandle(STD_ERROR_HANDLE);
        default:
            if (handle < 0) return INVALID_HANDLE_VALUE;
            return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
    }
}

bool valid(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != 0;
}

bool is_console(HANDLE h) {
    DWORD mode = 0;
    return valid(h) && GetConsoleMode(h, &mode) != 0;
}

}  // namespace

bool standard_streams_are_terminal() {
    return is_console(GetStdHandle(STD_INPUT_HANDLE)) &&
           is_console(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool same_open_file(std::int64_t a, std::int64_t b) {
    const HANDLE ha = resolve(a), hb = resolve(b);
    if (!valid(ha) || !valid(hb)) return false;
    if (ha == hb) return true;
    // Two handles of one console.
    if (is_console(ha) && is_console(hb)) return true;
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    if (GetFileType(ha) == FILE_TYPE_DISK && GetFileType(hb) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(ha, &ia) && GetFileInformationByHandle(hb, &ib)) {
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
               ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    }
    return false;
}

bool shares_standard_stream(std::int64_t handle) {
    if (handle < 0) return false;
    if (handle <= 2) return valid(resolve(handle));
    for (std::int64_t std_handle = 0; std_handle <= 2; ++std_handle) {
        if (same_open_file(handle, std_handle)) return true;
    }
    return false;
}

// A Windows BBS hands the door a comm or socket handle; the door's drivers
// never serve the standard streams, so the console is the operator's.
bool callers_may_use_standard_streams() {
    return false;
}

bool read_standard_input_line(std::string& line, std::size_t max_bytes) {
    line.clear();
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!valid(in)) return false;
    bool any = false;
    for (;;) {
        if (hangup_received() || terminate_received()) return false;
        char c = 0;
        DWORD n = 0;
        if (!ReadFile(in, &c, 1, &n, nullptr) || n == 0) return any;
        any = true;
        if (c == '\n') return true;
        if (c == '\r') continue;  // CR LF is one line end
        if (line.size() < max_bytes) line += c;
    }
}

bool handle_is_socket(std::int64_t handle) {
    const HANDLE h = resolve(handle);
    return valid(h) && GetFileType(h) == FILE_TYPE_PIPE;
}
