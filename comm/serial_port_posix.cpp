/*
 * Drives a caller's terminal device, either a descriptor handed in or a serial port opened here.
 * Both routes pass through adopt(), which picks the descriptor for I/O, saves the terminal
 * settings and switches to raw mode before the workers start. Letting go runs the other way: the
 * workers stop first, then restore_device() puts the settings and flags back. handle_ tells
 * whether a device is held, while io_fd_ carries the I/O and may be a separate descriptor for the
 * same terminal.
 */
#include "comm/serial_port_posix.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <climits>
#include <cstdio>

#include <array>
#include <utility>

#include "comm/line_setup_posix.h"

namespace {

constexpr std::array<std::pair<std::int32_t, speed_t>, 23> kSpeeds = {{
    {50, B50},         {75, B75},         {110, B110},         {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},         {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
}};

// Matches exactly, with no rounding to a near rate; on false, `speed` is left as it was.
bool speed_for(std::int32_t rate, speed_t& speed) {
    for (const auto& [r, s] : kSpeeds) {
        if (r == rate) {
            speed = s;
            return true;
        }
    }
    return false;
}

// Gives 0 for a speed outside the table, which get_rate() passes on to its caller.
std::int32_t rate_for(speed_t speed) {
    for (const auto& [r, s] : kSpeeds) {
        if (s == speed) return r;
    }
    return 0;
}

}  // namespace

// release() does nothing when no device is held, so stop_workers() is also called directly: the
// workers must end while this object still exists.
SerialPort::~SerialPort() {
    release();
    stop_workers();
}

bool SerialPort::adopt(int fd, bool owned) {
    // Rejects a closed or negative descriptor before any member changes.
    if (fd < 0 || ::fcntl(fd, F_GETFD) == -1) return false;
    handle_ = fd;
    io_fd_ = fd;
    own_io_fd_ = false;
    saved_fd_flags_ = -1;
    hung_up_ = false;
    if (!owned) {
        // The descriptor's open file is shared with the BBS, so its blocking
        // mode is not ours to change. A terminal can be opened afresh
        // (non-blocking) through /proc; otherwise the flag is switched and
        // put back when the driver lets go.
        struct stat given {};
        struct stat fresh {};
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        if (::isatty(fd) && ::fstat(fd, &given) == 0) {
            const int again = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            // The device numbers must match, which proves that the path led back to the same
            // terminal.
            if (again >= 0 && ::fstat(again, &fresh) == 0 && fresh.st_rdev == given.st_rdev) {
                io_fd_ = again;
                own_io_fd_ = true;
            } else if (again >= 0) {
                ::close(again);
            }
        }
        if (!own_io_fd_) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags != -1 && !(flags & O_NONBLOCK) &&
                ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
                // Set only when the flag was really switched, so -1 tells restore_device() that
                // there is nothing to put back.
                saved_fd_flags_ = flags;
            }
        }
    }
    // This fails on a descriptor that is not a terminal; its modes are then neither changed nor
    // restored.
    termios_saved_ = ::tcgetattr(io_fd_, &saved_termios_) == 0;
    if (termios_saved_) {
        termios raw = saved_termios_;
        make_raw(raw, true);  // input flow control stays as the BBS set it
        set_terminal_modes(io_fd_, raw);
    }
    int bits = 0;
    has_modem_lines_ = ::ioctl(io_fd_, TIOCMGET, &bits) == 0;
    // Seeds the carrier state, so that the first sample in after_read_wait() reports only a real
    // change.
    dcd_ = has_modem_lines_ && (bits & TIOCM_CAR) != 0;
    return true;
}

// Expects the workers to be stopped, since it takes io_fd_ from under them. The settings go back
// before a private descriptor is closed, because they are applied through it. A second call
// returns at once.
void SerialPort::restore_device() {
    if (io_fd_ < 0) return;
    if (termios_saved_) set_terminal_modes(io_fd_, saved_termios_);
    termios_saved_ = false;
    if (saved_fd_flags_ != -1) ::fcntl(io_fd_, F_SETFL, saved_fd_flags_);
    saved_fd_flags_ = -1;
    if (own_io_fd_) ::close(io_fd_);
    own_io_fd_ = false;
    io_fd_ = -1;
}

void SerialPort::open_handle(CommHandle handle) {
    if (handle_ >= 0) {
        stop_workers();
        restore_device();
        handle_ = -1;
    }
    // A handle that does not fit an int becomes -1 and fails below instead of being cut down to
    // some other descriptor.
    adopted_handle_ = handle >= 0 && handle <= INT_MAX ? static_cast<int>(handle) : -1;
    port_number_ = -1;
    if (adopted_handle_ < 0 || !adopt(adopted_handle_, false)) {
        open_failed = true;
        return;
    }
    open_failed = !start_workers();
    // The rate of -1 keeps the speed already set on the line; only the framing becomes 8N1.
    set_line(-1, 'N', 8, 1);
}

bool SerialPort::open(int port, std::int32_t rate, int data_bits, char parity, int stop_bits) {
    const bool opened = open_port(port);
    set_line(rate, parity, data_bits, stop_bits);
    return opened;
}

bool SerialPort::open_port(int port) {
    if (handle_ >= 0) close();
    // Stored even if opening fails, so resume(true) tries the same port again.
    port_number_ = port;
    if (port < 1 || port > 256) {
        open_failed = true;
        return false;
    }
    char path[32];
    std::snprintf(path, sizeof path, "/dev/ttyS%d", port - 1);
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || !adopt(fd, true)) {
        if (fd >= 0) ::close(fd);
        open_failed = true;
        return false;
    }
    open_failed = !start_workers();
    return true;
}

