#pragma once
// The module's own connection to the session bus, where Mutter and GNOME Shell offer everything
// this desktop does. Every call has a deadline; a connection that fails is dropped and opened
// again on the next call, and an outage is logged once, not once per call.
#include <systemd/sd-bus.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tovra::gnome {

struct BusUnref {
    // Never flushed: a flush waits for a bus that never answered for 90 seconds.
    void operator()(sd_bus* bus) const noexcept { sd_bus_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const noexcept { sd_bus_message_unref(message); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// Mutter answers in microseconds when it is alive; a bus that accepts and never answers must not
// hold the host for D-Bus's default 25 seconds.
inline constexpr std::chrono::milliseconds kCallDeadline{2000};

struct Method {
    const char* service;
    const char* object;
    const char* interface;
    const char* member;
    // A service the desktop may lack (GNOME Shell's under Mutter alone): its absence is an
    // answer, not an outage of the bus.
    bool optional = false;
};

struct Reply {
    MessagePtr message;        // null when the call failed
    std::string error;         // the D-Bus error name and message, or the transport's failure
    bool broken = false;       // the connection broke
    bool serviceGone = false;  // no answer at all, or nobody owns the service's name
    bool absent = false;       // nobody owns the service's name
    bool failed() const { return !message; }
};

// Appends the call's arguments; returns a negative errno on failure, as sd-bus does.
using Arguments = std::function<int(sd_bus_message*)>;

// The session bus as $DBUS_SESSION_BUS_ADDRESS (or $XDG_RUNTIME_DIR/bus) names it; a fresh
// connection, ready within the deadline, or null with the reason.
BusPtr openSessionBus(std::string& reason, std::chrono::milliseconds deadline = kCallDeadline);

class SessionBus {
  public:
    // One method call on the connection, opened first when there is none. A failure that is the
    // bus's or the service's (no connection, no answer in time, nobody owns the name) drops the
    // connection and is logged when it starts an outage; an error the service answered is
    // returned for the caller to judge.
    Reply call(const Method& method, const Arguments& arguments = {},
               std::chrono::milliseconds deadline = kCallDeadline);

    // Runs body on the open connection under the connection's lock; false when there is none.
    bool withConnection(const std::function<void(sd_bus*)>& body);

    // Counts the connections opened so far: what a connection holds (a RemoteDesktop session)
    // ends with it.
    std::uint64_t generation();

  private:
    sd_bus* connection();  // the caller holds mutex_
    Reply callOnce(const Method& method, const Arguments& arguments,
                   std::chrono::milliseconds deadline);  // the caller holds mutex_
    void lose(const std::string& reason);

    std::mutex mutex_;
    BusPtr bus_;
    std::uint64_t generation_ = 0;
    bool outage_ = false;  // an outage was logged and no call has succeeded since
};

// The process's connection for the display, idle and input services.
SessionBus& sessionBus();

// Reads the next value of a basic type; false when the message holds another.
template <typename T>
bool readBasic(sd_bus_message* message, char type, T* value) {
    return sd_bus_message_read_basic(message, type, value) > 0;
}

}  // namespace tovra::gnome
