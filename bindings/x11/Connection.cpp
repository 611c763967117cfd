#include "Connection.h"

#include <poll.h>

#include <chrono>
#include <cstdlib>

#include "Platform.h"
#include "X11Log.h"

namespace tovra::x11 {

namespace {

// The same failure is logged again only after this long.
constexpr std::int64_t kRepeatFailureAfterMs = 10'000;

std::string reasonOf(int error) {
    switch (error) {
        case XCB_CONN_ERROR:
            return "the server cannot be reached or closed the connection";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
            return "the server lacks an extension we need";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            return "out of memory";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
            return "a request exceeded the server's length limit";
        case XCB_CONN_CLOSED_PARSE_ERR:
            return "the display name cannot be parsed";
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return "the server has no such screen";
        default:
            return "connection error " + std::to_string(error);
    }
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

xcb_window_t rootOf(xcb_connection_t* c, int screenNumber) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; screens.rem > 0; ++i, xcb_screen_next(&screens)) {
        if (i == screenNumber) {
            return screens.data->root;
        }
    }
    return 0;
}

// A server that went away leaves a hung-up socket; XCB notices only at the next read, so look
// at the socket first (without reading what others may be waiting for).
bool socketHungUp(xcb_connection_t* c) {
    pollfd descriptor{xcb_get_file_descriptor(c), 0, 0};
    return poll(&descriptor, 1, 0) > 0 && (descriptor.revents & (POLLHUP | POLLERR)) != 0;
}

}  // namespace

Connection::~Connection() {
    dropLocked();
    for (xcb_connection_t* c : retired_) {
        xcb_disconnect(c);
    }
}

xcb_connection_t* Connection::get() {
    std::lock_guard lock(mutex_);
    if (usableLocked()) {
        return connection_;
    }
    dropLocked();
    return openLocked();
}

bool Connection::usableLocked() const {
    return connection_ != nullptr && xcb_connection_has_error(connection_) == 0 &&
           !socketHungUp(connection_);
}

xcb_connection_t* Connection::openLocked() {
    const char* display = std::getenv("DISPLAY");
    displayName_ = display != nullptr ? display : "";
    if (displayName_.empty()) {
        logUnusableLocked("$DISPLAY is not set");
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(displayName_.c_str(), &screenNumber);
    // xcb_connect never gives null: a failure is an error connection that must still be freed.
    if (const int error = xcb_connection_has_error(c); error != 0) {
        xcb_disconnect(c);
        logUnusableLocked(reasonOf(error));
        return nullptr;
    }
    const xcb_window_t root = rootOf(c, screenNumber);
    if (root == 0) {
        xcb_disconnect(c);
        logUnusableLocked(reasonOf(XCB_CONN_CLOSED_INVALID_SCREEN));
        return nullptr;
    }
    connection_ = c;
    root_ = root;
    ++generation_;
    lastFailure_.clear();
    return connection_;
}

void Connection::dropLocked() {
    if (connection_ != nullptr) {
        retired_.push_back(connection_);
    }
    connection_ = nullptr;
    root_ = 0;
    atoms_.clear();
}

void Connection::logUnusableLocked(const std::string& reason) {
    const std::string line = "X11: display \"" + displayName_ + "\" is not usable: " + reason;
    const std::int64_t now = nowMs();
    if (line == lastFailure_ && now - lastFailureMs_ < kRepeatFailureAfterMs) {
        return;
    }
    lastFailure_ = line;
    lastFailureMs_ = now;
    x11Log(line);
}

void Connection::noteBroken(xcb_connection_t* c) {
    std::lock_guard lock(mutex_);
    if (c != connection_) {
        return;  // already dropped
    }
    logUnusableLocked(reasonOf(xcb_connection_has_error(c)));
    dropLocked();
}

xcb_window_t Connection::root() {
    if (get() == nullptr) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    return root_;
}

xcb_atom_t Connection::atom(std::string_view name) {
    xcb_connection_t* c = get();
    if (c == nullptr) {
        return XCB_ATOM_NONE;
    }
    const std::string key(name);
    {
        std::lock_guard lock(mutex_);
        if (const auto found = atoms_.find(key); found != atoms_.end()) {
            return found->second;
        }
    }
    const auto reply =
        waitReply(c, xcb_intern_atom_reply,
                  xcb_intern_atom(c, 0, static_cast<std::uint16_t>(key.size()), key.data()));
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    std::lock_guard lock(mutex_);
    if (c == connection_) {
        atoms_.emplace(key, reply->atom);
    }
    return reply->atom;
}

std::uint64_t Connection::generation() {
    get();
    std::lock_guard lock(mutex_);
    return generation_;
}

std::uint64_t Connection::lastGeneration() {
    std::lock_guard lock(mutex_);
    return connection_ != nullptr ? generation_ : 0;
}

std::string Connection::displayName() {
    std::lock_guard lock(mutex_);
    return displayName_;
}

bool checkRequest(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    const Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
    if (xcb_connection_has_error(c) != 0) {
        connection().noteBroken(c);
        return false;
    }
    return !error;
}

Connection& connection() {
    static Connection instance;
    return instance;
}

}  // namespace tovra::x11
