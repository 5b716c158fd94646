/*
 * Runs a caller over two borrowed descriptors and undoes its changes to them afterwards. Opening
 * checks both streams, adopts input then output, and only then starts the workers, which reach the
 * descriptors through the Stream records. Releasing goes the other way: workers first, then
 * output, then input. The adopted flag makes a repeated open or release do nothing.
 */
#include "comm/stdio_port_posix.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "comm/line_setup_posix.h"

namespace {

bool stream_usable(int fd, bool for_reading) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1) return false;
    // The access mode is a field, not separate bits (O_RDONLY is 0), so it is masked and compared;
    // O_RDWR passes in both directions.
    const int mode = flags & O_ACCMODE;
    if (for_reading ? mode == O_WRONLY : mode == O_RDONLY) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || is_dev_null(st)) return false;
    if (S_ISCHR(st.st_mode)) return ::isatty(fd) == 1;
    if (S_ISSOCK(st.st_mode)) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        // Fails for a socket without a peer, such as a listening one.
        return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
    }
    return S_ISFIFO(st.st_mode);
}

bool same_file(int a, int b) {
    struct stat sa {
    }, sb{};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino && sa.st_rdev == sb.st_rdev;
}

}  // namespace

bool stdio_streams_usable(int in_fd, int out_fd) {
    return stream_usable(in_fd, true) && stream_usable(out_fd, false);
}

StdioPort::~StdioPort() {
    release();
    stop_workers();
}

bool StdioPort::adopt(Stream& s, int fd, bool for_reading, bool make_terminal_raw) {
    s = Stream{};
    s.given = fd;
    s.fd = fd;
    // The open file is shared with the BBS, so its blocking mode is not ours
    // to change: a pipe or terminal is opened afresh, non-blocking, through
    // /proc. A socket cannot be; its flag is switched and put back later.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int again =
        ::open(path, (for_reading ? O_RDONLY : O_WRONLY) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (again >= 0 && same_file(again, fd)) {
        s.fd = again;
        s.own_fd = true;
    } else {
        if (again >= 0) ::close(again);
        // When both streams are one socket, the input's adoption saves the flags; the output then
        // finds O_NONBLOCK set and saves nothing, so they are put back once.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags == -1) return false;
        if (!(flags & O_NONBLOCK)) {
            if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
            s.saved_flags = flags;
        }
    }
    s.tty_saved = make_terminal_raw && switch_terminal_to_raw(s.fd, s.saved_tty);
    return true;
}

void StdioPort::restore(Stream& s) {
    if (s.fd < 0) return;
    // Not TCSADRAIN: a caller who stopped reading must not hold the end.
    if (s.tty_saved) set_terminal_modes(s.fd, s.saved_tty);
    if (s.saved_flags != -1) ::fcntl(s.given, F_SETFL, s.saved_flags);
    if (s.own_fd) ::close(s.fd);
    // Back to fd -1, so a second restore does nothing.
    s = Stream{};
}

void StdioPort::open_handle(CommHandle) {
    if (adopted_) return;
    hung_up_ = false;
    open_failed = true;
    if (!stdio_streams_usable(in_given_, out_given_)) return;
    if (!adopt(in_stream_, in_given_, true, true)) return;
    // One terminal on both streams is made raw once, through the input.
    if (!adopt(out_stream_, out_given_, false, !same_file(in_given_, out_given_))) {
        restore(in_stream_);
        return;
    }
    // Set before the workers start, because release() returns early without it and a failed start
    // could not be undone.
    adopted_ = true;
    open_failed = !start_workers();
    if (open_failed) release();
}

void StdioPort::get_modem_status(std::uint8_t& line_status, std::uint8_t& modem_status) {
    (void)line_status;
    // Keeps the low four bits and replaces the rest: 0x3B becomes 0x8B with carrier, 0x0B without.
    modem_status = static_cast<std::uint8_t>((modem_status & 0x0F) | (carrier() ? 128 : 0));
}

bool StdioPort::carrier() {
    return adopted_ && !hung_up_;
}

void StdioPort::release() {
    if (!adopted_) return;
    // The workers must end before restore() closes the descriptors they use.
    drain_and_stop(kDrainMs);
    restore(out_stream_);
    restore(in_stream_);
    adopted_ = false;
}

void StdioPort::resume(bool reopen) {
    if (reopen) {
        open_handle(in_given_);
    } else if (adopted_) {
        open_failed = !start_workers();
    }
}
