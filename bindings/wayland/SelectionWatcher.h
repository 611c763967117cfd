#pragma once
// Counts the clipboard's changes on a thread of its own: a data-control connection whose device
// reports every new selection. Reading the count is one atomic load, so a host may poll it as
// often as it likes; the thread starts on the first read.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tovra::wayland {

class SelectionWatcher {
  public:
    SelectionWatcher() = default;
    SelectionWatcher(const SelectionWatcher&) = delete;
    SelectionWatcher& operator=(const SelectionWatcher&) = delete;
    ~SelectionWatcher();

    std::int64_t count() {
        if (!started_.load(std::memory_order_acquire)) {
            start();
        }
        return count_.load(std::memory_order_relaxed);
    }
    // Waits until the count has passed from, or the time is up; true when it has. Our own
    // changes are counted before the call that made them returns.
    bool waitBeyond(std::int64_t from, std::chrono::steady_clock::duration limit);

  private:
    void start();
    void run();
    void bump();
    void lookedFirst();

    std::atomic<bool> started_{false};
    std::atomic<std::int64_t> count_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool firstLook_ = false;  // the thread has made its first attempt to connect
    int stop_ = -1;           // an eventfd that ends the thread
    std::thread thread_;
};

}  // namespace tovra::wayland
