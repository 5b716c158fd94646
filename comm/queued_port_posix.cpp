#include "comm/queued_port_posix.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/program_exit.h"
#include "platform/system.h"

namespace {

// Blocks every signal the program handles while the workers are created (they
// inherit it); the creating thread's own mask comes back at the end of scope.
class WorkerSignalMask {
  public:
    WorkerSignalMask() {
        sigset_t block;
        sigemptyset(&block);
        for (int s : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGCHLD, SIGWINCH, SIGTTOU, SIGTTIN,
                      SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2}) {
            sigaddset(&block, s);
        }
        pthread_sigmask(SIG_BLOCK, &block, &old_);
    }
    ~WorkerSignalMask() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    WorkerSignalMask(const WorkerSignalMask&) = delete;
    WorkerSignalMask& operator=(const WorkerSignalMask&) = delete;

  private:
    sigset_t old_;
};

// Upper bound of one wait slice of the game thread in read_block() and
// send_block(): carrier changes that no worker reports (a modem line
// dropping) are still seen this soon.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);

// Milliseconds from now until `until`, at least 0, for poll().
int ms_until(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    // Rounded up, so the wait does not wake just before its time.
    return static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
}

// The most one read of a descriptor driver takes off the device.
constexpr std::size_t kReadChunk = 4096;
}  // namespace

QueuedPort::QueuedPort() {
    exit_token_ = exit_chain_add([this] {
        // The chain has already dropped this entry; forgetting the token keeps
        // a later destructor (perhaps at static destruction) off the chain.
        exit_token_ = -1;
        on_program_exit();
    });
}

QueuedPort::~QueuedPort() {
    if (exit_token_ != -1) exit_chain_remove(exit_token_);
    // A derived driver stops the workers in its own destructor; this is the
    // last guard so that no thread outlives the object.
    stop_workers();
}

bool QueuedPort::start_workers() {
    if (started_) return false;
    if (!wake_.open()) return false;
    if (!input_ready_.open()) {
        wake_.close();
        return false;
    }
    stop_ = false;
    data_to_send_.reset();
    // Without a timer the reader simply never steps aside.
    away_timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    away_timer_set_ = false;
    game_waiting_ = false;
    game_left_ns_ = 0;
    output_terminal_ = output_fd() >= 0 && ::isatty(output_fd()) == 1;
    // The workers take no signals: hang-up and termination reach the game
    // thread, whose key wait acts on them, and a worker writing to a
    // terminal from the background is never stopped by SIGTTOU.
    WorkerSignalMask mask;
    try {
        writer_ = std::thread([this] { writer_loop(); });
    } catch (const std::system_error&) {
        wake_.close();
        input_ready_.close();
        close_away_timer();
        return false;
    }
    try {
        reader_ = std::thread([this] { reader_loop(); });
    } catch (const std::system_error&) {
        stop_ = true;
        wake_.signal();
        data_to_send_.set();
        writer_.join();
        wake_.close();
        input_ready_.close();
        close_away_timer();
        return false;
    }
    started_ = true;
    return true;
}

void QueuedPort::stop_workers() {
    // Gathered bytes stay queued, as every byte sent does while no worker runs.
    move_gathered();
    if (!started_) return;
    started_ = false;
    stop_ = true;
    wake_.signal();
    data_to_send_.set();
    notify_input_room();
    { std::lock_guard<std::mutex> lock(out_mutex_); }
    out_room_cv_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (reader_.joinable()) reader_.join();
    wake_.close();
    input_ready_.close();
    close_away_timer();
    notify_input();
}

void QueuedPort::drain_and_stop(int timeout_ms) {
    if (started_) {
        flush_output();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        std::unique_lock<std::mutex> lock(out_mutex_);
        // A caller given up for not reading gets no more time.
        while ((out_.used() > 0 || unsent_bytes() > 0) && carrier() && !output_abandoned() &&
               std::chrono::steady_clock::now() < until) {
            out_room_cv_.wait_for(lock, kWaitSlice);
        }
    }
    stop_workers();
}

void QueuedPort::send_now() {
    if (!push_output()) data_to_send_.set();
}

void QueuedPort::flush_output() {
    move_gathered();
    if (started_) send_now();
}

