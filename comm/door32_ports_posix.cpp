// Creating the DOOR32.SYS driver on POSIX: the descriptor the BBS handed over
// decides the driver, in this order:
//   1. line 2 names a connected stream socket: telnet handling on it, or
//      plain bytes when the BBS proxies it with telnet already decoded;
//   2. line 2 names a terminal (a serial line, or a pseudo-terminal): a plain
//      byte stream on it, carrier until it hangs up;
//   3. line 2 is -1, or 0 while standard input is no socket, or line 1 is 0
//      (which Linux BBSes write for connected callers too), or line 2 names
//      no open descriptor at all (a BBS that runs the door on a
//      pseudo-terminal still writes the caller's socket number there): the
//      caller is on the standard streams, keys from standard input, the
//      game's bytes to standard output.
// Anything else is refused. No other descriptor is ever touched.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "comm/drivers.h"
#include "comm/serial_port_posix.h"
#include "comm/stdio_port_posix.h"
#include "comm/telnet_port_posix.h"
#include "platform/door_host.h"

namespace {

enum class Kind { unusable, terminal, stream_socket };

Kind kind_of(int fd) {
    if (::fcntl(fd, F_GETFD) == -1) return Kind::unusable;  // not open
    const int mode = ::fcntl(fd, F_GETFL);
    if (mode == -1 || (mode & O_ACCMODE) != O_RDWR) return Kind::unusable;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Kind::unusable;
    if (S_ISSOCK(st.st_mode)) {
        int type = 0;
        socklen_t len = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) {
            return Kind::unusable;
        }
        sockaddr_storage peer{};
        socklen_t peer_len = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) {
            return Kind::unusable;  // listening or never connected
        }
        return Kind::stream_socket;
    }
    if (S_ISCHR(st.st_mode) && ::isatty(fd)) return Kind::terminal;
    return Kind::unusable;
}

std::unique_ptr<CallerPort> adopted(std::unique_ptr<QueuedPort> port, int fd, CallerChannel channel,
                                    CallerChannel* served) {
    port->open_handle(fd);
    if (!port->is_ok()) return nullptr;
    if (served) *served = channel;
    return port;
}

}  // namespace

std::unique_ptr<CallerPort> open_door32_port(CallerChannel channel, std::int64_t handle,
                                             CallerChannel* served) {
    if (channel != CallerChannel::local && channel != CallerChannel::serial &&
        channel != CallerChannel::telnet && channel != CallerChannel::raw_socket) {
        return nullptr;
    }
    bool names_nothing = false;
    if (handle >= 0 && handle <= INT_MAX) {
        const int fd = static_cast<int>(handle);
        names_nothing = ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
        switch (kind_of(fd)) {
            case Kind::stream_socket:
                if (channel == CallerChannel::raw_socket) {
                    return adopted(std::make_unique<StdioPort>(fd, fd), fd,
                                   CallerChannel::raw_socket, served);
                }
                return adopted(std::make_unique<TelnetPort>(), fd, CallerChannel::telnet, served);
            case Kind::terminal:
                // A terminal that is also standard input or output is the
                // standard streams' terminal (a "stdio door" on a pty).
                return adopted(std::make_unique<SerialPort>(), fd,
                               shares_standard_stream(fd) ? CallerChannel::standard_streams
                                                          : CallerChannel::serial,
                               served);
            case Kind::unusable:
                break;
        }
    }
    // An open descriptor that no caller can be on (a file, /dev/null, a
    // listening socket) is refused: the BBS is set up for another kind of door.
    const bool standard_streams =
        handle == -1 || handle == STDIN_FILENO || channel == CallerChannel::local || names_nothing;
    if (!standard_streams) return nullptr;
    return adopted(std::make_unique<StdioPort>(STDIN_FILENO, STDOUT_FILENO), STDIN_FILENO,
                   CallerChannel::standard_streams, served);
}
