#pragma once
// Hears of every change of the CLIPBOARD selection's owner (XFixes) on a thread of its own, with
// a connection of its own, and counts it at once: a poll of the change count then costs no round
// trip to the server.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <xcb/xcb.h>

#include "ClipboardChangeCount.h"

namespace tovra::x11::clipboard {

class SelectionWatcher {
  public:
    explicit SelectionWatcher(ClipboardChangeCount& count);
    ~SelectionWatcher();
    SelectionWatcher(const SelectionWatcher&) = delete;
    SelectionWatcher& operator=(const SelectionWatcher&) = delete;

    // Starts watching unless it is watching already; after a failure (no server, a server that
    // went away) it tries again at most once a second. Once this returns with the watcher
    // running, every later change of the owner is counted.
    void ensureWatching() {
        if (!watching_.load(std::memory_order_acquire)) {
            start();
        }
    }

  private:
    static constexpr auto kRetryInterval = std::chrono::seconds(1);

    void start();
    void stop();
    void watch(xcb_connection_t* connection, std::uint8_t firstEvent);

    ClipboardChangeCount& count_;
    std::atomic<bool> watching_{false};
    std::mutex startMutex_;
    std::chrono::steady_clock::time_point lastAttempt_{};
    bool watchedBefore_ = false;
    int wakeFd_ = -1;  // an eventfd that tells the thread to end
    std::thread thread_;
};

}  // namespace tovra::x11::clipboard