bool QueuedPort::push_output() {
    std::lock_guard<std::mutex> writing(write_mutex_);
    const int fd = output_fd();
    // The game thread writes too: like the workers, it must not be stopped
    // by SIGTTOU for writing to its terminal from the background.
    struct HoldTtou {
        bool held = false;
        sigset_t old{};
        explicit HoldTtou(bool terminal) {
            if (!terminal) return;
            sigset_t block;
            sigemptyset(&block);
            sigaddset(&block, SIGTTOU);
            held = pthread_sigmask(SIG_BLOCK, &block, &old) == 0;
        }
        ~HoldTtou() {
            if (held) pthread_sigmask(SIG_SETMASK, &old, nullptr);
        }
    } hold(output_terminal_);
    for (;;) {
        std::int32_t n = 0;
        std::uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> lock(out_mutex_);
            batch_started_ = {};
            n = out_.peek(out_.used(), out_.scratch());
            generation = out_generation_;
        }
        if (n == 0) return true;
        ssize_t w = 0;
        if (hung_up_) {
            w = n;  // nobody is listening: drop the bytes
        } else {
            w = ::write(fd, out_.scratch(), static_cast<std::size_t>(n));
            if (w > 0) note_output_taken();
            if (w < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    w = 0;
                } else {
                    line_lost();  // EPIPE, EIO: the caller's side is gone
                    w = n;
                }
            }
        }
        {
            std::lock_guard<std::mutex> lock(out_mutex_);
            if (generation == out_generation_) out_.take(static_cast<std::int32_t>(w), nullptr);
        }
        out_room_cv_.notify_all();
        if (w < n) return false;
    }
}

void QueuedPort::notify_input() {
    { std::lock_guard<std::mutex> lock(in_mutex_); }
    in_cv_.notify_all();
    input_ready_.signal();
}

void QueuedPort::notify_input_room() {
    { std::lock_guard<std::mutex> lock(in_mutex_); }
    in_room_cv_.notify_all();
}

void QueuedPort::get_buffer_status(std::int32_t& input_free, std::int32_t& output_free,
                                   std::int32_t& input_used, std::int32_t& output_used) {
    // Whoever asks how much is still to go waits for it to go: what was
    // gathered for a bigger write goes out now.
    flush_output();
    {
        std::lock_guard<std::mutex> lock(in_mutex_);
        input_free = in_.free();
        input_used = in_.used();
    }
    std::lock_guard<std::mutex> lock(out_mutex_);
    output_free = out_.free();
    output_used = out_.used() + unsent_bytes();
}

std::int32_t QueuedPort::output_pending() {
    flush_output();  // as get_buffer_status()
    std::lock_guard<std::mutex> lock(out_mutex_);
    return out_.used() + unsent_bytes();
}

bool QueuedPort::char_available() {
    // The door asks before it waits for a key: what it wrote goes out now.
    flush_output();
    std::lock_guard<std::mutex> lock(in_mutex_);
    return in_.used() > 0;
}

bool QueuedPort::ready_to_send(std::int32_t count) {
    move_gathered();
    std::lock_guard<std::mutex> lock(out_mutex_);
    return out_.free() >= count;
}

std::uint8_t QueuedPort::read_char() {
    std::uint8_t ch = 0;
    std::int32_t read = 0;
    read_block(&ch, 1, read);
    return read == 1 ? ch : 0;
}

bool QueuedPort::send_char(std::uint8_t ch) {
    if (gathered_count_ >= gather_room_) move_gathered();
    if (gathered_count_ < gather_room_) {
        gathered_[static_cast<std::size_t>(gathered_count_++)] = ch;
        if (gathered_count_ == kGatherBytes) move_gathered();
        return true;
    }
    // The queue is full: wait for room as a one-byte block does.
    std::int32_t written = 0;
    send_block(&ch, 1, written);
    return written == 1;
}

void QueuedPort::send_chars(const std::uint8_t* data, std::size_t count) {
    // The same steps as one send_char() a byte, with the bytes that fit in
    // the gathering area copied together; a run longer than the area goes
    // into the queue in one move, as far as the queue has room.
    while (count > static_cast<std::size_t>(kGatherBytes)) {
        move_gathered();
        bool now = false;
        std::size_t put = 0;
        {
            std::lock_guard<std::mutex> lock(out_mutex_);
            put = static_cast<std::size_t>(
                out_.put(data, static_cast<std::int32_t>(std::min<std::size_t>(count, 1 << 30))));
            if (put > 0) now = batch_due() || out_.used() >= kFlushBytes;
            gather_room_ = std::min(out_.free(), kGatherBytes);
        }
        data += put;
        count -= put;
        if (now && started_) send_now();
        if (put == 0) break;  // full: the byte-wise steps below wait for room
    }
    while (count > 0) {
        if (gathered_count_ >= gather_room_) move_gathered();
        if (gathered_count_ >= gather_room_) {
            send_char(*data++);
            --count;
            continue;
        }
        const std::size_t take =
            std::min(count, static_cast<std::size_t>(gather_room_ - gathered_count_));
        std::memcpy(gathered_.data() + gathered_count_, data, take);
        gathered_count_ += static_cast<std::int32_t>(take);
        data += take;
        count -= take;
        if (gathered_count_ == kGatherBytes) move_gathered();
    }
}

