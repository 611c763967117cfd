#include "SelectionConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#include "ClipboardFormats.h"

namespace tovra::x11::clipboard {

namespace {

int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 1 << 30));
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// A non-blocking connect that completes by the deadline.
bool connectedBefore(int fd, const sockaddr* address, socklen_t length,
                     Clock::time_point deadline) {
    if (connect(fd, address, length) == 0) {
        return true;
    }
    if (errno != EINPROGRESS && errno != EAGAIN) {
        return false;
    }
    pollfd waiting{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    return poll(&waiting, 1, millisecondsUntil(deadline)) > 0 &&
           getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// The display's socket, connected; -1 when there is none, -2 when we cannot tell where it is
// (a form of $DISPLAY that only XCB knows), so that XCB is left to find it.
int displaySocket(const char* name, Clock::time_point deadline) {
    char* hostText = nullptr;
    int number = 0;
    if (xcb_parse_display(name, &hostText, &number, nullptr) == 0) {
        return -1;
    }
    const std::string host = hostText != nullptr ? hostText : "";
    std::free(hostText);
    if (!host.empty() && host.front() == '/') {
        return -2;
    }
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        // The abstract name first, as XCB does, then the file.
        for (const bool abstract : {true, false}) {
            Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::size_t offset = abstract ? 1 : 0;
            std::memcpy(address.sun_path + offset, path.data(), path.size());
            const auto length =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
            if (fd.get() >= 0 && connectedBefore(fd.get(), reinterpret_cast<sockaddr*>(&address),
                                                 length, deadline)) {
                return dup(fd.get());
            }
        }
        return -1;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) != 0) {
        return -1;
    }
    int connected = -1;
    for (const addrinfo* a = found; a != nullptr && connected < 0; a = a->ai_next) {
        Descriptor fd(socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd.get() >= 0 && connectedBefore(fd.get(), a->ai_addr, a->ai_addrlen, deadline)) {
            connected = dup(fd.get());
        }
    }
    freeaddrinfo(found);
    return connected;
}

// Whether the server greets a client before the deadline. The probe sends the set-up request with
// no authorisation: any answer, a refusal included, shows that the server is serving.
bool serverGreets(const char* name, Clock::time_point deadline, std::string& reason) {
    const int socket = displaySocket(name, deadline);
    if (socket == -2) {
        return true;
    }
    const Descriptor fd(socket);
    if (fd.get() < 0) {
        reason = "cannot connect to " + displayDescription();
        return false;
    }
    // Byte order, protocol 11.0, no authorisation name or data.
    const std::array<char, 12> setup{'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    pollfd answer{fd.get(), POLLIN, 0};
    if (send(fd.get(), setup.data(), setup.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(setup.size()) ||
        poll(&answer, 1, millisecondsUntil(deadline)) <= 0) {
        reason = displayDescription() + " accepted the connection but did not answer in time";
        return false;
    }
    return true;
}

// xcb_connect reads the authorisation file through a buffer of libXau's that is shared by the
// whole process: one set-up at a time among the clipboard's connections.
std::mutex connectMutex;

}  // namespace

xcb_connection_t* connectBefore(Clock::time_point deadline, std::string& reason) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        reason = "cannot connect to " + displayDescription();
        return nullptr;
    }
    if (!serverGreets(name, deadline, reason)) {
        return nullptr;
    }
    const std::lock_guard lock(connectMutex);
    xcb_connection_t* c = xcb_connect(name, nullptr);
    if (const int error = xcb_connection_has_error(c); error != 0) {
        xcb_disconnect(c);
        reason = "cannot connect to " + displayDescription() + " (XCB error " +
                 std::to_string(error) + ")";
        return nullptr;
    }
    return c;
}

void* replyBefore(xcb_connection_t* c, unsigned sequence, Clock::time_point deadline) {
    xcb_flush(c);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c, sequence, &reply, &error) != 0) {
            std::free(error);
            return reply;
        }
        const int left = millisecondsUntil(deadline);
        if (xcb_connection_has_error(c) != 0 || left <= 0) {
            xcb_discard_reply(c, sequence);
            return nullptr;
        }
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
    const Clock::time_point deadline = Clock::now() + kConnectDeadline;
    xcb_connection_t* c = connectBefore(deadline, reason);
    if (c == nullptr) {
        return nullptr;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    std::unique_ptr<SelectionConnection> connection(new SelectionConnection(c, window));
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
    : connection_(connection), window_(window) {}

SelectionConnection::~SelectionConnection() {
    xcb_disconnect(connection_);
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
    constexpr unsigned kProperties = 4;
    return atom("TOVRA_SELECTION_" + std::to_string(answersAsked_++ % kProperties));
}

std::optional<std::uint32_t> SelectionConnection::serverTime(Clock::time_point deadline) {
    const xcb_atom_t property = atom("TOVRA_SERVER_TIME");
    if (property == XCB_ATOM_NONE) {
        return std::nullopt;
    }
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
