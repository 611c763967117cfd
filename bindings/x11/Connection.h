#pragma once
// The one XCB connection of the process, opened on first use from $DISPLAY and shared by every
// service. XCB reports a broken connection as a flag instead of ending the process (as Xlib
// would), so every use goes through get(), which checks that flag first.
//
// XCB's own waits have no end: a server that is stopped (SIGSTOP) or a socket that accepts and
// never answers would hold the caller for ever. So nothing here waits inside XCB: set-up runs
// with a deadline (openConnection), replies are polled for until kServerDeadline
// (waitReply, checkRequest), and a connection whose server missed a deadline is shut down, so
// that every later wait on it ends at once and the next get() connects afresh.
//
// A child process never uses its parent's connections: they are left alone there (not even
// shut down, which would end the parent's), and the child's first get() opens its own.
#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "ForkSafeMutex.h"

namespace tovra::x11 {

// XCB replies and errors are malloc'd.
struct FreeReply {
    void operator()(void* reply) const noexcept { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// How long the server may take to answer one request, or to accept a new connection.
inline constexpr std::chrono::milliseconds kServerDeadline{2000};

// Connects to display (as $DISPLAY names it; "" is refused) and completes the set-up before
// kServerDeadline, or gives null with the reason. *screen is the display's screen number. The
// extensions that the connection will use are asked for within the same deadline, so that their
// first use never waits (XCB would, without end). Connection set-up is serialised process-wide:
// libXau, which finds the authority, keeps its file name in a static buffer. Every connection of
// the library is opened here.
xcb_connection_t* openConnection(const std::string& display, int* screen, std::string& reason,
                                 std::initializer_list<xcb_extension_t*> extensions = {});

// A server that went away leaves a hung-up socket, which XCB notices only at its next read or
// write: this looks at the socket (without reading what others may be waiting for).
bool socketHungUp(xcb_connection_t* c);

// True when c was opened by this process; false in a child that inherited it.
bool openedByThisProcess(pid_t opener);

// Where a child puts a connection it inherited instead of disconnecting it (which would shut the
// parent's down): kept, untouched, for the rest of the process.
void leaveInherited(xcb_connection_t* c);

class Connection {
  public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The live connection, or null when there is no usable server; then one log line naming the
    // display and the reason has been written for this outage. A broken connection is dropped
    // here and a new one opened, so a server that came back is reached again.
    xcb_connection_t* get();
    // The root window of the connection's screen; 0 without a connection.
    xcb_window_t root();
    // The atom of a name, interned once per connection; XCB_ATOM_NONE without a connection.
    xcb_atom_t atom(std::string_view name);
    // Whether the server has the extension, asked once per connection (within kServerDeadline)
    // for an extension whose library was loaded after the connection opened; false without a
    // connection. Afterwards, requests of the extension never wait for its data inside XCB.
    bool hasExtension(xcb_extension_t* extension);
    // Goes up with every new connection, so that services can drop what they kept from an old one.
    std::uint64_t generation();
    // The generation of the connection last opened, without checking it (as get() does).
    std::uint64_t lastGeneration();
    // The display the connection was opened on, as $DISPLAY named it.
    std::string displayName();

    // Called when a request on c found the connection broken: logs it once; the next get()
    // reconnects.
    void noteBroken(xcb_connection_t* c);
    // Called when the server did not answer on c in time: logs it once and shuts c down, so that
    // the waits of other threads on it end too; the next get() reconnects.
    void noteSilent(xcb_connection_t* c);

    // A thread uses what get() gave it until its seam operation returns; the platform calls this
    // on the thread between operations (when the library asks for a service), and a connection
    // dropped meanwhile is disconnected, its socket closed, once no thread uses it any more.
    void releaseThreadsUse();

  private:
    xcb_connection_t* openLocked();
    bool usableLocked() const;
    void dropLocked();
    void leaveParentsConnectionsLocked();
    void logUnusableLocked(const std::string& reason);
    void noteSilenceLocked();
    void useLocked(xcb_connection_t* c);
    void closeUnusedRetiredLocked();

    common::ForkSafeMutex mutex_;
    xcb_connection_t* connection_ = nullptr;
    pid_t opener_ = 0;  // the process that opened connection_ and retired_
    xcb_window_t root_ = 0;
    std::uint64_t generation_ = 0;
    std::string displayName_;
    std::unordered_map<std::string, xcb_atom_t> atoms_;
    std::unordered_map<xcb_extension_t*, bool> extensions_;  // asked for on this connection
    // Dropped connections that a thread may still be using, kept until none does.
    std::vector<xcb_connection_t*> retired_;
    // How many threads use each connection (the current one and the retired ones).
    std::unordered_map<xcb_connection_t*, int> users_;
    // One line per outage: none again until a connection has been opened, or $DISPLAY changed.
    bool inOutage_ = false;
    std::string outageDisplay_;
    // The display whose server last missed a deadline, asked again only after askAgainAfter_.
    std::string silentDisplay_;
    std::chrono::steady_clock::time_point askAgainAfter_;
};

// The process-wide connection.
Connection& connection();

// The reply (or error) of a request, waited for until kServerDeadline without blocking inside
// XCB. False when none came: the connection broke or the server is silent (both noted, so
// logged once; a late answer is discarded).
bool awaitReply(xcb_connection_t* c, unsigned int sequence, void** reply,
                xcb_generic_error_t** error);

// Waits until the server has answered everything sent on c so far (a round trip), so that a
// wait of XCB's own on an earlier reply ends at once. False when it did not in time.
bool sync(xcb_connection_t* c);

// Held while a connection is set up: one set-up at a time.
common::ForkSafeMutex& connectionSetUpMutex();

// Waits for the outcome of a request sent with its _checked form: true when the server accepted
// it. A refused request leaves nothing in the event queue.
bool checkRequest(xcb_connection_t* c, xcb_void_cookie_t cookie);

// Waits for the reply of a request, discarding the error of a refused one: null then, and null
// when the server does not answer in time.
// e.g. auto info = waitReply(c, xcb_randr_get_output_info_reply, cookie);
template <class ReplyFunction, class Cookie>
auto waitReply(xcb_connection_t* c, ReplyFunction function, Cookie cookie) {
    using T = std::remove_pointer_t<decltype(function(c, cookie, nullptr))>;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    awaitReply(c, cookie.sequence, &reply, &error);
    std::free(error);
    return Reply<T>(static_cast<T*>(reply));
}

// Whether the server has the extension. Never waits for one that openConnection was given.
bool extensionPresent(xcb_connection_t* c, xcb_extension_t* extension);

}  // namespace tovra::x11