bool QueuedPort::batch_due() {
    const auto t = std::chrono::steady_clock::now();
    if (batch_started_ == std::chrono::steady_clock::time_point{}) {
        batch_started_ = t;
        return false;
    }
    return t - batch_started_ >= std::chrono::milliseconds(kCoalesceMs);
}

void QueuedPort::move_gathered() {
    bool now = false;
    {
        std::lock_guard<std::mutex> lock(out_mutex_);
        if (gathered_count_ > 0) {
            // Room only grows between two moves (the sender is the one who
            // fills the queue), so all of it fits.
            out_.put(gathered_.data(), gathered_count_);
            gathered_count_ = 0;
            now = batch_due() || out_.used() >= kFlushBytes;
        }
        gather_room_ = std::min(out_.free(), kGatherBytes);
    }
    if (now && started_) send_now();
}

void QueuedPort::send_block(const std::uint8_t* data, std::int32_t count, std::int32_t& written) {
    written = 0;
    if (data == nullptr || count <= 0) return;
    move_gathered();
    const std::int32_t wanted = std::min(count, out_.capacity());
    bool now = count > 1;
    {
        std::unique_lock<std::mutex> lock(out_mutex_);
        const auto waiting = [&] {
            return out_.free() < wanted && started_ && carrier() && !output_abandoned();
        };
        if (waiting()) {
            // Full: what the device takes now makes room, the writer the rest.
            lock.unlock();
            send_now();
            lock.lock();
        }
        // A caller who stops reading leaves the line taking nothing: each
        // slice without a byte taken counts, and the stall procedure may
        // give the caller up (the bytes that find no room are dropped).
        // The caller still reads while the device takes bytes or while what
        // it holds for the caller shrinks (a socket's unacknowledged bytes:
        // it may take no more for a long time while a slow caller reads).
        std::uint64_t seen = output_taken_;
        int backlog = device_backlog();
        auto still_since = std::chrono::steady_clock::now();
        while (waiting()) {
            out_room_cv_.wait_for(lock, kWaitSlice);
            if (!waiting()) break;
            const auto t = std::chrono::steady_clock::now();
            const int now_held = device_backlog();
            const bool moved = output_taken_ != seen || now_held < backlog;
            seen = output_taken_;
            backlog = now_held;
            if (moved) {
                still_since = t;
                continue;
            }
            const auto still =
                std::chrono::duration_cast<std::chrono::milliseconds>(t - still_since);
            lock.unlock();
            const bool give_up = send_stall_gives_up(static_cast<std::uint64_t>(still.count()));
            lock.lock();
            if (give_up) break;
        }
        written = out_.put(data, count);
        if (count == 1 && written > 0 && batch_due()) now = true;
        if (out_.used() >= kFlushBytes) now = true;
    }
    if (now && written > 0 && started_) send_now();
}

void QueuedPort::send_string(const std::string& text) {
    std::int32_t written = 0;
    send_block(reinterpret_cast<const std::uint8_t*>(text.data()),
               static_cast<std::int32_t>(text.size()), written);
}

void QueuedPort::read_block(std::uint8_t* data, std::int32_t count, std::int32_t& read) {
    read = 0;
    if (data == nullptr || count <= 0) return;
    flush_output();
    const std::int32_t wanted = std::min(count, in_.capacity());
    {
        std::unique_lock<std::mutex> lock(in_mutex_);
        if (in_.used() < wanted && started_) {
            // Nothing watches the descriptor here but the reader.
            lock.unlock();
            reader_take_over();
            lock.lock();
        }
        while (in_.used() < wanted && started_ && carrier()) {
            in_cv_.wait_for(lock, kWaitSlice);
        }
        read = in_.take(count, data);
    }
    if (read > 0) in_room_cv_.notify_all();
}

void QueuedPort::purge_output() {
    std::lock_guard<std::mutex> lock(out_mutex_);
    gathered_count_ = 0;
    out_.clear();
    batch_started_ = {};
    ++out_generation_;
    out_room_cv_.notify_all();
}

