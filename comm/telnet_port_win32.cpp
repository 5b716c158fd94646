#include "comm/telnet_port_win32.h"

#include <algorithm>
#include <cstdlib>

namespace {

// How long one wait of a reader that cannot have the socket's readiness
// signalled (see reader_loop) lasts before it looks at the stop flag again.
constexpr long kReadableSliceUs = 100000;
// How long the writer waits for a full socket to take more before it looks
// at the stop flag again (only while the caller does not take the output).
constexpr long kWritableWaitUs = 200000;
// Bytes per send, and the most escaped bytes held outside the output queue.
constexpr std::size_t kSendChunk = 4096;
constexpr std::size_t kWireLimit = 65536;

bool g_sockets_started = false;

}  // namespace

bool start_windows_sockets() {
    if (g_sockets_started) return true;
    WSADATA data{};
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return false;
    g_sockets_started = true;
    // After the exit chain, which stops the workers that still use sockets.
    std::atexit([] {
        if (g_sockets_started) WSACleanup();
        g_sockets_started = false;
    });
    return true;
}

TelnetPort::TelnetPort() {
    read_ahead_max_ = kReadAhead;
    InitializeCriticalSection(&send_lock_);
    socket_event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

TelnetPort::~TelnetPort() {
    drain_output(kDrainMs);
    stop_workers();
    if (socket_event_) CloseHandle(socket_event_);
    DeleteCriticalSection(&send_lock_);
}

void TelnetPort::open_handle(CommHandle handle) {
    socket_ = static_cast<SOCKET>(handle);
    connected_ = true;
    decoder_.reset();
    {
        SectionLock lock(send_lock_);
        wire_.assign(telnet::kAnnouncement.begin(), telnet::kAnnouncement.end());
        wire_sent_ = 0;
    }
    if (!start_windows_sockets()) {
        open_failed = true;
    } else {
        open_failed = !start_workers();
    }
    if (open_failed) {
        // No writer to send it: the announcement goes straight out.
        SectionLock lock(send_lock_);
        send(socket_, reinterpret_cast<const char*>(wire_.data()), static_cast<int>(wire_.size()),
             0);
        wire_.clear();
    } else {
        SetEvent(data_to_send_);
    }
}

bool TelnetPort::open_port(int) {
    open_failed = !start_workers();
    return started_;
}

void TelnetPort::get_modem_status(std::uint8_t& line_status, std::uint8_t& modem_status) {
    line_status = 0;
    modem_status = static_cast<std::uint8_t>(8 | (connected_ ? 128 : 0));
}

void TelnetPort::set_dtr(bool on) {
    if (!on) close();
}

bool TelnetPort::carrier() {
    return connected_;
}

void TelnetPort::close() {
    if (socket_ == INVALID_SOCKET) return;
    stop_workers();
    shutdown(socket_, SD_BOTH);
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
}

void TelnetPort::suspend(bool close_too) {
    if (close_too) {
        close();
    } else {
        stop_workers();
    }
}

void TelnetPort::resume(bool reopen) {
    if (reopen) {
        open_port(0);
    } else {
        open_failed = !start_workers();
    }
}

std::int32_t TelnetPort::unsent_bytes() {
    SectionLock lock(send_lock_);
    return static_cast<std::int32_t>(wire_.size() - wire_sent_);
}

void TelnetPort::connection_lost() {
    connected_ = false;
    notify_input();
}

bool TelnetPort::watch_socket() {
    return socket_event_ && WSAEventSelect(socket_, socket_event_, FD_READ | FD_CLOSE) == 0;
}

void TelnetPort::unwatch_socket() {
    // The watch made the socket non-blocking; the BBS gets it back blocking,
    // as a BBS hands it over.
    WSAEventSelect(socket_, nullptr, 0);
    u_long non_blocking = 0;
    ioctlsocket(socket_, FIONBIO, &non_blocking);
}

bool TelnetPort::wait_readable(bool watched) {
    if (watched) {
        HANDLE handles[2] = {socket_event_, stop_event_};
        WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        // Resets the event; the next receive tells what happened.
        WSANETWORKEVENTS happened{};
        WSAEnumNetworkEvents(socket_, socket_event_, &happened);
        return !stop_;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval wait{0, kReadableSliceUs};
    return select(0, &readable, nullptr, nullptr, &wait) != 0 && !stop_;
}

void TelnetPort::reader_loop() {
    // The reader sleeps until the socket has bytes or the peer closes it (the
    // socket's event), or the workers stop. A socket that cannot signal an
    // event is waited on in select() slices instead.
    const bool watched = watch_socket();
    std::vector<std::uint8_t> data, replies;
    while (!stop_) {
        if (!connected_) {
            // The peer has closed: nothing more comes; wait for the stop.
            WaitForSingleObject(stop_event_, INFINITE);
            break;
        }
        const std::int32_t room = wait_for_input_room();
        if (room <= 0) break;  // stopping
        // A blocking socket (one that could not be watched) is only read
        // once it is known to hold bytes.
        if (!watched && !wait_readable(false)) continue;
        const int got = recv(socket_, reinterpret_cast<char*>(in_.scratch()),
                             std::min<std::int32_t>(room, kReceiveChunk), 0);
        if (got == 0) {
            connection_lost();  // the peer has closed; the thread goes on
            continue;
        }
        if (got == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) {
                if (watched) wait_readable(true);
                continue;
            }
            // The connection is gone: both workers end.
            connection_lost();
            stop_ = true;
            SetEvent(data_to_send_);
            break;
        }
        data.clear();
        replies.clear();
        decoder_.feed(in_.scratch(), static_cast<std::size_t>(got), data, replies);
        if (!data.empty()) queue_input(data.data(), static_cast<std::int32_t>(data.size()));
        if (!replies.empty()) {
            // Whole answers go behind whatever is waiting to be sent.
            SectionLock lock(send_lock_);
            wire_.insert(wire_.end(), replies.begin(), replies.end());
            SetEvent(data_to_send_);
        }
    }
    if (watched) unwatch_socket();
}

void TelnetPort::writer_loop() {
    std::vector<std::uint8_t> escaped;
    escaped.reserve(2 * static_cast<std::size_t>(out_.capacity()));
    while (!stop_) {
        WaitForSingleObject(data_to_send_, INFINITE);
        if (stop_) break;
        {
            SectionLock out_lock(out_lock_);
            ResetEvent(data_to_send_);
            const std::int32_t queued = out_.used();
            if (queued > 0) {
                SectionLock send_lock(send_lock_);
                if (wire_.size() - wire_sent_ < kWireLimit) {
                    // Taken off the queue only together with the move into
                    // the send buffer, so the counts never miss a byte.
                    out_.take(queued, out_.scratch());
                    notify_output_room();
                    escaped.clear();
                    telnet_escape(out_.scratch(), static_cast<std::size_t>(queued), escaped);
                    wire_.insert(wire_.end(), escaped.begin(), escaped.end());
                }
            }
        }
        flush_wire();
        bool more = false;
        {
            SectionLock lock(send_lock_);
            more = wire_sent_ < wire_.size();
        }
        {
            SectionLock lock(out_lock_);
            more = more || out_.used() > 0;
        }
        // A peer that left takes nothing: the writer sleeps until more is
        // queued or the workers stop, instead of trying again and again.
        if (more && connected_) SetEvent(data_to_send_);
    }
}

void TelnetPort::flush_wire() {
    std::uint8_t chunk[kSendChunk];
    while (!stop_) {
        std::size_t n = 0;
        {
            SectionLock lock(send_lock_);
            n = std::min(kSendChunk, wire_.size() - wire_sent_);
            if (n == 0) {
                wire_.clear();
                wire_sent_ = 0;
                return;
            }
            std::copy_n(wire_.begin() + static_cast<std::ptrdiff_t>(wire_sent_), n, chunk);
        }
        // Only this thread sends and takes from the send buffer, so the
        // bytes copied stay at its front while the send runs.
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(socket_, &writable);
        timeval wait{0, kWritableWaitUs};
        if (select(0, nullptr, &writable, nullptr, &wait) != 1) {
            if (!connected_) return;
            continue;
        }
        const int sent =
            send(socket_, reinterpret_cast<const char*>(chunk), static_cast<int>(n), 0);
        if (sent == SOCKET_ERROR || sent <= 0) {
            // Nothing sent: the bytes stay where they are; try again after
            // a pause rather than spin on a broken socket.
            Sleep(50);
            return;
        }
        SectionLock lock(send_lock_);
        wire_sent_ += static_cast<std::size_t>(sent);
        if (wire_sent_ == wire_.size()) {
            wire_.clear();
            wire_sent_ = 0;
        } else if (wire_sent_ > kWireLimit) {
            wire_.erase(wire_.begin(), wire_.begin() + static_cast<std::ptrdiff_t>(wire_sent_));
            wire_sent_ = 0;
        }
    }
}
