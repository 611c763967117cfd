#pragma once
// The time since the user's last input, from KWin's idle notifications (ext_idle_notifier_v1).
// A notification that fires after one second without input is watched by a thread of the
// clock's own on a connection of its own, so that its events are timed as they arrive and not
// when the host next asks.
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "Connection.h"

namespace tovra::kde {

class IdleClock {
  public:
    IdleClock() = default;
    ~IdleClock();
    IdleClock(const IdleClock&) = delete;
    IdleClock& operator=(const IdleClock&) = delete;

    // Seconds since the last input; 0 while less than the notification's second has passed, and
    // on the first call (which starts the watch) or when KWin cannot be reached.
    double secondsIdle();

  private:
    using Clock = std::chrono::steady_clock;
    bool start();
    void stop();
    void watch(DisplayHandle display);

    std::mutex startMutex_;  // one caller starts a watch at a time
    std::mutex mutex_;       // guards everything below
    std::thread thread_;
    int stopFd_ = -1;
    bool watching_ = false;
    std::optional<Clock::time_point> idleSince_;

    friend struct IdleEvents;
};

IdleClock& idleClock();

}  // namespace tovra::kde
