/*
 * Measures the user's idle time with a worker thread that stays subscribed to the compositor. The
 * first secondsIdle call starts the thread and waits for its first attempt to connect; from then
 * on run alternates between subscribe and serve until the stop eventfd is written. Events
 * dispatched on that thread reach idled and resumed, which set or clear idleSince_ under mutex_,
 * and secondsIdle computes its answer from that under the same lock.
 */
#include "IdleClock.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>

#include "WaylandConnection.h"
#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

namespace tovra::wayland {

namespace {

constexpr int kReconnectPauseMilliseconds = 500;
constexpr auto kTimeout = static_cast<std::uint32_t>(kNotificationTimeout.count());

const ext_idle_notification_v1_listener kExtListener = {
    [](void* data, ext_idle_notification_v1*) { static_cast<IdleClock*>(data)->idled(); },
    [](void* data, ext_idle_notification_v1*) { static_cast<IdleClock*>(data)->resumed(); },
};

const org_kde_kwin_idle_timeout_listener kKdeListener = {
    [](void* data, org_kde_kwin_idle_timeout*) { static_cast<IdleClock*>(data)->idled(); },
    [](void* data, org_kde_kwin_idle_timeout*) { static_cast<IdleClock*>(data)->resumed(); },
};

// One notification on its own connection, released in order.
struct Notification {
    // Members are destroyed after the destructor's body has run, so the connection outlives every
    // proxy released there.
    std::unique_ptr<Connection> connection;
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* notifier = nullptr;
    ext_idle_notification_v1* notification = nullptr;
    org_kde_kwin_idle* kdeIdle = nullptr;
    org_kde_kwin_idle_timeout* kdeTimeout = nullptr;

    ~Notification() {
        if (notification != nullptr) {
            ext_idle_notification_v1_destroy(notification);
        }
        if (notifier != nullptr) {
            ext_idle_notifier_v1_destroy(notifier);
        }
        if (kdeTimeout != nullptr) {
            org_kde_kwin_idle_timeout_release(kdeTimeout);
        }
        if (kdeIdle != nullptr) {
            org_kde_kwin_idle_destroy(kdeIdle);
        }
        if (seat != nullptr) {
            wl_seat_destroy(seat);
        }
    }
};

std::unique_ptr<Notification> subscribe(IdleClock& clock, std::string& why) {
    auto subscribed = std::make_unique<Notification>();
    subscribed->connection = Connection::open(&why);
    if (!subscribed->connection) {
        return nullptr;
    }
    Connection& connection = *subscribed->connection;
    subscribed->seat = static_cast<wl_seat*>(connection.bind(&wl_seat_interface, 1));
    subscribed->notifier =
        static_cast<ext_idle_notifier_v1*>(connection.bind(&ext_idle_notifier_v1_interface, 1));
    // The KDE interface is bound only as a fallback, so at most one of the two notifications ever
    // exists.
    if (subscribed->notifier == nullptr) {
        subscribed->kdeIdle =
            static_cast<org_kde_kwin_idle*>(connection.bind(&org_kde_kwin_idle_interface, 1));
    }
    if (subscribed->seat == nullptr ||
        (subscribed->notifier == nullptr && subscribed->kdeIdle == nullptr)) {
        why = subscribed->seat == nullptr ? "the compositor has no seat"
                                          : "the compositor sends no idle notifications";
        return nullptr;
    }
    if (subscribed->notifier != nullptr) {
        subscribed->notification = ext_idle_notifier_v1_get_idle_notification(
            subscribed->notifier, kTimeout, subscribed->seat);
        ext_idle_notification_v1_add_listener(subscribed->notification, &kExtListener, &clock);
    } else {
        subscribed->kdeTimeout =
            org_kde_kwin_idle_get_idle_timeout(subscribed->kdeIdle, subscribed->seat, kTimeout);
        org_kde_kwin_idle_timeout_add_listener(subscribed->kdeTimeout, &kKdeListener, &clock);
    }
    // The listener is attached before this roundtrip, the first dispatch after the subscription,
    // so no event arrives without a handler.
    if (!connection.roundtrip()) {
        why = connection.failure();
        return nullptr;
    }
    return subscribed;
}

// Dispatches until the connection breaks (false) or the stop is asked for (true).
bool serve(Connection& connection, int stop) {
    wl_display* display = connection.display();
    for (;;) {
        // A nonzero result means events are already queued; they must be dispatched before the
        // thread may announce a read. Once it returns 0, each path has to either read or cancel.
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                return false;
            }
        }
        // Requests still buffered go out before the wait, since poll has no timeout and a reply to
        // an unsent request would never come.
        wl_display_flush(display);
        pollfd descriptors[] = {{wl_display_get_fd(display), POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(descriptors, 2, -1) < 0 || (descriptors[1].revents & POLLIN) != 0) {
            wl_display_cancel_read(display);
            return true;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            return false;
        }
    }
}

// A pause that the stop can cut short: with 500 it returns false after half a second, or true as
// soon as the eventfd is readable. Nothing reads the eventfd, so one write stays visible to every
// later poll.
bool stopped(int stop, int milliseconds) {
    pollfd descriptor{stop, POLLIN, 0};
    return poll(&descriptor, 1, milliseconds) > 0;
}

}  // namespace

