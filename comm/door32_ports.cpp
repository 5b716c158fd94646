// Creating the DOOR32.SYS driver on POSIX: the descriptor the BBS handed over
// decides the driver. A connected stream socket gets telnet handling; a
// terminal (a serial line, or the pseudo-terminal of a "stdio door") gets a
// plain byte stream.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "comm/drivers.h"
#include "comm/serial_port_posix.h"
#include "comm/telnet_port_posix.h"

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

}  // namespace

std::unique_ptr<CommPort> open_door32_port(int comm_type, std::int64_t handle) {
    if (comm_type != 1 && comm_type != 2) return nullptr;
    // Some BBSes write -1 for a door whose caller is on the standard streams.
    if (handle == -1) handle = STDIN_FILENO;
    if (handle < 0 || handle > INT_MAX) return nullptr;
    const int fd = static_cast<int>(handle);
    std::unique_ptr<CommPort> port;
    switch (kind_of(fd)) {
        case Kind::stream_socket:
            port = std::make_unique<TelnetPort>();
            break;
        case Kind::terminal:
            port = std::make_unique<SerialPort>();
            break;
        case Kind::unusable:
            return nullptr;
    }
    port->open_handle(fd);
    if (!port->is_ok()) return nullptr;
    return port;
}
