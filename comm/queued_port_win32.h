// Win32QueuedPort: what the Windows serial and telnet drivers share. Two
// worker threads (a reader and a writer) move bytes between the connection
// and two RingBuffer queues; each queue has its own critical section, and
// manual-reset events wake the workers. The game thread only touches the
// queues.
//
// Nothing polls while the line is idle. The reader sleeps on its device and
// the stop event; the writer sleeps until bytes are queued. A byte the reader
// queues, a lost line and the end of the workers set the input event, which
// the game thread's wait_input() and wait_input_or() sleep on together with
// the program's signal handle; a reader held back by a full input queue
// sleeps until the game takes from it.
//
// A driver whose line ends in band, after the caller's bytes (a socket's
// close), has the reader go on reading while the queue is full, up to
// read_ahead_max_ bytes more, held in order behind the queue: the end of a
// connection behind keys typed far ahead is seen then, not only once the
// game has taken them all (Windows sockets tell no close while bytes wait
// to be read).
#pragma once

#include <winsock2.h>  // before windows.h, which it includes

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/caller_port.h"
#include "comm/ring_buffer.h"

/// A critical section held for one scope.
class SectionLock {
  public:
    explicit SectionLock(CRITICAL_SECTION& section) : section_(section) {
        EnterCriticalSection(&section_);
    }
    ~SectionLock() { LeaveCriticalSection(&section_); }
    SectionLock(const SectionLock&) = delete;
    SectionLock& operator=(const SectionLock&) = delete;

  private:
    CRITICAL_SECTION& section_;
};

class Win32QueuedPort : public CallerPort {
  public:
    ~Win32QueuedPort() override;

    // What the door uses (CallerPort).
    bool char_available() override;
    std::uint8_t read_char() override;
    /// Wakes as soon as the reader queues a byte, the connection is lost,
    /// the workers stop or the program is asked to end.
    bool wait_input(int timeout_ms) override;
    /// True while the workers run: their events end the wait.
    bool wakes_on_input() const override { return started_; }
    /// As wait_input(), and also ends when the handle `other` is signalled.
    bool wait_input_or(std::intptr_t other, int timeout_ms) override;
    bool send_char(std::uint8_t ch) override;
    /// What the queue and the writer still hold.
    std::int32_t output_pending() override;

    // The queues and the line, for the driver's creator and tests.
    /// Adopts the handle the BBS handed over and starts the workers;
    /// is_ok() tells whether it worked.
    virtual void open_handle(CommHandle handle) = 0;
    /// False when the last open, adoption or resume failed.
    bool is_ok() const { return !open_failed; }
    void get_buffer_status(std::int32_t& input_free, std::int32_t& output_free,
                           std::int32_t& input_used, std::int32_t& output_used);
    /// Whether the output queue has room for `count` bytes.
    bool ready_to_send(std::int32_t count);
    /// Waits while the output queue lacks room for the block (at most its
    /// capacity), the carrier holds and the stall procedure (CallerPort) does
    /// not give the caller up, then queues what fits and reports that count. The writer's taking
    /// from the queue wakes the wait.
    void send_block(const std::uint8_t* data, std::int32_t count, std::int32_t& written);
    /// send_block() of the text's bytes.
    void send_string(const std::string& text);
    /// Waits while fewer than `count` bytes (at most the queue's capacity)
    /// are queued, the carrier holds and the workers run; then takes up to
    /// `count` and reports that count. A byte queued wakes the wait.
    void read_block(std::uint8_t* data, std::int32_t count, std::int32_t& read);
    virtual void purge_output();
    virtual void purge_input();
    /// Stops the workers; with `close_too` the driver lets go of the line.
    virtual void suspend(bool close_too) = 0;
    /// Starts the workers again; with `reopen` the driver first takes its
    /// line up again.
    virtual void resume(bool reopen) = 0;

    bool open_failed = false;

    /// True while the reader and writer threads run.
    bool workers_running() const { return started_; }

    static constexpr DWORD kWorkerStack = 16384;
    /// How long stopping waits for each worker before it steps harder.
    static constexpr DWORD kStopWaitMs = 1000;

