#include "Connection.h"

#include <X11/Xauth.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

#include "ForkSafeMutex.h"
#include "Platform.h"
#include "X11Log.h"

namespace tovra::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// Waits in slices this long at most: another thread may read our reply off the socket while we
// sleep in poll(), and the next look finds it in XCB's queue.
constexpr int kPollSliceMs = 5;

// The X protocol's host families (X.h, whose macros we keep out).
constexpr unsigned short kFamilyInternet = 0;
constexpr unsigned short kFamilyInternet6 = 6;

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

std::string silentReason() {
    return "the server did not answer within " + std::to_string(kServerDeadline.count()) + " ms";
}

int millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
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

// A descriptor that closes itself.
class Socket {
  public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// Connects a non-blocking socket, waiting for the connection until the deadline.
bool connectWithin(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline) {
    if (connect(fd, address, length) == 0) {
        return true;
    }
    if (errno != EINPROGRESS && errno != EAGAIN) {
        return false;
    }
    pollfd descriptor{fd, POLLOUT, 0};
    if (poll(&descriptor, 1, millisecondsLeft(deadline)) <= 0) {
        return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

Socket unixSocket(const std::string& path, bool abstract, Clock::time_point deadline) {
    Socket fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a NUL
    if (fd.get() < 0 || path.size() + offset >= sizeof address.sun_path) {
        return Socket();
    }
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    if (!connectWithin(fd.get(), reinterpret_cast<const sockaddr*>(&address), length, deadline)) {
        return Socket();
    }
    return fd;
}

struct FreeAddresses {
    void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

Socket tcpSocket(const std::string& host, int display, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(6000 + display).c_str(), &hints, &found) != 0) {
        return Socket();
    }
    const std::unique_ptr<addrinfo, FreeAddresses> addresses(found);
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        Socket fd(
            socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol));
        if (fd.get() >= 0 && connectWithin(fd.get(), at->ai_addr, at->ai_addrlen, deadline)) {
            const int on = 1;
            setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
    }
    return Socket();
}

// The socket of a display, as XCB finds it: a local display at its abstract socket, then at the
// file in /tmp/.X11-unix; a host's over TCP.
Socket displaySocket(const std::string& host, int display, Clock::time_point deadline) {
    if (!host.empty() && host != "unix") {
        return tcpSocket(host, display, deadline);
    }
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
    Socket fd = unixSocket(path, true, deadline);
    return fd.get() >= 0 ? std::move(fd) : unixSocket(path, false, deadline);
}

struct FreeAuth {
    void operator()(Xauth* auth) const noexcept { XauDisposeAuth(auth); }
};

// The authority entry for the socket's peer, as the X libraries choose it: by host name for
// local sockets and the loopback, else by address. Only MIT-MAGIC-COOKIE-1 is offered.
std::unique_ptr<Xauth, FreeAuth> authorityFor(int fd, int display) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        return nullptr;
    }
    unsigned short family = FamilyLocal;
    std::string address;
    if (peer.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
        if (ntohl(in.sin_addr.s_addr) >> 24 != 127) {
            family = kFamilyInternet;
            address.assign(reinterpret_cast<const char*>(&in.sin_addr), 4);
        }
    } else if (peer.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
        if (!IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) {
            family = kFamilyInternet6;
            address.assign(reinterpret_cast<const char*>(&in6.sin6_addr), 16);
        }
    }
    if (family == FamilyLocal) {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        address = host;
    }
    const std::string number = std::to_string(display);
    char cookie[] = "MIT-MAGIC-COOKIE-1";
    char* names[] = {cookie};
    int nameLengths[] = {static_cast<int>(sizeof cookie - 1)};
    return std::unique_ptr<Xauth, FreeAuth>(XauGetBestAuthByAddr(
        family, static_cast<unsigned short>(address.size()), address.data(),
        static_cast<unsigned short>(number.size()), number.data(), 1, names, nameLengths));
}

