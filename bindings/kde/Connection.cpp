/*
 * Opens a Wayland connection over a socket made here, then pumps its events under a time limit.
 * connectToCompositor works out the socket path and hands the connected descriptor to libwayland.
 * dispatchArrived looks once without waiting, dispatchUntil alternates dispatching, flushing and
 * polling until a condition or a deadline ends it, and roundTrip builds on that with a sync
 * request. Both pumps follow libwayland's read protocol: a successful wl_display_prepare_read is
 * followed by either wl_display_read_events or wl_display_cancel_read.
 */
#include "Connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tovra::kde {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Closes a descriptor that no connection has taken yet.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Leaves -1 behind, which turns the destructor into a no-op.
    int release() { return std::exchange(fd, -1); }
};

// Destroys the callback itself, so roundTrip must not destroy it again once the flag is set.
void markDone(void* data, wl_callback* callback, std::uint32_t /*serial*/) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}
const wl_callback_listener kDoneListener{markDone};

}  // namespace

std::string compositorName() {
    const std::string name = environment("WAYLAND_DISPLAY");
    return name.empty() ? "wayland-0" : name;
}

DisplayHandle connectToCompositor(std::string& why) {
    const std::string name = compositorName();
    std::string path = name;
    // compositorName never returns an empty string, so front() is valid. An absolute name is the
    // path itself; wayland-0 under /run/user/1000 becomes /run/user/1000/wayland-0.
    if (name.front() != '/') {
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        if (runtime.empty()) {
            why = "$XDG_RUNTIME_DIR is not set";
            return nullptr;
        }
        path = runtime + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Leaves room for the terminating null, which memcpy copies too: with the 108 bytes Linux
    // gives sun_path, 107 characters fit and 108 are refused.
    if (path.size() >= sizeof(address.sun_path)) {
        why = "the socket path is too long";
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0 ||
        ::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        why = std::string("cannot connect to ") + path + ": " + std::strerror(errno);
        return nullptr;
    }
    DisplayHandle display(wl_display_connect_to_fd(socket.fd));
    if (!display) {
        why = "libwayland refused the connection";
        return nullptr;
    }
    socket.release();  // the display owns it now
    return display;
}

bool dispatchArrived(wl_display* display) {
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) {
            return false;
        }
    }
    wl_display_flush(display);
    pollfd ready{wl_display_get_fd(display), POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0) {
        if (wl_display_read_events(display) < 0) {
            return false;
        }
    } else {
        wl_display_cancel_read(display);
    }
    // Reading only queues the events; their listeners run here.
    return wl_display_dispatch_pending(display) >= 0 && wl_display_get_error(display) == 0;
}

bool dispatchUntil(wl_display* display, const std::function<bool()>& done,
                   std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (wl_display_dispatch_pending(display) < 0 || wl_display_get_error(display) != 0) {
            return false;
        }
        if (done()) {
            return true;
        }
        if (wl_display_prepare_read(display) != 0) {
            continue;  // more events arrived in the queue: dispatch them first
        }
        // A full socket (EAGAIN) sends the rest on the next turn; other errors show in the
        // display's error.
        wl_display_flush(display);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Tested after done(), so a condition that already holds succeeds even with a limit of 0.
        // Less than one whole millisecond left counts as expired.
        if (left.count() <= 0) {
            wl_display_cancel_read(display);
            return false;
        }
        pollfd ready{wl_display_get_fd(display), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled > 0) {
            if (wl_display_read_events(display) < 0) {
                return false;
            }
        } else {
            wl_display_cancel_read(display);
            // A timeout or an interrupting signal goes round again: done() gets a last look and
            // the time left is measured anew.
            if (polled < 0 && errno != EINTR) {
                return false;
            }
        }
    }
}

bool roundTrip(wl_display* display, std::chrono::milliseconds limit) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    if (callback == nullptr) {
        return false;
    }
    wl_callback_add_listener(callback, &kDoneListener, &done);
    if (dispatchUntil(
            display, [&done] { return done; }, limit)) {
        return true;
    }
    // The flag lives in this stack frame, so a callback still pending has to go before returning.
    // The flag can be set despite the failure, when the connection breaks in the same turn, and
    // markDone has then destroyed the callback already.
    if (!done) {
        wl_callback_destroy(callback);  // a late answer then goes to no listener
    }
    return false;
}

}  // namespace tovra::kde
