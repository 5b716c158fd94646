// The emulated driver's line on POSIX: two descriptors, usually the standard
// input and output the BBS handed the door.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "comm/fossil_emulator.h"
#include "comm/line_setup_posix.h"
#include "platform/system.h"

namespace {

/// A descriptor a caller's bytes can flow through in the direction asked.
bool usable(int fd, bool for_reading) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1) return false;
    const int mode = flags & O_ACCMODE;
    if (for_reading ? mode == O_WRONLY : mode == O_RDONLY) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (is_dev_null(st)) return false;
    return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

class StreamLine : public FossilLine {
  public:
    StreamLine(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {}
    ~StreamLine() override { release(); }

    void activate() override {
        if (active_) return;
        active_ = true;
        // The caller's bytes are written from whichever thread calls the
        // driver. A door that is not in its terminal's foreground group
        // must not be stopped for writing to it: SIGTTOU is ignored while
        // the line is held.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigttou_saved_ = ::sigaction(SIGTTOU, &ignore, &saved_sigttou_) == 0;
        tty_saved_ = switch_terminal_to_raw(in_, saved_tty_);
        // Non-blocking on the descriptors the door was given; the flags are
        // put back in release().
        in_flags_ = ::fcntl(in_, F_GETFL);
        if (in_flags_ != -1) ::fcntl(in_, F_SETFL, in_flags_ | O_NONBLOCK);
        out_flags_ = ::fcntl(out_, F_GETFL);
        if (out_flags_ != -1) ::fcntl(out_, F_SETFL, out_flags_ | O_NONBLOCK);
    }

    void release() override {
        if (!active_) return;
        active_ = false;
        if (out_flags_ != -1) ::fcntl(out_, F_SETFL, out_flags_);
        if (in_flags_ != -1) ::fcntl(in_, F_SETFL, in_flags_);
        if (tty_saved_) {
            // Not TCSADRAIN: a caller who stopped reading must not hold the
            // program's end for ever.
            set_terminal_modes(in_, saved_tty_);
            tty_saved_ = false;
        }
        if (sigttou_saved_) ::sigaction(SIGTTOU, &saved_sigttou_, nullptr);
        sigttou_saved_ = false;
    }

    int receive(std::uint8_t* buf, int max) override {
        if (hangup_received()) return -1;
        for (;;) {
            const ssize_t n = ::read(in_, buf, static_cast<size_t>(max));
            if (n > 0) return static_cast<int>(n);
            if (n == 0) return -1;  // end of file: the caller is gone
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            return -1;  // EIO on a hung-up terminal, and every other error
        }
    }

    int transmit(const std::uint8_t* buf, int count) override {
        if (hangup_received()) return -1;
        for (;;) {
            const ssize_t n = ::write(out_, buf, static_cast<size_t>(count));
            if (n >= 0) return static_cast<int>(n);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            return -1;  // EPIPE, EIO: nobody reads any more
        }
    }

    void wait(int timeout_ms, bool want_output) override {
        if (hangup_received() || terminate_received()) return;
        // Input and the program's signals are watched always; output only
        // when something waits for room.
        pollfd fds[3] = {{static_cast<int>(signal_wake_handle()), POLLIN, 0},
                         {in_, POLLIN, 0},
                         {out_, static_cast<short>(want_output ? POLLOUT : 0), 0}};
        ::poll(fds, 3, timeout_ms);
    }

    void set_flow_control(std::uint8_t bits) override {
        termios t{};
        if (::isatty(in_) != 1 || ::tcgetattr(in_, &t) != 0) return;
        auto set = [](tcflag_t& field, tcflag_t flag, bool on) {
            field = on ? (field | flag) : (field & ~flag);
        };
        set(t.c_iflag, IXON, bits & fossil::flow_xon_transmit);
        set(t.c_iflag, IXOFF, bits & fossil::flow_xon_receive);
        set(t.c_cflag, CRTSCTS, bits & fossil::flow_cts_rts);
        set_terminal_modes(in_, t);
    }

  private:
    int in_, out_;
    bool active_ = false;
    bool tty_saved_ = false;
    termios saved_tty_{};
    bool sigttou_saved_ = false;
    struct sigaction saved_sigttou_ {};
    int in_flags_ = -1, out_flags_ = -1;
};

}  // namespace

std::unique_ptr<FossilLine> open_stream_line(int in_fd, int out_fd) {
    if (!usable(in_fd, true) || !usable(out_fd, false)) return nullptr;
    return std::make_unique<StreamLine>(in_fd, out_fd);
}