// XCB's set-up exchange blocks without end, so a watchdog thread shuts the socket down at the
// deadline, which ends that wait. The exchange itself runs on the caller's thread, on a
// duplicate of the socket: the watchdog only waits, so it allocates nothing (a thread's first
// allocation would set up a malloc arena of its own).
xcb_connection_t* setUpWithin(const Socket& fd, xcb_auth_info_t* auth, Clock::time_point deadline) {
    const int xcbFd = fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    if (xcbFd < 0) {
        return nullptr;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool late = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!done.wait_until(lock, deadline, [&] { return finished; })) {
            late = true;
            shutdown(fd.get(), SHUT_RDWR);
        }
    });
    xcb_connection_t* c = xcb_connect_to_fd(xcbFd, auth);  // owns xcbFd from here
    {
        const std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_one();
    watchdog.join();
    if (late) {
        xcb_disconnect(c);
        return nullptr;
    }
    return c;
}

// A request whose reply comes after every earlier one's: once it is here, so are theirs.
bool syncWithin(xcb_connection_t* c, Clock::time_point deadline) {
    const unsigned int sequence = xcb_get_input_focus(c).sequence;
    xcb_flush(c);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c, sequence, &reply, &error) != 0) {
            std::free(error);
            const bool answered = reply != nullptr;
            std::free(reply);
            return answered && xcb_connection_has_error(c) == 0;
        }
        if (xcb_connection_has_error(c) != 0 || Clock::now() >= deadline) {
            return false;
        }
        pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&descriptor, 1, std::min(millisecondsLeft(deadline), kPollSliceMs));
    }
}

}  // namespace

common::ForkSafeMutex& connectionSetUpMutex() {
    static common::ForkSafeMutex mutex;
    return mutex;
}

bool socketHungUp(xcb_connection_t* c) {
    pollfd descriptor{xcb_get_file_descriptor(c), 0, 0};
    return poll(&descriptor, 1, 0) > 0 && (descriptor.revents & (POLLHUP | POLLERR)) != 0;
}

bool openedByThisProcess(pid_t opener) {
    return opener == getpid();
}

void leaveInherited(xcb_connection_t* c) {
    static std::mutex mutex;
    static auto* left = new std::vector<xcb_connection_t*>();  // never freed: still reachable
    const std::lock_guard lock(mutex);
    left->push_back(c);
}

xcb_connection_t* openConnection(const std::string& display, int* screen, std::string& reason,
                                 std::initializer_list<xcb_extension_t*> extensions) {
    const auto deadline = Clock::now() + kServerDeadline;
    char* host = nullptr;
    int number = 0;
    if (display.empty() || xcb_parse_display(display.c_str(), &host, &number, screen) == 0) {
        reason = reasonOf(XCB_CONN_CLOSED_PARSE_ERR);
        return nullptr;
    }
    const std::string hostName(host);
    std::free(host);
    const std::lock_guard serialised(connectionSetUpMutex());
    const Socket fd = displaySocket(hostName, number, deadline);
    if (fd.get() < 0) {
        reason = reasonOf(XCB_CONN_ERROR);
        return nullptr;
    }
    const std::unique_ptr<Xauth, FreeAuth> authority = authorityFor(fd.get(), number);
    xcb_auth_info_t auth{};
    if (authority) {
        auth = {authority->name_length, authority->name, authority->data_length, authority->data};
    }
    xcb_connection_t* c = setUpWithin(fd, authority ? &auth : nullptr, deadline);
    if (c == nullptr) {
        reason = silentReason();
        return nullptr;
    }
    if (const int error = xcb_connection_has_error(c); error != 0) {
        xcb_disconnect(c);
        reason = reasonOf(error);
        return nullptr;
    }
    // What XCB would otherwise ask for with a wait of its own on first use. (The longest request
    // is not: XCB asks for it only to send a request beyond the core limit, which we never do.)
    if (extensions.size() == 0) {
        return c;
    }
    for (xcb_extension_t* extension : extensions) {
        xcb_prefetch_extension_data(c, extension);
    }
    if (!syncWithin(c, deadline)) {
        reason = xcb_connection_has_error(c) != 0 ? reasonOf(xcb_connection_has_error(c))
                                                  : silentReason();
        xcb_disconnect(c);
        return nullptr;
    }
    return c;
}