// Keeps the caller's low four bits and replaces the high four. For example, 0x0B with CTS and
// carrier up becomes 0x0B | 16 | 128 = 0x9B.
void SerialPort::get_modem_status(std::uint8_t& line_status, std::uint8_t& modem_status) {
    (void)line_status;
    std::uint8_t lines = 0;
    int bits = 0;
    if (has_modem_lines_ && io_fd_ >= 0 && ::ioctl(io_fd_, TIOCMGET, &bits) == 0) {
        if (bits & TIOCM_CTS) lines |= 16;
        if (bits & TIOCM_DSR) lines |= 32;
        if (bits & TIOCM_RNG) lines |= 64;
        if ((bits & TIOCM_CAR) && !hung_up_) lines |= 128;
    } else if (carrier()) {
        lines |= 128;
    }
    modem_status = static_cast<std::uint8_t>((modem_status & 0x0F) | lines);
}

bool serial_line_settings(termios& t, std::int32_t rate, char parity, int data_bits) {
    if (rate == 11520) rate = 115200;
    speed_t speed{};
    // Both the rate and the data bits are checked before `t` is touched, so a refusal leaves it
    // whole.
    if (rate >= 0 && !speed_for(rate, speed)) return false;
    tcflag_t size = 0;
    switch (data_bits) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            return false;
    }
    if (rate >= 0) {
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
    }
    // Clearing these bits first gives no parity and one stop bit, which is why the default case
    // below has nothing to set.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    t.c_cflag |= size | CREAD;
    switch (std::toupper(static_cast<unsigned char>(parity))) {
        case 'O':
            t.c_cflag |= PARENB | PARODD;
            break;
        case 'E':
            t.c_cflag |= PARENB;
            break;
        case 'M':
            // With CMSPAR the parity bit is constant, and PARODD selects mark (1) over space (0).
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        default:
            break;
    }
    return true;
}

void SerialPort::set_line(std::int32_t rate, char parity, int data_bits, int stop_bits) {
    (void)stop_bits;  // always one stop bit
    termios t{};
    // Starting from the present settings keeps the raw mode that adopt() applied.
    if (io_fd_ < 0 || ::tcgetattr(io_fd_, &t) != 0) return;
    if (!serial_line_settings(t, rate, parity, data_bits)) return;
    set_terminal_modes(io_fd_, t);
    if (has_modem_lines_) {
        const int dtr = TIOCM_DTR;
        ::ioctl(io_fd_, TIOCMBIS, &dtr);
    }
}

std::int32_t SerialPort::get_rate() {
    termios t{};
    if (io_fd_ < 0 || ::tcgetattr(io_fd_, &t) != 0) return 0;
    return rate_for(::cfgetospeed(&t));
}

void SerialPort::set_dtr(bool on) {
    if (io_fd_ < 0) return;
    const int dtr = TIOCM_DTR;
    ::ioctl(io_fd_, on ? TIOCMBIS : TIOCMBIC, &dtr);
}

bool SerialPort::carrier() {
    if (io_fd_ < 0 || hung_up_) return false;
    // With no line to ask, the caller counts as present until hung_up_ is set.
    if (!has_modem_lines_) return true;
    int bits = 0;
    return ::ioctl(io_fd_, TIOCMGET, &bits) == 0 && (bits & TIOCM_CAR) != 0;
}

void SerialPort::close() {
    if (handle_ < 0) return;
    // Unlike release(), this does not wait for queued output to be sent.
    stop_workers();
    restore_device();
    ::close(handle_);
    handle_ = -1;
}

void SerialPort::release() {
    if (handle_ < 0) return;
    // Queued bytes get up to kDrainMs to leave while the line still has its raw settings.
    drain_and_stop(kDrainMs);
    restore_device();
    // A device this driver opened itself is closed; one adopted from the BBS
    // stays open for the BBS.
    if (port_number_ >= 0) ::close(handle_);
    handle_ = -1;
}

void SerialPort::purge_output() {
    QueuedPort::purge_output();
    // The queue is emptied before the device's own buffer. Flushing a terminal from a background
    // process group raises SIGTTOU, hence the wrapper.
    if (io_fd_ >= 0) without_sigttou([&] { return ::tcflush(io_fd_, TCOFLUSH); });
}

void SerialPort::purge_input() {
    QueuedPort::purge_input();
    if (io_fd_ >= 0) without_sigttou([&] { return ::tcflush(io_fd_, TCIFLUSH); });
}

void SerialPort::resume(bool reopen) {
    if (!reopen) {
        // The device was kept, so only the workers need starting again.
        open_failed = !start_workers();
    } else if (port_number_ < 0) {
        open_handle(adopted_handle_);
    } else {
        open_port(port_number_);
    }
}

// Only switches modes on: a false argument leaves that mode as it is.
void SerialPort::set_flow_control(bool software_send, bool software_receive, bool hardware) {
    termios t{};
    if (io_fd_ < 0 || ::tcgetattr(io_fd_, &t) != 0) return;
    if (hardware) t.c_cflag |= CRTSCTS;
    if (software_send) t.c_iflag |= IXON;
    if (software_receive) t.c_iflag |= IXOFF;
    set_terminal_modes(io_fd_, t);
}

// Samples DCD after a read wait. exchange() stores the new state and returns the old one, so the
// input side is notified once per change, in either direction; a failed query counts as carrier
// lost.
void SerialPort::after_read_wait() {
    if (!has_modem_lines_) return;
    int bits = 0;
    const bool now = ::ioctl(io_fd_, TIOCMGET, &bits) == 0 && (bits & TIOCM_CAR) != 0;
    if (now != dcd_.exchange(now)) notify_input();
}
