#pragma once
// A connection of the clipboard's own to the X server, with the window that receives the answers
// of selection owners. The answers are events, so they must not land in a queue that other
// services read: the process's shared connection is not used for them.
#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Connection.h"

namespace tovra::x11::clipboard {

using Clock = std::chrono::steady_clock;

struct FreeMemory {
    void operator()(void* memory) const noexcept { std::free(memory); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeMemory>;
template <class T>
using Owned = std::unique_ptr<T, FreeMemory>;

inline std::uint8_t eventType(const xcb_generic_event_t& event) {
    return event.response_type & 0x7F;
}

// "the display ":1"" or "no display" when $DISPLAY is unset, for log lines.
std::string displayDescription();

// The waits of the clipboard's own connections for a reply: a server that stopped answering
// costs this much and no more. (Set-up has openConnection's deadline.)
inline constexpr auto kConnectDeadline = std::chrono::milliseconds(1000);

// The reply to a request, waited for until the deadline; none when it did not come in time (it is
// then discarded on arrival), when the request failed, or when the connection broke.
void* replyBefore(xcb_connection_t* c, unsigned sequence, Clock::time_point deadline);
template <class Reply, class Cookie>
Owned<Reply> replyBefore(xcb_connection_t* c, Cookie cookie, Clock::time_point deadline) {
    return Owned<Reply>(static_cast<Reply*>(replyBefore(c, cookie.sequence, deadline)));
}
// Whether a checked request was carried out: true, false when refused, none when the server did
// not answer in time.
std::optional<bool> carriedOutBefore(xcb_connection_t* c, xcb_void_cookie_t cookie,
                                     Clock::time_point deadline);

class SelectionConnection {
  public:
    // Connects to $DISPLAY (openConnection) and names the selection's atoms within
    // kConnectDeadline; none, with the reason, when there is no usable server.
    static std::unique_ptr<SelectionConnection> open(std::string& reason);
    ~SelectionConnection();
    SelectionConnection(const SelectionConnection&) = delete;
    SelectionConnection& operator=(const SelectionConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t window() const { return window_; }
    // Also in a child process, which must open its own.
    bool broken() const {
        return xcb_connection_has_error(connection_) != 0 || !openedByThisProcess(opener_);
    }
    // Interned once per connection; XCB_ATOM_NONE when the server does not answer in time.
    xcb_atom_t atom(std::string_view name);
    // Interns the names not known yet in one round trip.
    bool internAll(std::initializer_list<std::string_view> names, Clock::time_point deadline);

    // The first event that matches, waiting until the deadline; the others are dropped (this
    // connection hears only of its own requests). None at the deadline or when the connection
    // broke.
    Event waitFor(const std::function<bool(const xcb_generic_event_t&)>& matches,
                  Clock::time_point deadline);
    // Drops the events already received, e.g. a late answer to a read that gave up.
    void dropPendingEvents();
    // One of a few properties for the answers of owners, a different one each time, so that a
    // late answer to a read that gave up is not taken for the answer to the next.
    xcb_atom_t nextAnswerProperty();
    // The server's current time, from the notification of a zero-length change of a property.
    std::optional<std::uint32_t> serverTime(Clock::time_point deadline);

  private:
    SelectionConnection(xcb_connection_t* connection, xcb_window_t window);

    xcb_connection_t* connection_;
    xcb_window_t window_;
    std::unordered_map<std::string, xcb_atom_t> atoms_;
    unsigned answersAsked_ = 0;
    pid_t opener_;
};

}  // namespace tovra::x11::clipboard