bool extensionPresent(xcb_connection_t* c, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* reply = xcb_get_extension_data(c, extension);
    return reply != nullptr && reply->present != 0;
}

Connection::~Connection() {
    if (!openedByThisProcess(opener_)) {
        return;  // the parent's, in a child: never touched
    }
    dropLocked();
    for (xcb_connection_t* c : retired_) {
        xcb_disconnect(c);
    }
}

namespace {

// The connections this thread was given since its last seam operation began.
struct ThreadUse {
    std::vector<xcb_connection_t*> connections;
    ~ThreadUse();
};
thread_local ThreadUse tUse;

ThreadUse::~ThreadUse() {
    if (!connections.empty()) {
        connection().releaseThreadsUse();
    }
}

}  // namespace

xcb_connection_t* Connection::get() {
    std::lock_guard lock(mutex_);
    if (connection_ != nullptr && !openedByThisProcess(opener_)) {
        leaveParentsConnectionsLocked();
    }
    if (!usableLocked()) {
        dropLocked();
        openLocked();
    }
    if (connection_ != nullptr) {
        useLocked(connection_);
    }
    return connection_;
}

void Connection::useLocked(xcb_connection_t* c) {
    std::vector<xcb_connection_t*>& used = tUse.connections;
    if (std::find(used.begin(), used.end(), c) == used.end()) {
        used.push_back(c);
        ++users_[c];
    }
}

