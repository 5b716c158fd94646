// ManualResetEvent: a flag that threads can wait for. It stays set until
// reset(), waking every waiter, as the drivers' workers expect. Setting an
// event that is already set costs one atomic read, so a sender may set it for
// every byte it queues.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class ManualResetEvent {
  public:
    explicit ManualResetEvent(bool initially_set = false) : set_(initially_set) {}

    void set() {
        if (set_.load(std::memory_order_acquire)) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            set_.store(true, std::memory_order_release);
        }
        cv_.notify_all();
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        set_.store(false, std::memory_order_release);
    }
    bool is_set() const { return set_.load(std::memory_order_acquire); }
    /// Waits for the event, however long it takes.
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return set_.load(std::memory_order_acquire); });
    }
    /// Waits up to `timeout_ms` for the event; true when it is set.
    bool wait_for(int timeout_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [this] { return set_.load(std::memory_order_acquire); });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<bool> set_;
};
