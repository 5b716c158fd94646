/*
 * Answers questions about descriptors through isatty and fstat, and reads lines from descriptor 0
 * while watching for signals. Descriptors are compared by the file or device behind them, not by
 * number.
 */
#include "platform/door_host.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system.h"

bool standard_streams_are_terminal() {
    return ::isatty(0) == 1 && ::isatty(1) == 1;
}

namespace {

bool identity(std::int64_t handle, struct stat& st) {
    // The range check precedes the cast: 0x100000000 could otherwise narrow to 0 and pass for
    // standard input.
    return handle >= 0 && handle <= 0x7fffffff && ::fstat(static_cast<int>(handle), &st) == 0;
}

}  // namespace

bool same_open_file(std::int64_t a, std::int64_t b) {
    struct stat sa {
    }, sb{};
    return identity(a, sa) && identity(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino &&
           sa.st_rdev == sb.st_rdev;
}

bool shares_standard_stream(std::int64_t handle) {
    struct stat st {};
    if (!identity(handle, st)) return false;
    // Tested after identity, so a closed descriptor 0, 1 or 2 gives false.
    if (handle <= 2) return true;
    for (int std_fd = 0; std_fd <= 2; ++std_fd) {
        if (same_open_file(handle, std_fd)) return true;
    }
    return false;
}

bool callers_may_use_standard_streams() {
    return true;
}

// Reads single bytes so that nothing past the line end is taken from the descriptor. A CR before
// the LF stays in `line`.
bool read_standard_input_line(std::string& line, std::size_t max_bytes) {
    line.clear();
    bool any = false;
    for (;;) {
        if (hangup_received() || terminate_received()) return false;
        pollfd p{0, POLLIN, 0};
        // Short waits, so that a signal that arrives is seen soon even when
        // the system restarts the interrupted call.
        const int ready = ::poll(&p, 1, 200);
        if (ready < 0 && errno != EINTR) return false;
        // A timeout or an interrupted wait goes back to the signal check.
        if (ready <= 0) continue;
        char c = 0;
        const ssize_t n = ::read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return any;  // end of input: a last line without a line end counts
        any = true;
        if (c == '\n') return true;
        // Bytes beyond the limit are still read, so the next call starts on a new line.
        if (line.size() < max_bytes) line += c;
    }
}

bool handle_is_socket(std::int64_t handle) {
    struct stat st {};
    return handle >= 0 && handle <= 0x7fffffff && ::fstat(static_cast<int>(handle), &st) == 0 &&
           S_ISSOCK(st.st_mode);
}
