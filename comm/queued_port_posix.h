// QueuedPort: what the POSIX serial, stdio and telnet drivers share. Two worker
// threads move bytes between the descriptor and two RingBuffer queues, each
// queue under its own lock; the game thread only touches the queues.
//
// Waiting is done on condition variables rather than by polling: a byte the
// reader queues wakes wait_input() and read_block() at once, a lost carrier
// wakes them too, and every wait of a worker is bounded or interruptible so
// stopping the workers never hangs on the device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "comm/comm_port.h"
#include "comm/manual_reset_event.h"
#include "comm/ring_buffer.h"
#include "comm/wake_pipe_posix.h"

class QueuedPort : public CommPort {
  public:
    ~QueuedPort() override;

    void get_buffer_status(std::int32_t& input_free, std::int32_t& output_free,
                           std::int32_t& input_used, std::int32_t& output_used) override;
    bool char_available() override;
    bool ready_to_send(std::int32_t count) override;
    std::uint8_t read_char() override;
    bool send_char(std::uint8_t ch) override;
    /// Waits while the output queue lacks room for the block (at most its
    /// capacity) and the carrier holds, then queues what fits.
    void send_block(const std::uint8_t* data, std::int32_t count, std::int32_t& written) override;
    /// Waits while fewer than `count` bytes (at most the queue's capacity) are
    /// queued, the carrier holds and the workers run; then takes up to count.
    void read_block(std::uint8_t* data, std::int32_t count, std::int32_t& read) override;
    void purge_output() override;
    void purge_input() override;
    bool wait_input(int timeout_ms) override;
    /// With `close_too` the driver lets go of the line (close()); otherwise
    /// only the workers stop, and resume(false) starts them again.
    void suspend(bool close_too) override;

    /// True while the reader and writer threads run.
    bool workers_running() const { return started_; }

  protected:
    QueuedPort();

    /// Starts both workers; false when they run already or cannot start.
    bool start_workers();
    /// Stops and joins both workers (each ends within about half a second).
    void stop_workers();
    /// Lets the writer send what is queued for up to `timeout_ms` while the
    /// carrier holds, then stops the workers.
    void drain_and_stop(int timeout_ms);

    virtual void reader_loop() = 0;
    virtual void writer_loop() = 0;
    /// Bytes the writer has taken off the queue but not yet sent.
    virtual std::int32_t unsent_bytes() { return 0; }
    /// Run from the program's exit chain: the driver lets go of the device.
    virtual void on_program_exit() = 0;

    /// Wakes every waiter for input (after queuing bytes or a carrier change).
    void notify_input();
    /// Wakes a reader waiting for room in the input queue.
    void notify_input_room();

    /// Marks the line lost (end of file, an I/O error, the peer gone) and
    /// wakes every waiter; carrier() reports it through `hung_up_`.
    void line_lost();

    /// What one wait of a reader ended with.
    enum class ReadWait { readable, again, stop, lost };
    /// Waits while the input queue is full, then up to `slice_ms` for `fd` to
    /// be readable. `room` gets the free space of the queue; `stop` when the
    /// workers are stopping, `lost` when the descriptor fails or is closed.
    ReadWait wait_to_read(int fd, int slice_ms, std::int32_t& room);
    /// Queues bytes the reader received and wakes whoever waits for them.
    void queue_input(const std::uint8_t* data, std::int32_t count);

    /// The reader of a driver whose caller's bytes come straight off `fd`:
    /// queues them until the workers stop or the line is lost.
    void read_descriptor(int fd, int slice_ms);
    /// Run by read_descriptor() after each wait that did not stop it.
    virtual void after_read_wait() {}
    /// The writer of a driver that sends the queued bytes straight to `fd`
    /// (dropping them once the line is lost).
    void write_descriptor(int fd);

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
    std::uint64_t out_generation_ = 0;  // changes when the output queue is purged

    /// Waits for output to send: woken by the first byte queued, it gives
    /// the game a moment (kCoalesceMs) to queue the rest of a screen, unless
    /// a flush is asked for. Returns false when nothing came within the
    /// worker's slice. Clears both events before returning true.
    bool wait_for_output();
    /// Asks the writer to send what is queued now, without the pause.
    void request_flush();

    /// How long the writer lets one-byte sends gather into one device write.
    static constexpr int kCoalesceMs = 2;
    /// Queued bytes past which the writer is woken at once.
    static constexpr std::int32_t kFlushBytes = 1024;
    /// How long a driver letting go of its line gives the queued output.
    static constexpr int kDrainMs = 2000;

    ManualResetEvent data_to_send_{true};
    ManualResetEvent flush_now_{false};
    WakePipe wake_;

  private:
    std::thread reader_, writer_;
    int exit_token_ = -1;
};
