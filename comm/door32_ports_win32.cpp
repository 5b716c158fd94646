// Creating the DOOR32.SYS driver on Windows: line 2 is a handle the BBS left
// open for the door. What the handle really is decides the driver: a
// connected stream socket gets telnet handling, a comm device the serial
// driver. Anything else is refused; no other handle is touched.
#include <winsock2.h>

#include "comm/drivers.h"
#include "comm/serial_port_win32.h"
#include "comm/telnet_port_win32.h"

namespace {

enum class Kind { unusable, comm_device, stream_socket };

Kind kind_of(std::int64_t value) {
    if (value <= 0 || value > 0x7FFFFFFF) return Kind::unusable;
    const HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(value));
    if (start_windows_sockets()) {
        const SOCKET s = static_cast<SOCKET>(value);
        int type = 0;
        int len = sizeof type;
        if (getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) == 0) {
            sockaddr_storage peer{};
            int peer_len = sizeof peer;
            if (type == SOCK_STREAM &&
                getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0)
                return Kind::stream_socket;
            return Kind::unusable;  // a listening or datagram socket
        }
    }
    DWORD flags = 0;
    if (!GetHandleInformation(h, &flags)) return Kind::unusable;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetFileType(h) == FILE_TYPE_CHAR && GetCommState(h, &dcb)) return Kind::comm_device;
    return Kind::unusable;
}

std::unique_ptr<CallerPort> adopted(std::unique_ptr<Win32QueuedPort> port, std::int64_t handle,
                                    CallerChannel channel, CallerChannel* served) {
    port->open_handle(static_cast<CommHandle>(handle));
    if (!port->is_ok()) return nullptr;
    if (served) *served = channel;
    return port;
}

}  // namespace

// A BBS on Windows hands socket doors the caller's own socket, so telnet is
// always spoken on it; the proxied, already decoded socket is a POSIX case.
std::unique_ptr<CallerPort> open_door32_port(CallerChannel channel, std::int64_t handle,
                                             CallerChannel* served) {
    if (channel != CallerChannel::local && channel != CallerChannel::serial &&
        channel != CallerChannel::telnet && channel != CallerChannel::raw_socket) {
        return nullptr;
    }
    switch (kind_of(handle)) {
        case Kind::stream_socket:
            return adopted(std::make_unique<TelnetPort>(), handle, CallerChannel::telnet, served);
        case Kind::comm_device:
            return adopted(std::make_unique<SerialPort>(), handle, CallerChannel::serial, served);
        case Kind::unusable:
            break;
    }
    return nullptr;
}
