#pragma once
// The one XCB connection of the process, opened on first use from $DISPLAY and shared by every
// service. XCB reports a broken connection as a flag instead of ending the process (as Xlib
// would), so every use goes through get(), which checks that flag first.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace tovra::x11 {

// XCB replies and errors are malloc'd.
struct FreeReply {
    void operator()(void* reply) const noexcept { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

class Connection {
  public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The live connection, or null when there is no usable server; then one log line naming the
    // display and the reason has been written. A broken connection is dropped here and a new one
    // opened, so a server that came back is reached again.
    xcb_connection_t* get();
    // The root window of the connection's screen; 0 without a connection.
    xcb_window_t root();
    // The atom of a name, interned once per connection; XCB_ATOM_NONE without a connection.
    xcb_atom_t atom(std::string_view name);
    // Goes up with every new connection, so that services can drop what they kept from an old one.
    std::uint64_t generation();
    // The generation of the connection last opened, without checking it (as get() does).
    std::uint64_t lastGeneration();
    // The display the connection was opened on, as $DISPLAY named it.
    std::string displayName();

    // Called when a request on c found the connection broken: logs it once; the next get()
    // reconnects.
    void noteBroken(xcb_connection_t* c);

  private:
    xcb_connection_t* openLocked();
    bool usableLocked() const;
    void dropLocked();
    void logUnusableLocked(const std::string& reason);

    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint64_t generation_ = 0;
    std::string displayName_;
    std::unordered_map<std::string, xcb_atom_t> atoms_;
    // Broken connections are kept until the process ends: another thread may still hold one.
    std::vector<xcb_connection_t*> retired_;
    // The last failure logged and when: a host polling a missing server gets one line, not one
    // per poll.
    std::string lastFailure_;
    std::int64_t lastFailureMs_ = 0;
};

// The process-wide connection.
Connection& connection();

// Waits for the outcome of a request sent with its _checked form: true when the server accepted
// it. A refused request leaves nothing in the event queue.
bool checkRequest(xcb_connection_t* c, xcb_void_cookie_t cookie);

// Waits for the reply of a request, discarding the error of a refused one: null then.
// e.g. auto info = waitReply(c, xcb_randr_get_output_info_reply, cookie);
template <class ReplyFunction, class Cookie>
auto waitReply(xcb_connection_t* c, ReplyFunction function, Cookie cookie) {
    using T = std::remove_pointer_t<decltype(function(c, cookie, nullptr))>;
    xcb_generic_error_t* error = nullptr;
    Reply<T> reply(function(c, cookie, &error));
    std::free(error);
    if (!reply && xcb_connection_has_error(c) != 0) {
        connection().noteBroken(c);
    }
    return reply;
}

}  // namespace tovra::x11
