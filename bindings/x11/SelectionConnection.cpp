/*
 * Polls for replies and events and sleeps in poll() on the socket between tries, because XCB's own
 * blocking waits take no timeout. Opening makes a window that is told of its own property changes
 * and fills a cache of atoms, which the later calls look up. Event waits share one queue and
 * discard what does not match, so only one answer can be awaited at a time.
 */
#include "SelectionConnection.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <vector>

#include "ClipboardFormats.h"
#include "Connection.h"

namespace tovra::x11::clipboard {

namespace {

int millisecondsUntil(Clock::time_point deadline) {
    // Whole milliseconds, rounded toward zero: 0.6 ms left gives 0, which replyBefore treats as
    // expired. A past deadline also gives 0, as poll would take a negative value for no timeout.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 1 << 30));
}

}  // namespace

void* replyBefore(xcb_connection_t* c, unsigned sequence, Clock::time_point deadline) {
    xcb_flush(c);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Asked before the clock is read, so a reply already here is returned even after the
        // deadline. A nonzero result also covers a failed request, where reply stays null and the
        // error is freed.
        if (xcb_poll_for_reply(c, sequence, &reply, &error) != 0) {
            std::free(error);
            return reply;
        }
        const int left = millisecondsUntil(deadline);
        if (xcb_connection_has_error(c) != 0 || left <= 0) {
            xcb_discard_reply(c, sequence);
            return nullptr;
        }
        // A signal or unrelated traffic may end this wait early; the loop then tries again with
        // the time that is left.
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, left);
    }
}

std::optional<bool> carriedOutBefore(xcb_connection_t* c, xcb_void_cookie_t cookie,
                                     Clock::time_point deadline) {
    // A request that succeeds has no reply: the reply of a later request shows it is done.
    if (!replyBefore<xcb_get_input_focus_reply_t>(c, xcb_get_input_focus(c), deadline)) {
        return std::nullopt;
    }
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // The server handles a connection's requests in order, so an error for the cookie has arrived
    // by now and no wait is needed. The cookie must come from a checked request: the error of an
    // unchecked one goes to the event queue.
    xcb_poll_for_reply(c, cookie.sequence, &reply, &error);
    std::free(reply);
    const bool refused = error != nullptr;
    std::free(error);
    return !refused;
}

std::string displayDescription() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return "no display ($DISPLAY is not set)";
    }
    return "the display \"" + std::string(display) + "\"";
}

std::unique_ptr<SelectionConnection> SelectionConnection::open(std::string& reason) {
    const char* display = std::getenv("DISPLAY");
    int screenNumber = 0;
    std::string why;
    xcb_connection_t* c = openConnection(display != nullptr ? display : "", &screenNumber, why);
    if (c == nullptr) {
        reason = "cannot connect to " + displayDescription() + " (" + why + ")";
        return nullptr;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    // Values follow the order of their mask bits: override-redirect, then the event mask. Without
    // property events serverTime and chunked transfers would wait in vain.
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // Owned from here on, so the early return below also closes the connection.
    std::unique_ptr<SelectionConnection> connection(new SelectionConnection(c, window));
    const Clock::time_point deadline = Clock::now() + kConnectDeadline;
    // Every atom a read or a clear uses, in one round trip that also shows the server serves us.
    if (!connection->internAll(
            {"CLIPBOARD", "TARGETS", "INCR", "ATOM", "TEXT", "COMPOUND_TEXT", kUtf8String, kString,
             kTextPlainUtf8, kTextPlain, kUriList, kGnomeCopiedFiles, "TOVRA_SERVER_TIME",
             "TOVRA_SELECTION_0", "TOVRA_SELECTION_1", "TOVRA_SELECTION_2", "TOVRA_SELECTION_3"},
            deadline)) {
        reason = displayDescription() + " did not answer in time";
        return nullptr;
    }
    return connection;
}

bool SelectionConnection::internAll(std::initializer_list<std::string_view> names,
                                    Clock::time_point deadline) {
    std::vector<std::pair<std::string, xcb_intern_atom_cookie_t>> asked;
    for (const std::string_view name : names) {
        std::string key(name);
        if (!atoms_.contains(key)) {
            const auto cookie =
                xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(key.size()), key.data());
            asked.emplace_back(std::move(key), cookie);
        }
    }
    // A miss does not stop the loop: each cookie is either read or discarded, and the names that
    // were answered stay cached. The deadline is shared, so once it has passed the remaining
    // replies count only if already here.
    bool all = true;
    for (auto& [name, cookie] : asked) {
        const Owned<xcb_intern_atom_reply_t> reply =
            replyBefore<xcb_intern_atom_reply_t>(connection_, cookie, deadline);
        if (reply) {
            atoms_.emplace(std::move(name), reply->atom);
        }
        all = all && reply;
    }
    return all;
}

SelectionConnection::SelectionConnection(xcb_connection_t* connection, xcb_window_t window)
    : connection_(connection), window_(window), opener_(getpid()) {}

// A child leaves its parent's connection alone: disconnecting would shut the parent's down.
SelectionConnection::~SelectionConnection() {
    if (openedByThisProcess(opener_)) {
        xcb_disconnect(connection_);
    } else {
        leaveInherited(connection_);
    }
}

xcb_atom_t SelectionConnection::atom(std::string_view name) {
    const std::string key(name);
    if (const auto found = atoms_.find(key); found != atoms_.end()) {
        return found->second;
    }
    const Owned<xcb_intern_atom_reply_t> reply = replyBefore<xcb_intern_atom_reply_t>(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(key.size()), key.c_str()),
        Clock::now() + kConnectDeadline);
    // The failure is not cached, so the next call for this name asks again.
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    atoms_.emplace(key, reply->atom);
    return reply->atom;
}

Event SelectionConnection::waitFor(const std::function<bool(const xcb_generic_event_t&)>& matches,
                                   Clock::time_point deadline) {
    xcb_flush(connection_);
    for (;;) {
        // The queue is drained before sleeping: XCB may have read events off the socket while
        // fetching a reply, and poll would not report those. A queued event is thus matched even
        // past the deadline.
        while (Event event{xcb_poll_for_event(connection_)}) {
            if (matches(*event)) {
                return event;
            }
        }
        if (broken()) {
            return nullptr;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return nullptr;
        }
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left));
    }
}

void SelectionConnection::dropPendingEvents() {
    while (Event event{xcb_poll_for_event(connection_)}) {
    }
}

xcb_atom_t SelectionConnection::nextAnswerProperty() {
    // Matches the four names that open interns, so the lookup normally costs no round trip. The
    // numbers run 0, 1, 2, 3, 0: a property comes round again on the fifth request.
    constexpr unsigned kProperties = 4;
    return atom("TOVRA_SELECTION_" + std::to_string(answersAsked_++ % kProperties));
}

std::optional<std::uint32_t> SelectionConnection::serverTime(Clock::time_point deadline) {
    const xcb_atom_t property = atom("TOVRA_SERVER_TIME");
    if (property == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    // Appending no bytes leaves the property's content as it was, yet the server still sends a
    // PropertyNotify stamped with its time.
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, property, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    const Event event = waitFor(
        [&](const xcb_generic_event_t& e) {
            if (eventType(e) != XCB_PROPERTY_NOTIFY) {
                return false;
            }
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(e);
            return notify.window == window_ && notify.atom == property;
        },
        deadline);
    if (!event) {
        return std::nullopt;
    }
    return reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
}

}  // namespace tovra::x11::clipboard
