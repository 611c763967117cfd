/*
 * Measures how long the user has been idle with a background thread that has its own Wayland
 * connection. The compositor reports idling and resuming there, and the listeners keep the start
 * of the idle time in idleSince_, which secondsIdle turns into seconds. mutex_ guards the state
 * shared with the thread, while startMutex_ lets one caller at a time restart the watch. The
 * thread starts on the first query, and when it has ended, the next query joins it and starts
 * another.
 */
#include "IdleClock.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "KdeLog.h"
#include "ext-idle-notify-v1-client-protocol.h"

namespace tovra::kde {

namespace {

// Used twice, and both uses must agree: it is the idle time asked of the compositor and the time
// idled() counts back.
constexpr std::chrono::milliseconds kNotificationTimeout{1000};

// The objects of the watch's connection, destroyed before it is closed.
struct Watched {
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* notifier = nullptr;
    ext_idle_notification_v1* notification = nullptr;
    // The notification goes first, ahead of the notifier and the seat it was made from.
    ~Watched() {
        if (notification != nullptr) {
            ext_idle_notification_v1_destroy(notification);
        }
        if (notifier != nullptr) {
            ext_idle_notifier_v1_destroy(notifier);
        }
        if (seat != nullptr) {
            wl_seat_destroy(seat);
        }
        if (registry != nullptr) {
            wl_registry_destroy(registry);
        }
    }
};

// Runs during the round trip in watch(). The first notifier and the first seat are kept and later
// ones ignored, so no bound object is overwritten and leaked.
void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t /*version*/) {
    Watched& watched = *static_cast<Watched*>(data);
    const std::string_view offered(interface);
    if (offered == ext_idle_notifier_v1_interface.name && watched.notifier == nullptr) {
        watched.notifier = static_cast<ext_idle_notifier_v1*>(
            wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    } else if (offered == wl_seat_interface.name && watched.seat == nullptr) {
        watched.seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}
// libwayland aborts on an event whose listener entry is null, so even an ignored event needs a
// function.
void globalRemove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistryListener{global, globalRemove};

// Called from the watch's thread and the caller's.
void logOnce(const std::string& why) {
    static std::mutex mutex;
    static std::optional<std::chrono::steady_clock::time_point> last;
    const std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    // The limit is shared by all reasons: a different one within ten seconds of the last line is
    // dropped too. Without it, a host that polls while no watch can run would log on every call.
    if (!last || now - *last >= std::chrono::seconds(10)) {
        last = now;
        kdeLog("KDE: no idle time: " + why);
    }
}

}  // namespace

// The listeners run on the watch's thread while secondsIdle reads on the caller's, hence the lock
// in each.
struct IdleEvents {
    static void idled(void* data, ext_idle_notification_v1*) {
        IdleClock& clock = *static_cast<IdleClock*>(data);
        const std::lock_guard lock(clock.mutex_);
        // The event comes one timeout after the last input, so the idle time began that much
        // earlier. An event at 10.0 s stores 9.0 s, and a query at 12.5 s returns 3.5.
        clock.idleSince_ = IdleClock::Clock::now() - kNotificationTimeout;
    }
    static void resumed(void* data, ext_idle_notification_v1*) {
        IdleClock& clock = *static_cast<IdleClock*>(data);
        const std::lock_guard lock(clock.mutex_);
        clock.idleSince_.reset();
    }
    static constexpr ext_idle_notification_v1_listener kListener{idled, resumed};
};

// The thread works on this object and a joinable std::thread must not be destroyed, so it has to
// end first.
IdleClock::~IdleClock() {
    stop();
}

double IdleClock::secondsIdle() {
    const std::lock_guard starting(startMutex_);
    std::unique_lock lock(mutex_);
    if (!watching_) {
        // stop() and start() lock mutex_ themselves, and the ending thread needs it too, so
        // holding it here would deadlock. startMutex_ stays held, which keeps a second caller from
        // starting another watch.
        lock.unlock();
        stop();  // a watch that ended: its thread is joined before a new one starts
        start();
        // Nothing is known yet. The result stays 0 until the first idle event arrives, so idle
        // times under a second also read as 0.
        return 0;
    }
    if (!idleSince_) {
        return 0;
    }
    return std::chrono::duration<double>(Clock::now() - *idleSince_).count();
}

bool IdleClock::start() {
    std::string why;
    DisplayHandle display = connectToCompositor(why);
    if (!display) {
        logOnce(why);
        return false;
    }
    // Held until thread_ is stored, so a watch that fails at once cannot clear watching_ before it
    // was set, and finds stopFd_ ready.
    const std::lock_guard lock(mutex_);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) {
        logOnce("no event descriptor");
        return false;
    }
    watching_ = true;
    idleSince_.reset();
    thread_ = std::thread([this, held = display.release()] { watch(DisplayHandle(held)); });
    return true;
}

// Wakes the thread, joins it, then closes the descriptor. The thread is moved out under the lock
// but joined without it, because watch() locks mutex_ before it returns. With no thread and no
// descriptor this does nothing.
void IdleClock::stop() {
    std::thread ended;
    {
        const std::lock_guard lock(mutex_);
        if (stopFd_ >= 0) {
            const std::uint64_t one = 1;
            (void)::write(stopFd_, &one, sizeof one);
        }
        ended = std::move(thread_);
    }
    if (ended.joinable()) {
        ended.join();
    }
    // Closed only after the join: the thread may poll the descriptor until then, and a closed
    // number could be reused for something else.
    const std::lock_guard lock(mutex_);
    if (stopFd_ >= 0) {
        ::close(stopFd_);
        stopFd_ = -1;
    }
}

void IdleClock::watch(DisplayHandle display) {
    {
        // The inner scope destroys these objects while the display is still open; the parameter
        // closes it when the function returns.
        Watched watched;
        watched.registry = wl_display_get_registry(display.get());
        wl_registry_add_listener(watched.registry, &kRegistryListener, &watched);
        // When this succeeds, the globals announced at connection have all passed through
        // global(), so a null notifier or seat means it was not offered.
        if (!roundTrip(display.get(), std::chrono::seconds(5))) {
            logOnce("the compositor did not answer");
        } else if (watched.notifier == nullptr || watched.seat == nullptr) {
            logOnce("the compositor offers no ext_idle_notifier_v1");
        } else {
            watched.notification = ext_idle_notifier_v1_get_idle_notification(
                watched.notifier, static_cast<std::uint32_t>(kNotificationTimeout.count()),
                watched.seat);
            ext_idle_notification_v1_add_listener(watched.notification, &IdleEvents::kListener,
                                                  this);
            int stopFd = -1;
            {
                // The copy stays valid for the whole loop, since stop() joins this thread before
                // it closes the descriptor.
                const std::lock_guard lock(mutex_);
                stopFd = stopFd_;
            }
            wl_display* shown = display.get();
            for (;;) {
                while (wl_display_prepare_read(shown) != 0) {
                    wl_display_dispatch_pending(shown);
                }
                wl_display_flush(shown);
                pollfd ready[2] = {{wl_display_get_fd(shown), POLLIN, 0}, {stopFd, POLLIN, 0}};
                // Waits without a timeout; a message from the compositor or the write in stop()
                // ends it.
                const int polled = ::poll(ready, 2, -1);
                if (polled < 0 || ready[1].revents != 0) {
                    // The read was prepared above and will not happen on this path, so it must be
                    // withdrawn before leaving or going round.
                    wl_display_cancel_read(shown);
                    if (polled < 0 && errno == EINTR) {
                        continue;
                    }
                    break;
                }
                if (wl_display_read_events(shown) < 0 || wl_display_dispatch_pending(shown) < 0) {
                    break;
                }
            }
        }
    }
    // Reached on every way out. It makes the next secondsIdle start a new watch, and clears the
    // start time so that none is left over from a dead connection.
    const std::lock_guard lock(mutex_);
    watching_ = false;
    idleSince_.reset();
}

IdleClock& idleClock() {
    // Created on first use; its destructor at program exit stops the thread.
    static IdleClock clock;
    return clock;
}

}  // namespace tovra::kde