IdleClock::~IdleClock() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(stop_, &one, sizeof one);
        // The join comes before the close because the thread polls stop_ until it returns.
        thread_.join();
    }
    if (stop_ >= 0) {
        close(stop_);
    }
}

// Runs on the worker thread during dispatch and takes mutex_, so run must not hold that lock while
// it subscribes or serves.
void IdleClock::idled() {
    const std::lock_guard lock(mutex_);
    idleSince_ = std::chrono::steady_clock::now();
}

void IdleClock::resumed() {
    const std::lock_guard lock(mutex_);
    idleSince_.reset();
}

void IdleClock::start() {
    std::unique_lock lock(mutex_);
    if (started_) {
        return;
    }
    started_ = true;
    stop_ = eventfd(0, EFD_CLOEXEC);
    if (stop_ >= 0) {
        thread_ = std::thread([this] { run(); });
        // The wait releases mutex_, which run needs to record its first attempt. A failed attempt
        // sets firstLook_ too, so the caller is not held until a compositor appears.
        looked_.wait(lock, [this] { return firstLook_; });
    }
}

void IdleClock::run() {
    for (;;) {
        std::string why;
        const std::unique_ptr<Notification> notification = subscribe(*this, why);
        {
            const std::lock_guard lock(mutex_);
            firstLook_ = true;
            connected_ = notification != nullptr;
            // Retries come about every half second; a repeated reason leaves failureTold_ alone,
            // so it is reported once and not at each attempt.
            if (!connected_ && failure_ != why) {
                failure_ = why;
                failureTold_ = false;
            }
            idleSince_.reset();
        }
        looked_.notify_all();
        if (notification) {
            if (serve(*notification->connection, stop_)) {
                return;
            }
            const std::lock_guard lock(mutex_);
            connected_ = false;
            failure_ = notification->connection->failure();
            // A lost connection is news even when its reason matches the last one, so it is
            // reported again.
            failureTold_ = false;
            idleSince_.reset();
        }
        if (stopped(stop_, kReconnectPauseMilliseconds)) {
            return;
        }
    }
}

double IdleClock::secondsIdle(std::string* why) {
    // Must precede the lock below: start takes mutex_ itself, and the mutex is not recursive.
    start();
    const std::lock_guard lock(mutex_);
    if (!connected_) {
        // A caller passing null does not use up the report; the next one with a string still gets
        // it.
        if (!failureTold_ && why != nullptr) {
            *why = failure_;
            failureTold_ = true;
        }
        return 0;
    }
    if (!idleSince_) {
        return 0;
    }
    // The notification fired after 1 s without input, so that second is added back: if it fired
    // 2.5 s ago, the result is 3.5.
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - *idleSince_;
    return std::chrono::duration<double>(kNotificationTimeout).count() + since.count();
}

}  // namespace tovra::wayland
