// QueuedPort: what the POSIX serial, stdio and telnet drivers share. The
// caller's bytes come in through a reader thread into a RingBuffer; the
// game's bytes go into a second RingBuffer and from there to the descriptor
// straight from the thread that sends them, whenever the descriptor takes
// them. A writer thread only moves what the descriptor could not take at once
// (a slow line, a full socket buffer). Each queue has its own lock.
//
// Nothing polls while the line is idle. The reader sleeps in poll() on its
// descriptor and a wake-up pipe (only a full input queue has it look at the
// descriptor for a hang-up every slice); the writer sleeps until bytes are
// left over and then in poll() for room. The game thread's wait_input()
// sleeps in poll() on the descriptor too (and on the driver's input pipe and
// the program's signal pipe) and reads the caller's bytes itself, so a key
// wakes one thread only: while the game thread waits for input, and for
// kReaderTakesOverMs after each of its waits (the time a screen takes to
// draw), a reader that waits without a time limit (stdio, telnet) leaves the
// descriptor alone and sleeps on a timer the game thread sets as it leaves
// its wait. Only when the game stays away longer (a pause, a long piece of
// work, a full output queue) does the reader take the descriptor over again,
// so input is still queued, telnet options answered and a hang-up seen while
// the game is busy. A byte the reader queues wakes wait_input() and
// read_block() at once, a lost carrier wakes them too, and stopping the
// workers wakes every wait of theirs, so it never hangs on the device.
//
// Both workers and the game thread's wait are this class's own; a driver only
// says where its bytes go and come from (output_fd(), input_fd(), receive())
// and what its received bytes mean (received(): telnet takes its commands out
// there), so every driver has the same hang-up, full-queue and stop handling.
//
// One-byte sends (the game's way of painting) gather in the queue and go out
// together when the door next waits for a key, when a send block's worth has
// gathered, or when the first of them has waited kCoalesceMs by the time a
// later group of them comes; a send of a whole block goes out at once.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/caller_port.h"
#include "comm/manual_reset_event.h"
#include "comm/ring_buffer.h"
#include "comm/wake_pipe_posix.h"

class QueuedPort : public CallerPort {
  public:
    ~QueuedPort() override;

    // What the door uses (CallerPort).
    bool char_available() override;
    std::uint8_t read_char() override;
    bool wait_input(int timeout_ms) override;
    bool wakes_on_input() const override { return true; }
    bool wait_input_or(std::intptr_t other, int timeout_ms) override;
    /// Gathers the byte in a small area of the sending thread's own and moves
    /// it into the queue with the next ones (one lock for many bytes); false
    /// when the queue has no room for it.
    bool send_char(std::uint8_t ch) override;
    void send_chars(const std::uint8_t* data, std::size_t count) override;
    void flush_output() override;
    /// Sends what was gathered, then counts what the queue and the driver
    /// still hold.
    std::int32_t output_pending() override;

    // The queues and the line, for the driver's creator and tests.
    /// Adopts the descriptor the BBS handed over and starts the workers;
    /// is_ok() tells whether it worked.
    virtual void open_handle(CommHandle handle) = 0;
    /// False when the last open, adoption or resume failed.
    bool is_ok() const { return !open_failed; }
    /// The free and used bytes of both queues (output used includes what
    /// the driver took off the queue and has not sent yet).
    void get_buffer_status(std::int32_t& input_free, std::int32_t& output_free,
                           std::int32_t& input_used, std::int32_t& output_used);
    /// Whether the output queue has room for `count` bytes.
    bool ready_to_send(std::int32_t count);
    /// Waits while the output queue lacks room for the block (at most its
    /// capacity), the carrier holds and the stall procedure (CallerPort) does
    /// not give the caller up, then queues what fits.
    void send_block(const std::uint8_t* data, std::int32_t count, std::int32_t& written);
    /// send_block() of the text's bytes.
    void send_string(const std::string& text);
    /// Waits while fewer than `count` bytes (at most the queue's capacity) are
    /// queued, the carrier holds and the workers run; then takes up to count.
    void read_block(std::uint8_t* data, std::int32_t count, std::int32_t& read);
    virtual void purge_output();
    virtual void purge_input();
    /// With `close_too` the driver lets go of the line (close()); otherwise
    /// only the workers stop, and resume(false) starts them again.
    void suspend(bool close_too);
    /// Starts the workers again after suspend(); with `reopen` the driver
    /// first takes its line up again where it let go of it.
    virtual void resume(bool reopen) = 0;