void Connection::releaseThreadsUse() {
    if (tUse.connections.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    for (xcb_connection_t* c : tUse.connections) {
        if (const auto found = users_.find(c); found != users_.end() && --found->second <= 0) {
            users_.erase(found);
        }
    }
    tUse.connections.clear();
    closeUnusedRetiredLocked();
}

void Connection::closeUnusedRetiredLocked() {
    std::erase_if(retired_, [this](xcb_connection_t* c) {
        if (users_.contains(c)) {
            return false;
        }
        xcb_disconnect(c);
        return true;
    });
}

bool Connection::usableLocked() const {
    return connection_ != nullptr && xcb_connection_has_error(connection_) == 0 &&
           !socketHungUp(connection_);
}

// In a child: the parent's connections stay as they are (shutting one down, or reading from it,
// would take the parent's replies); the child opens its own.
void Connection::leaveParentsConnectionsLocked() {
    leaveInherited(connection_);
    for (xcb_connection_t* c : retired_) {
        leaveInherited(c);
    }
    retired_.clear();
    users_.clear();
    tUse.connections.clear();
    connection_ = nullptr;
    root_ = 0;
    atoms_.clear();
    extensions_.clear();
}

xcb_connection_t* Connection::openLocked() {
    const char* display = std::getenv("DISPLAY");
    displayName_ = display != nullptr ? display : "";
    if (displayName_.empty()) {
        logUnusableLocked("$DISPLAY is not set");
        return nullptr;
    }
    // A server that just let a deadline pass is not asked again at once: one call of the host
    // waits for it once, not once per request it would make.
    if (silentDisplay_ == displayName_ && Clock::now() < askAgainAfter_) {
        return nullptr;
    }
    int screenNumber = 0;
    std::string reason;
    xcb_connection_t* c = openConnection(displayName_, &screenNumber, reason, {&xcb_randr_id});
    if (c == nullptr) {
        if (reason == silentReason()) {
            noteSilenceLocked();
        }
        logUnusableLocked(reason);
        return nullptr;
    }
    silentDisplay_.clear();
    const xcb_window_t root = rootOf(c, screenNumber);
    if (root == 0) {
        xcb_disconnect(c);
        logUnusableLocked(reasonOf(XCB_CONN_CLOSED_INVALID_SCREEN));
        return nullptr;
    }
    connection_ = c;
    opener_ = getpid();
    root_ = root;
    ++generation_;
    inOutage_ = false;
    return connection_;
}

void Connection::dropLocked() {
    if (connection_ != nullptr) {
        retired_.push_back(connection_);
    }
    connection_ = nullptr;
    root_ = 0;
    atoms_.clear();
    extensions_.clear();
    closeUnusedRetiredLocked();
}

void Connection::logUnusableLocked(const std::string& reason) {
    if (inOutage_ && outageDisplay_ == displayName_) {
        return;
    }
    inOutage_ = true;
    outageDisplay_ = displayName_;
    x11Log("X11: display \"" + displayName_ + "\" is not usable: " + reason);
}

void Connection::noteBroken(xcb_connection_t* c) {
    std::lock_guard lock(mutex_);
    if (c != connection_) {
        return;  // already dropped
    }
    logUnusableLocked(reasonOf(xcb_connection_has_error(c)));
    dropLocked();
}

void Connection::noteSilenceLocked() {
    silentDisplay_ = displayName_;
    askAgainAfter_ = Clock::now() + kServerDeadline;
}

void Connection::noteSilent(xcb_connection_t* c) {
    std::lock_guard lock(mutex_);
    if (c != connection_) {
        return;  // already dropped
    }
    noteSilenceLocked();
    logUnusableLocked(silentReason());
    // The descriptor stays open (another thread may be in poll() on it), but every read on it
    // now ends, and XCB marks the connection broken.
    shutdown(xcb_get_file_descriptor(c), SHUT_RDWR);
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

bool Connection::hasExtension(xcb_extension_t* extension) {
    xcb_connection_t* c = get();
    if (c == nullptr) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        if (const auto found = extensions_.find(extension); found != extensions_.end()) {
            return found->second;
        }
    }
    // Sent now and waited for with our deadline: XCB's own wait for it would have none.
    xcb_prefetch_extension_data(c, extension);
    if (!sync(c)) {
        return false;
    }
    const bool present = extensionPresent(c, extension);
    std::lock_guard lock(mutex_);
    if (c == connection_) {
        extensions_.emplace(extension, present);
    }
    return present;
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

bool awaitReply(xcb_connection_t* c, unsigned int sequence, void** reply,
                xcb_generic_error_t** error) {
    *reply = nullptr;
    *error = nullptr;
    xcb_flush(c);
    const auto deadline = Clock::now() + kServerDeadline;
    for (;;) {
        // Reads what the socket holds, never waits.
        if (xcb_poll_for_reply(c, sequence, reply, error) != 0) {
            if (xcb_connection_has_error(c) != 0) {
                connection().noteBroken(c);
            }
            return *reply != nullptr || *error != nullptr;
        }
        if (xcb_connection_has_error(c) != 0) {
            connection().noteBroken(c);
            return false;
        }
        if (Clock::now() >= deadline) {
            xcb_discard_reply(c, sequence);
            connection().noteSilent(c);
            return false;
        }
        pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&descriptor, 1, std::min(millisecondsLeft(deadline), kPollSliceMs));
    }
}

bool sync(xcb_connection_t* c) {
    void* focus = nullptr;
    xcb_generic_error_t* focusError = nullptr;
    const bool answered = awaitReply(c, xcb_get_input_focus(c).sequence, &focus, &focusError);
    std::free(focus);
    std::free(focusError);
    return answered;
}

bool checkRequest(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    // The outcome is known once a later request has been answered.
    if (!sync(c)) {
        xcb_discard_reply(c, cookie.sequence);
        return false;
    }
    void* none = nullptr;
    xcb_generic_error_t* refused = nullptr;
    xcb_poll_for_reply(c, cookie.sequence, &none, &refused);
    std::free(none);
    const Reply<xcb_generic_error_t> error(refused);
    return !error && xcb_connection_has_error(c) == 0;
}

Connection& connection() {
    static Connection instance;
    return instance;
}

}  // namespace tovra::x11
