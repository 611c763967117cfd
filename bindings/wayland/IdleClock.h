#pragma once
// The time since the user's last input, from the compositor's idle notifications
// (ext_idle_notifier_v1 where offered, else KDE's org_kde_kwin_idle, which sway 1.7 has). A
// notification fires a set time after the last input: a thread of its own notes when, so that
// the idle time is that set time plus the time since it fired; before it fires, or after input
// resumed, the user was active within the set time, and the idle time reads 0. The granularity
// is therefore kNotificationTimeout. The clock starts with its first reading: input before it is
// not known.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tovra::wayland {

inline constexpr std::chrono::milliseconds kNotificationTimeout{1000};

class IdleClock {
  public:
    IdleClock() = default;
    IdleClock(const IdleClock&) = delete;
    IdleClock& operator=(const IdleClock&) = delete;
    ~IdleClock();

    // Seconds since the last input; 0 while active, and without a compositor that notifies (the
    // reason in *why then, once per loss).
    double secondsIdle(std::string* why);

    // Thread plumbing.
    void idled();
    void resumed();

  private:
    void start();
    void run();

    std::mutex mutex_;
    std::condition_variable looked_;
    bool started_ = false;
    bool firstLook_ = false;
    bool connected_ = false;
    std::string failure_;
    bool failureTold_ = false;
    std::optional<std::chrono::steady_clock::time_point> idleSince_;  // when it fired
    int stop_ = -1;
    std::thread thread_;
};

}  // namespace tovra::wayland
