#include "comm/telnet_port_posix.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <climits>

#include <algorithm>

namespace {
constexpr std::size_t kMaxPendingAnswers = 65536;
}  // namespace

TelnetPort::~TelnetPort() {
    release();
    stop_workers();
}

void TelnetPort::open_handle(CommHandle handle) {
    if (started_) stop_workers();
    socket_ = handle >= 0 && handle <= INT_MAX ? static_cast<int>(handle) : -1;
    if (socket_ < 0 || ::fcntl(socket_, F_GETFD) == -1) {
        socket_ = -1;
        open_failed = true;
        return;
    }
    hung_up_ = false;
    decoder_.reset();
    // The writer already gathers the game's one-byte sends into one write;
    // delaying that write again until the caller acknowledges the last one
    // would only slow every screen down. Put back when the driver lets go.
    int no_delay = 0;
    socklen_t len = sizeof no_delay;
    saved_no_delay_ = -1;
    if (::getsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &no_delay, &len) == 0) {
        const int on = 1;
        if (no_delay == 0 && ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0) {
            saved_no_delay_ = 0;
        }
    }
    {
        std::lock_guard<std::mutex> lock(send_mutex_);
        wire_.assign(telnet::kAnnouncement.begin(), telnet::kAnnouncement.end());
        wire_sent_ = 0;
        // Straight on the socket, before any data: the writer is not running.
        flush_wire();
    }
    open_failed = !start_workers();
}

bool TelnetPort::open_port(int port) {
    (void)port;
    if (socket_ < 0) {
        open_failed = true;
        return false;
    }
    const bool now_started = start_workers() || started_;
    open_failed = !now_started;
    return now_started;
}

void TelnetPort::get_modem_status(std::uint8_t& line_status, std::uint8_t& modem_status) {
    line_status = 0;
    modem_status = static_cast<std::uint8_t>(8 | (carrier() ? 128 : 0));
}

void TelnetPort::set_dtr(bool on) {
    if (!on) close();
}

bool TelnetPort::carrier() {
    return socket_ >= 0 && !hung_up_;
}

void TelnetPort::close() {
    if (socket_ < 0) return;
    stop_workers();
    ::shutdown(socket_, SHUT_RDWR);
    ::close(socket_);
    socket_ = -1;
    hung_up_ = true;
}

void TelnetPort::release() {
    if (socket_ < 0) return;
    drain_and_stop(kDrainMs);
    if (saved_no_delay_ >= 0) {
        ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &saved_no_delay_, sizeof saved_no_delay_);
    }
    saved_no_delay_ = -1;
    socket_ = -1;
    hung_up_ = true;
}

void TelnetPort::resume(bool reopen) {
    if (reopen) {
        open_port(0);
    } else {
        open_failed = socket_ < 0 || !start_workers();
    }
}

std::int32_t TelnetPort::unsent_bytes() {
    std::lock_guard<std::mutex> lock(send_mutex_);
    return static_cast<std::int32_t>(wire_.size() - wire_sent_);
}

bool TelnetPort::flush_wire() {
    while (wire_sent_ < wire_.size()) {
        const ssize_t n = ::send(socket_, wire_.data() + wire_sent_, wire_.size() - wire_sent_,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            wire_sent_ += static_cast<std::size_t>(n);
            note_output_taken();
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return false;
        } else {
            // The peer is gone: what was waiting can never be delivered.
            wire_.clear();
            wire_sent_ = 0;
            line_lost();
            return true;
        }
    }
    wire_.clear();
    wire_sent_ = 0;
    return true;
}

ssize_t TelnetPort::receive(std::uint8_t* buf, std::size_t size) {
    return ::recv(socket_, buf, size, MSG_DONTWAIT);
}

void TelnetPort::received(const std::uint8_t* data, std::int32_t count) {
    data_.clear();
    replies_.clear();
    decoder_.feed(data, static_cast<std::size_t>(count), data_, replies_);
    if (!data_.empty()) queue_input(data_.data(), static_cast<std::int32_t>(data_.size()));
    if (replies_.empty()) return;
    bool blocked = false;
    {
        // A peer that floods negotiation without reading gets no more
        // answers than one send buffer's worth.
        std::lock_guard<std::mutex> lock(send_mutex_);
        if (wire_.size() < kMaxPendingAnswers) {
            wire_.insert(wire_.end(), replies_.begin(), replies_.end());
        }
        blocked = !hung_up_ && !flush_wire();
    }
    if (blocked) data_to_send_.set();
}

bool TelnetPort::push_output() {
    {
        std::lock_guard<std::mutex> lock(send_mutex_);
        // New data is taken off the queue only once everything before it has
        // gone out, so a caller who stops reading holds the game back at the
        // queue's capacity instead of growing the send buffer.
        if (!hung_up_ && !flush_wire()) return false;
    }
    std::int32_t taken = 0;
    {
        // Off the queue and into the send buffer under the queue's lock:
        // whoever counts what is still to go (the drain before the workers
        // stop) never misses bytes on their way.
        std::lock_guard<std::mutex> out_lock(out_mutex_);
        batch_started_ = {};
        // The chunk never shrinks: after a short send, the next long one
        // would otherwise fill it with zeros first, only to copy over them.
        const auto used = static_cast<std::size_t>(out_.used());
        if (chunk_.size() < used) chunk_.resize(used);
        taken = out_.take(out_.used(), chunk_.data());
        if (taken > 0) {
            std::lock_guard<std::mutex> lock(send_mutex_);
            if (!hung_up_) {
                telnet_escape(chunk_.data(), static_cast<std::size_t>(taken), wire_);
            } else {
                wire_.clear();
                wire_sent_ = 0;
            }
        }
    }
    if (taken > 0) out_room_cv_.notify_all();
    std::lock_guard<std::mutex> lock(send_mutex_);
    return hung_up_ || flush_wire();
}