void QueuedPort::purge_input() {
    {
        std::lock_guard<std::mutex> lock(in_mutex_);
        in_.clear();
    }
    in_room_cv_.notify_all();
}

bool QueuedPort::wait_input(int timeout_ms) {
    return wait_input_or(-1, timeout_ms);
}

bool QueuedPort::wait_input_or(std::intptr_t other, int timeout_ms) {
    flush_output();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const int signals = static_cast<int>(signal_wake_handle());
    game_wait_begins();
    struct Ends {
        QueuedPort* port;
        ~Ends() { port->game_wait_ends(); }
    } ends{this};
    bool pipe_readable = false;
    for (;;) {
        // Emptied before the queue is looked at: a byte queued from here on
        // makes the pipe readable again.
        input_ready_.drain(pipe_readable);
        pipe_readable = false;
        {
            std::lock_guard<std::mutex> lock(in_mutex_);
            if (in_.used() > 0) return true;
        }
        if (!started_ || !carrier() || hangup_received() || terminate_received()) return false;
        if (input_ready_.read_fd() < 0) return false;
        pollfd fds[4] = {{input_ready_.read_fd(), POLLIN, 0},
                         {signals, POLLIN, 0},
                         {static_cast<int>(other), POLLIN, 0},
                         {hung_up_ ? -1 : input_fd(), POLLIN, 0}};
        const int n = ::poll(fds, 4, ms_until(until));
        if (n < 0 && errno != EINTR) return false;
        pipe_readable = n > 0 && fds[0].revents != 0;
        if (n > 0 && fds[3].revents) {
            // The caller's bytes: read here unless the reader is at it (its
            // queue_input() then wakes this wait through the pipe).
            std::unique_lock<std::mutex> reading(read_mutex_, std::try_to_lock);
            if (reading.owns_lock()) {
                // This thread looks at the queue next: no pipe needs to tell it.
                game_reading_ = true;
                const ReadResult r = read_some();
                game_reading_ = false;
                if (r == ReadResult::lost) line_lost();
            }
            continue;
        }
        if (n > 0 && (fds[1].revents | fds[2].revents)) {
            std::lock_guard<std::mutex> lock(in_mutex_);
            return in_.used() > 0;
        }
        if (n == 0) {
            std::lock_guard<std::mutex> lock(in_mutex_);
            return in_.used() > 0;
        }
    }
}

void QueuedPort::suspend(bool close_too) {
    if (close_too) {
        close();
    } else {
        stop_workers();
    }
}

void QueuedPort::line_lost() {
    hung_up_ = true;
    notify_input();
    out_room_cv_.notify_all();
}

void QueuedPort::set_away_timer(std::int64_t ns) {
    itimerspec t{};
    t.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    ::timerfd_settime(away_timer_, 0, &t, nullptr);
}

void QueuedPort::close_away_timer() {
    if (away_timer_ >= 0) ::close(away_timer_);
    away_timer_ = -1;
    away_timer_set_ = false;
}

void QueuedPort::game_wait_begins() {
    if (away_timer_ < 0) return;
    game_waiting_ = true;
    if (away_timer_set_) {
        set_away_timer(0);  // disarms it
        away_timer_set_ = false;
    }
}

void QueuedPort::game_wait_ends() {
    if (away_timer_ < 0) return;
    // The time first, then the timer, then the flag: a reader that sees the
    // wait ended also sees when, and a timer that will wake it.
    game_left_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    set_away_timer(std::int64_t{kReaderTakesOverMs} * 1000000);
    away_timer_set_ = true;
    game_waiting_ = false;
}

void QueuedPort::reader_take_over() {
    if (away_timer_ < 0 || game_waiting_) return;
    game_left_ns_ = 0;
    set_away_timer(1);  // at once
    away_timer_set_ = true;
}

bool QueuedPort::game_watching() const {
    if (game_waiting_) return true;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    return now - game_left_ns_ < std::int64_t{kReaderTakesOverMs} * 1000000;
}

