/*
 * Wraps a libwayland display so that waits are bounded by an absolute deadline. open() connects
 * and collects the registry's globals; roundtrip() and dispatchUntil() then alternate between
 * dispatching queued events and readWithin(), which flushes our requests and reads the socket
 * once. Failures reported through fail() set broken_, which is never cleared, so the owner has to
 * open a new Connection to recover.
 */
#include "WaylandConnection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tovra::wayland {

namespace {

// Rounds up, so 0.3 ms left becomes 1 and poll does not spin on zero. A deadline already past
// gives 0, never a negative number, which poll would take as waiting forever.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

Connector connector = nullptr;  // libwayland's own connect

wl_display* connect(std::string& why) {
    if (connector != nullptr) {
        return connector(why);
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        why = std::string("cannot connect to the compositor: ") + std::strerror(errno);
    }
    return display;
}

}  // namespace

// The pointer is plain shared state without a lock, hence the rule to set it before connections
// open.
void useConnector(Connector chosen) {
    connector = chosen;
}

// Takes over the display; the destructor disconnects it.
Connection::Connection(wl_display* display) : display_(display) {}

// The registry is a proxy of this display and must go first. The same holds for proxies callers
// got from bind(): they have to destroy them before the connection.
Connection::~Connection() {
    if (registry_ != nullptr) {
        wl_registry_destroy(registry_);
    }
    wl_display_disconnect(display_);
}

// why must not be null. The object's address is handed to the registry listener, so it lives on
// the heap and cannot be copied.
std::unique_ptr<Connection> Connection::open(std::string* why, Clock::duration deadline) {
    wl_display* display = connect(*why);
    if (display == nullptr) {
        return nullptr;
    }
    std::unique_ptr<Connection> connection(new Connection(display));
    static const wl_registry_listener listener = {&Connection::onGlobal,
                                                  &Connection::onGlobalRemove};
    connection->registry_ = wl_display_get_registry(display);
    wl_registry_add_listener(connection->registry_, &listener, connection.get());
    // The compositor handles the registry request before the sync, so the globals are all in once
    // this returns.
    if (!connection->roundtrip(Clock::now() + deadline)) {
        *why = connection->failure();
        return nullptr;
    }
    return connection;
}

void Connection::onGlobal(void* data, wl_registry* /*registry*/, std::uint32_t name,
                          const char* interface, std::uint32_t version) {
    auto* self = static_cast<Connection*>(data);
    self->globals_.push_back({name, interface, version});
    // No listener can be set while open() is still running; its owner finds those first globals
    // through globals().
    if (self->listener_) {
        self->listener_(self->globals_.back(), true);
    }
}

void Connection::onGlobalRemove(void* data, wl_registry* /*registry*/, std::uint32_t name) {
    auto* self = static_cast<Connection*>(data);
    const auto found = std::find_if(self->globals_.begin(), self->globals_.end(),
                                    [name](const Global& global) { return global.name == name; });
    if (found == self->globals_.end()) {
        return;
    }
    // Copied because erase invalidates the element, and the listener still needs to learn what
    // went.
    const Global gone = *found;
    self->globals_.erase(found);
    if (self->listener_) {
        self->listener_(gone, false);
    }
}

// The pointer leads into globals_ and holds only until a global comes or goes, so do not keep it
// across a dispatch.
const Global* Connection::global(std::string_view interface) const {
    const auto found =
        std::find_if(globals_.begin(), globals_.end(),
                     [interface](const Global& global) { return global.interface == interface; });
    return found != globals_.end() ? &*found : nullptr;
}

void* Connection::bind(const wl_interface* interface, std::uint32_t version) const {
    const Global* found = global(interface->name);
    return found != nullptr ? bindGlobal(*found, interface, version) : nullptr;
}

void* Connection::bindGlobal(const Global& global, const wl_interface* interface,
                             std::uint32_t version) const {
    // Binding above the advertised version is a protocol error: asking for 4 where 2 is offered
    // binds 2.
    return wl_registry_bind(registry_, global.name, interface, std::min(version, global.version));
}