    bool open_failed = false;

    /// True while the reader and writer threads run.
    bool workers_running() const { return started_; }

  protected:
    QueuedPort();

    /// Starts both workers; false when they run already or cannot start.
    bool start_workers();
    /// Stops and joins both workers.
    void stop_workers();
    /// Lets the writer send what is queued for up to `timeout_ms` while the
    /// carrier holds, then stops the workers.
    void drain_and_stop(int timeout_ms);

    /// Bytes taken off the queue but not yet sent.
    virtual std::int32_t unsent_bytes() { return 0; }
    /// Moves queued output to the device as far as it takes it now, from
    /// whichever thread calls (one at a time); false when bytes are left
    /// because the device is full. Bytes queued after the line was lost are
    /// dropped. The default writes the queue to output_fd().
    virtual bool push_output();
    /// The descriptor the game's bytes go to.
    virtual int output_fd() const = 0;
    /// The descriptor the caller's bytes come from.
    virtual int input_fd() const = 0;
    /// How often (milliseconds) the reader also wakes while nothing comes,
    /// to run after_read_wait(); negative: only for bytes, a hang-up or the
    /// stop. The default never does.
    virtual int read_slice_ms() const { return -1; }
    /// Run by the reader after each wait that did not stop it.
    virtual void after_read_wait() {}
    /// Takes up to `size` bytes input_fd() holds now, never waiting: the
    /// count, 0 at end of file, or -1 with errno set. The default read()s
    /// the descriptor, which the driver has made non-blocking.
    virtual ssize_t receive(std::uint8_t* buf, std::size_t size);
    /// What the driver makes of bytes received (under read_mutex_): the
    /// caller's bytes go on with queue_input(), never more of them than were
    /// received. The default queues them as they come.
    virtual void received(const std::uint8_t* data, std::int32_t count) {
        queue_input(data, count);
    }
    /// Pushes the queue now; whatever the device cannot take yet is left to
    /// the writer, which is woken for it.
    void send_now();
    /// Moves the bytes send_char() gathered into the queue (the sending
    /// thread only), sending the queue when its batch is due.
    void move_gathered();
    /// Notes the start of a batch of one-byte sends, or tells whether the
    /// batch under way has waited long enough (under out_mutex_).
    bool batch_due();
    /// Run from the program's exit chain: the driver lets go of the device.
    virtual void on_program_exit() = 0;

    /// Wakes every waiter for input (after queuing bytes or a carrier change).
    void notify_input();
    /// Wakes a reader waiting for room in the input queue.
    void notify_input_room();

    /// Counts bytes the device took (whichever thread wrote them): what tells
    /// a send waiting for room that the caller still reads.
    void note_output_taken() { ++output_taken_; }

    /// Marks the line lost (end of file, an I/O error, the peer gone) and
    /// wakes every waiter; carrier() reports it through `hung_up_`.
    void line_lost();

    /// Bytes the output device holds that the caller has not taken yet (a
    /// socket's unacknowledged ones, a terminal's unsent ones); -1 when it
    /// cannot tell.
    int device_backlog();
    /// Queues bytes the reader received and wakes whoever waits for them.
    void queue_input(const std::uint8_t* data, std::int32_t count);

    std::atomic<bool> stop_{false};
    bool started_ = false;              // game thread only
    std::atomic<bool> hung_up_{false};  // set by line_lost(); a driver clears it on adopting a line

    std::mutex in_mutex_;
    std::condition_variable in_cv_;       // bytes queued, or the carrier changed
    std::condition_variable in_room_cv_;  // room made in the input queue
    RingBuffer in_;