  protected:
    Win32QueuedPort();

    /// Starts both workers; false when they run already or cannot start.
    bool start_workers();
    /// Stops both workers. Each is asked to end and given kStopWaitMs; one
    /// that is still stuck in a device call has its I/O cancelled and gets
    /// another moment; only then is it terminated.
    void stop_workers();

    virtual void reader_loop() = 0;
    virtual void writer_loop() = 0;
    /// Wakes workers blocked in their own waits (beyond the shared events).
    virtual void wake_workers() {}
    /// Cancels device I/O a worker may be blocked in.
    virtual void cancel_worker_io() {}
    /// Bytes taken off the output queue by the writer but not yet sent;
    /// called with out_lock_ held (a driver takes its own lock after it).
    virtual std::int32_t unsent_bytes() { return 0; }
    /// Run from the program's exit chain: stop the workers, keep the handle.
    virtual void on_program_exit() {
        drain_output(kDrainMs);
        stop_workers();
    }
    static constexpr int kDrainMs = 3000;
    /// Upper bound of one wait of the game thread in read_block(),
    /// send_block() and drain_output(): a carrier change no worker reports
    /// (a modem line of a device without line events) is still seen this
    /// soon. Idle key waits do not use it.
    static constexpr DWORD kWaitSliceMs = 50;

    /// Lets the writer send what is queued for up to `timeout_ms` while the
    /// carrier holds and the workers run (the farewell screen of a session
    /// must reach the caller before the workers stop).
    void drain_output(int timeout_ms);
    /// Queues received bytes (reader thread) and wakes a waiting game; what
    /// the queue has no room for is held behind it (see read_ahead_max_).
    std::int32_t queue_input(const std::uint8_t* data, std::int32_t count);
    /// Wakes a game thread waiting for input (a byte, or a lost carrier).
    void notify_input() { SetEvent(input_event_); }
    /// Wakes a game thread waiting for room in the output queue (the writer
    /// took bytes off it, or gave up on them).
    void notify_output_room() { SetEvent(output_room_); }
    /// Reader thread: sleeps while the input queue is full (and the bytes
    /// held behind it are at read_ahead_max_), until the game takes from it
    /// or the workers stop. Returns the room there is then, at most the
    /// queue's capacity (0 when stopping).
    std::int32_t wait_for_input_room();
    /// Most bytes the reader holds behind a full input queue (0: none; it
    /// then waits for the game to take some first).
    std::int32_t read_ahead_max_ = 0;

    std::atomic<bool> stop_{false};
    std::atomic<bool> started_{false};

    CRITICAL_SECTION in_lock_;
    RingBuffer in_;
    /// Under in_lock_: bytes read while the queue was full, to follow it (only
    /// ever non-empty while the queue is full).
    std::vector<std::uint8_t> held_;
    CRITICAL_SECTION out_lock_;
    RingBuffer out_;

    HANDLE data_to_send_ = nullptr;  // manual reset: the writer has work
    HANDLE input_event_ = nullptr;   // manual reset: input queued or carrier changed
    HANDLE stop_event_ = nullptr;    // manual reset: the workers are to end
    HANDLE output_room_ = nullptr;   // manual reset: the writer took from the queue
    HANDLE input_room_ = nullptr;    // manual reset: the game took from the input queue

  private:
    /// Under in_lock_: moves held bytes into the room the game made.
    void take_in_held();
    /// Waits for the input event, `other` (when not null) and the signal
    /// handle; true when input is queued.
    bool wait_input_handles(HANDLE other, int timeout_ms);
    /// Sleeps on `event` for at most `ms`, waking for the stop of the workers
    /// too (game thread, in read_block/send_block/drain_output).
    void wait_event_slice(HANDLE event, DWORD ms);

    std::atomic<bool> reader_wants_room_{false};

    static DWORD WINAPI reader_entry(LPVOID self);
    static DWORD WINAPI writer_entry(LPVOID self);
    void stop_one(HANDLE& thread);

    HANDLE reader_ = nullptr;
    HANDLE writer_ = nullptr;
    int exit_token_ = -1;
};
