#include "SelectionWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "DataControl.h"

namespace tovra::wayland {

namespace {

// How often the thread looks for a compositor again after losing it.
constexpr int kReconnectPauseMilliseconds = 500;

enum class Wait { Events, Stop, Broken };

// Waits for the connection's next events (or the stop), and dispatches them.
Wait dispatchNext(DataControl& control, int stop) {
    wl_display* display = control.connection().display();
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) {
            return Wait::Broken;
        }
    }
    wl_display_flush(display);
    pollfd descriptors[] = {{wl_display_get_fd(display), POLLIN, 0}, {stop, POLLIN, 0}};
    if (poll(descriptors, 2, -1) < 0 || (descriptors[1].revents & POLLIN) != 0) {
        wl_display_cancel_read(display);
        return Wait::Stop;
    }
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
        return Wait::Broken;
    }
    return control.finished() ? Wait::Broken : Wait::Events;
}

bool stopped(int stop, int milliseconds) {
    pollfd descriptor{stop, POLLIN, 0};
    return poll(&descriptor, 1, milliseconds) > 0;
}

}  // namespace

SelectionWatcher::~SelectionWatcher() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(stop_, &one, sizeof one);
        thread_.join();
    }
    if (stop_ >= 0) {
        close(stop_);
    }
}

void SelectionWatcher::start() {
    std::unique_lock lock(mutex_);
    if (started_.load(std::memory_order_relaxed)) {
        return;
    }
    stop_ = eventfd(0, EFD_CLOEXEC);
    if (stop_ >= 0) {
        thread_ = std::thread([this] { run(); });
        // The count a host takes as its baseline covers the changes after it: wait for the
        // thread's device (its first attempt ends within the connection's deadline).
        changed_.wait(lock, [this] { return firstLook_; });
    }
    started_.store(true, std::memory_order_release);
}

void SelectionWatcher::lookedFirst() {
    {
        const std::lock_guard lock(mutex_);
        firstLook_ = true;
    }
    changed_.notify_all();
}

void SelectionWatcher::bump() {
    {
        const std::lock_guard lock(mutex_);
        count_.fetch_add(1, std::memory_order_relaxed);
    }
    changed_.notify_all();
}

bool SelectionWatcher::waitBeyond(std::int64_t from, std::chrono::steady_clock::duration limit) {
    count();
    std::unique_lock lock(mutex_);
    return changed_.wait_for(
        lock, limit, [this, from] { return count_.load(std::memory_order_relaxed) != from; });
}

void SelectionWatcher::run() {
    bool lost = false;
    for (;;) {
        std::string why;
        std::unique_ptr<DataControl> control = DataControl::open(why);
        lookedFirst();
        if (!control) {
            if (stopped(stop_, kReconnectPauseMilliseconds)) {
                return;
            }
            continue;
        }
        // What changed while we were away is not known: count it as a change.
        if (lost) {
            bump();
        }
        control->onSelection([this] { bump(); });
        Wait wait = Wait::Events;
        while ((wait = dispatchNext(*control, stop_)) == Wait::Events) {
        }
        if (wait == Wait::Stop) {
            return;
        }
        lost = true;
        if (stopped(stop_, kReconnectPauseMilliseconds)) {
            return;
        }
    }
}

}  // namespace tovra::wayland