    std::mutex out_mutex_;
    std::condition_variable out_room_cv_;  // room made in the output queue
    RingBuffer out_;
    std::uint64_t out_generation_ = 0;            // changes when the output queue is purged
    std::atomic<std::uint64_t> output_taken_{0};  // writes the device took some of

    /// How long one-byte sends may gather before the next one sends them.
    static constexpr int kCoalesceMs = 2;
    /// Queued bytes past which the queue is sent at once.
    static constexpr std::int32_t kFlushBytes = 16384;
    /// How long a driver letting go of its line gives the queued output.
    static constexpr int kDrainMs = 2000;

    ManualResetEvent data_to_send_{false};  // bytes are left for the writer
    WakePipe wake_;                         // stops the workers' polls
    WakePipe input_ready_;                  // readable once input was queued or the line changed

    std::mutex write_mutex_;        // one push_output() at a time (generic push)
    std::mutex read_mutex_;         // one read_some() at a time
    bool output_terminal_ = false;  // output_fd() is a terminal (set at start)
    // When the oldest byte still queued by a one-byte send came (0: none).
    std::chrono::steady_clock::time_point batch_started_{};
    /// One-byte sends gathered before they go into the queue together; the
    /// clock is looked at once for each such group, not for every byte.
    static constexpr std::int32_t kGatherBytes = 64;
    std::array<std::uint8_t, kGatherBytes> gathered_{};  // sending thread only
    std::int32_t gathered_count_ = 0;
    std::int32_t gather_room_ = 0;  // room the queue surely had at the last move

  private:
    /// The reader: waits for input_fd() and has read_some() take what it
    /// holds, until the workers stop or the line is lost.
    void reader_loop();
    /// The writer: sleeps until send_now() leaves bytes over, then pushes
    /// them as output_fd() takes more (dropping them once the line is lost).
    void writer_loop();
    /// What one read_some() did.
    enum class ReadResult { data, nothing, lost };
    /// Receives what the descriptor holds now (one chunk, never waiting) and
    /// hands it to received(), as far as the input queue has room. Called
    /// under read_mutex_, by the reader or by the game thread's own input
    /// wait, whichever sees the bytes first.
    ReadResult read_some();
    /// What one wait of a reader ended with.
    enum class ReadWait { readable, again, stop, lost };
    /// Waits while the input queue is full (ending as `lost` when the far end
    /// goes meanwhile, see far_end_gone()), then up to `slice_ms` (negative:
    /// as long as it takes) for `fd` to be readable. `room` gets the free space of the queue;
    /// `stop` when the workers are stopping, `lost` when the descriptor fails or is closed.
    /// A wait with no time limit first sleeps while the game thread watches
    /// the descriptor itself (see the top of this file).
    ReadWait wait_to_read(int fd, int slice_ms, std::int32_t& room);
    /// Whether the far end of `fd` has gone (closed, hung up, failed) even
    /// though bytes it sent are still waiting to be read.
    static bool far_end_gone(int fd);
    std::vector<std::uint8_t> read_buf_;  // under read_mutex_

    /// The game thread's input wait begins or ends (the game thread only).
    void game_wait_begins();
    void game_wait_ends();
    /// Whether the game thread watches the descriptor now (the reader asks).
    bool game_watching() const;
    /// Ends the reader's step aside at once: the game thread is about to
    /// wait on the input queue alone (read_block()).
    void reader_take_over();
    /// Sleeps while game_watching(); false when the workers are stopping.
    bool sleep_while_game_watches();
    void set_away_timer(std::int64_t ns);
    void close_away_timer();

    /// How long after the game thread's input wait the reader keeps off the
    /// descriptor.
    static constexpr int kReaderTakesOverMs = 50;
    std::atomic<bool> game_waiting_{false};
    // steady_clock nanoseconds when the game thread last left its input wait.
    std::atomic<std::int64_t> game_left_ns_{0};
    int away_timer_ = -1;          // a timer descriptor, readable kReaderTakesOverMs after that
    bool away_timer_set_ = false;  // game thread only
    bool game_reading_ = false;    // under read_mutex_: the game thread's own read_some()

    std::thread reader_, writer_;
    int exit_token_ = -1;
};