// Keeps only the first reason, since later errors tend to follow from it. It returns false so that
// callers can fail and return in one statement.
bool Connection::fail(const std::string& why) {
    if (!broken_) {
        broken_ = true;
        const int error = wl_display_get_error(display_);
        failure_ = error != 0 ? why + ": " + std::strerror(error) : why;
    }
    return false;
}

bool Connection::flush(Clock::time_point deadline) {
    for (;;) {
        if (wl_display_flush(display_) >= 0) {
            return true;
        }
        if (errno != EAGAIN) {
            return fail("the connection to the compositor broke");
        }
        // The socket's buffer is full. Wait for room and try again; the deadline is absolute, so
        // repeated tries share one allowance.
        pollfd descriptor{wl_display_get_fd(display_), POLLOUT, 0};
        if (poll(&descriptor, 1, millisecondsUntil(deadline)) <= 0) {
            return fail("the compositor takes no more requests");
        }
    }
}

// One read of what the socket holds, waiting for it until the deadline.
bool Connection::readWithin(Clock::time_point deadline, bool* timedOut) {
    *timedOut = false;
    // prepare_read refuses while events are still queued, so those are dispatched first. Once it
    // succeeds, every path must end in read_events or cancel_read.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            return fail("the compositor sent what we cannot read");
        }
    }
    // Flushing comes before the wait, or we could wait for the answer to a request that never
    // left.
    if (!flush(deadline)) {
        wl_display_cancel_read(display_);
        return false;
    }
    pollfd descriptor{wl_display_get_fd(display_), POLLIN, 0};
    const int ready = poll(&descriptor, 1, millisecondsUntil(deadline));
    if (ready <= 0) {
        wl_display_cancel_read(display_);
        *timedOut = ready == 0;
        // A timeout is left for the caller to judge, and an interrupted poll counts as an empty
        // read, so dispatchUntil() tries again with the time that remains.
        return ready == 0 || errno == EINTR;
    }
    // This only queues the events; the handlers run at the caller's next dispatch_pending.
    if (wl_display_read_events(display_) < 0) {
        return fail("the connection to the compositor broke");
    }
    return true;
}

bool Connection::dispatchUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    if (broken_) {
        return false;
    }
    for (;;) {
        // Dispatches before testing done(), so events already queued can satisfy it without
        // touching the socket.
        if (wl_display_dispatch_pending(display_) < 0) {
            return fail("the compositor sent what we cannot read");
        }
        if (done()) {
            return true;
        }
        bool timedOut = false;
        if (!readWithin(deadline, &timedOut)) {
            return false;
        }
        if (timedOut || Clock::now() >= deadline) {
            // The last read may have brought the answer just as time ran out, so look once more
            // before giving up.
            if (wl_display_dispatch_pending(display_) >= 0 && done()) {
                return true;
            }
            // Must be set before fail(), which sets broken_.
            timedOut_ = !broken_;
            return fail("the compositor did not answer in time");
        }
    }
}

bool Connection::roundtrip(Clock::time_point deadline) {
    if (broken_) {
        return false;
    }
    bool answered = false;
    static const wl_callback_listener listener = {
        [](void* data, wl_callback* /*callback*/, std::uint32_t /*serial*/) {
            *static_cast<bool*>(data) = true;
        }};
    // Declared after answered and so destroyed before it: a late reply cannot write to a variable
    // that is gone.
    const Proxy<wl_callback, wl_callback_destroy> callback(wl_display_sync(display_));
    wl_callback_add_listener(callback.get(), &listener, &answered);
    return dispatchUntil([&answered] { return answered; }, deadline);
}

bool Connection::dispatchPending() {
    if (broken_) {
        return false;
    }
    bool timedOut = false;
    // A deadline of now makes poll return at once, and finding nothing is no failure here, so
    // timedOut is ignored.
    if (!readWithin(Clock::now(), &timedOut)) {
        return false;
    }
    if (wl_display_dispatch_pending(display_) < 0) {
        return fail("the compositor sent what we cannot read");
    }
    return true;
}

}  // namespace tovra::wayland