bool QueuedPort::sleep_while_game_watches() {
    while (!stop_ && game_watching()) {
        pollfd fds[2] = {{wake_.read_fd(), POLLIN, 0}, {away_timer_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return !stop_;
        if (fds[0].revents & POLLIN) return false;
        if (fds[1].revents & POLLIN) {
            std::uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t n =
                ::read(away_timer_, &expirations, sizeof expirations);
        }
    }
    return !stop_;
}

int QueuedPort::device_backlog() {
    int held = -1;
    if (::ioctl(output_fd(), TIOCOUTQ, &held) != 0) return -1;
    return held;
}

bool QueuedPort::far_end_gone(int fd) {
    // Asked without POLLIN: the bytes still waiting do not answer it.
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

QueuedPort::ReadWait QueuedPort::wait_to_read(int fd, int slice_ms, std::int32_t& room) {
    {
        // A full queue keeps the reader off the descriptor, and so off a
        // hang-up that waits there behind bytes typed ahead: each time it
        // finds the queue full, and each slice it then waits for room, it
        // looks for one, so that a caller who typed far ahead and hung up is
        // not played to the end of it.
        std::unique_lock<std::mutex> lock(in_mutex_);
        const auto room_or_stop = [this] { return in_.free() > 0 || stop_; };
        while (!room_or_stop()) {
            if (far_end_gone(fd)) return ReadWait::lost;
            in_room_cv_.wait_for(lock, kWaitSlice, room_or_stop);
        }
        room = in_.free();
    }
    if (stop_) return ReadWait::stop;
    // A reader with a time limit (a serial line's carrier) never steps aside.
    if (slice_ms < 0 && away_timer_ >= 0 && !sleep_while_game_watches()) return ReadWait::stop;
    short revents = 0;
    const FdWait w = wait_for_fd(fd, POLLIN, wake_.read_fd(), slice_ms, revents);
    if (w == FdWait::woken) return ReadWait::stop;
    if (w == FdWait::timeout) return ReadWait::again;
    if (w == FdWait::error || (revents & POLLNVAL)) return ReadWait::lost;
    return ReadWait::readable;
}

void QueuedPort::queue_input(const std::uint8_t* data, std::int32_t count) {
    {
        std::lock_guard<std::mutex> lock(in_mutex_);
        in_.put(data, count);
    }
    in_cv_.notify_all();
    if (!game_reading_) input_ready_.signal();
}

ssize_t QueuedPort::receive(std::uint8_t* buf, std::size_t size) {
    return ::read(input_fd(), buf, size);
}

QueuedPort::ReadResult QueuedPort::read_some() {
    std::int32_t room = 0;
    {
        std::lock_guard<std::mutex> lock(in_mutex_);
        room = in_.free();
    }
    if (room <= 0) return ReadResult::nothing;
    read_buf_.resize(kReadChunk);
    const ssize_t n = receive(
        read_buf_.data(), std::min<std::size_t>(read_buf_.size(), static_cast<std::size_t>(room)));
    if (n > 0) {
        // Whatever received() makes of them, no more bytes than these reach
        // the queue, so they fit the room the read was limited to.
        received(read_buf_.data(), static_cast<std::int32_t>(n));
        return ReadResult::data;
    }
    // End of file, or an I/O error such as a terminal's hang-up (EIO) or a
    // reset connection: the caller is gone.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        return ReadResult::lost;
    }
    return ReadResult::nothing;
}

void QueuedPort::reader_loop() {
    const int fd = input_fd();
    const int slice_ms = read_slice_ms();
    while (!stop_ && !hung_up_) {
        std::int32_t room = 0;
        const ReadWait w = wait_to_read(fd, slice_ms, room);
        if (w == ReadWait::stop) break;
        after_read_wait();
        if (w == ReadWait::again) continue;
        if (w == ReadWait::lost) {
            line_lost();
            break;
        }
        ReadResult r = ReadResult::nothing;
        {
            std::lock_guard<std::mutex> reading(read_mutex_);
            r = read_some();
        }
        if (r == ReadResult::lost) {
            // The reader ends here rather than spin on a dead descriptor.
            line_lost();
            break;
        }
    }
}

void QueuedPort::writer_loop() {
    const int fd = output_fd();
    while (!stop_) {
        data_to_send_.wait();
        // Cleared before the queue is looked at: bytes left over from here
        // on set it again.
        data_to_send_.reset();
        while (!stop_ && !push_output()) {
            // The device is full: wait until it takes more (or the workers stop).
            short revents = 0;
            const FdWait r = wait_for_fd(fd, POLLOUT, wake_.read_fd(), -1, revents);
            if (r == FdWait::error ||
                (r == FdWait::ready && (revents & (POLLHUP | POLLERR | POLLNVAL)) &&
                 !(revents & POLLOUT))) {
                line_lost();
            }
        }
    }
}
