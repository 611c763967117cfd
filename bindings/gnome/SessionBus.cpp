/*
 * Keeps one lazily opened sd-bus connection and runs blocking method calls on it. call() takes
 * mutex_, callOnce() gets the connection from connection() and sorts a failure into broken,
 * serviceGone and absent, and call() decides from these flags whether to retry, to drop the
 * connection or to leave the error to its caller. generation_ grows with each connection opened,
 * so that users can tell when what they held on an older one has ended.
 */
#include "SessionBus.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "GnomeLog.h"

namespace tovra::gnome {

namespace {

// sd_bus_error owns its texts; freed on every path.
class BusError {
  public:
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&error_); }
    sd_bus_error* get() { return &error_; }
    std::string text(int status) const {
        if (sd_bus_error_is_set(&error_) != 0) {
            return std::string(error_.name) + ": " + (error_.message ? error_.message : "");
        }
        // sd-bus reports failures as negative errno values, while strerror wants the positive one.
        return std::strerror(-status);
    }
    // The service is not there (Mutter exited) rather than refusing the call.
    bool serviceGone() const {
        return sd_bus_error_has_name(&error_, SD_BUS_ERROR_SERVICE_UNKNOWN) != 0 ||
               sd_bus_error_has_name(&error_, SD_BUS_ERROR_NAME_HAS_NO_OWNER) != 0 ||
               sd_bus_error_has_name(&error_, SD_BUS_ERROR_NO_REPLY) != 0 ||
               sd_bus_error_has_name(&error_, SD_BUS_ERROR_TIMEOUT) != 0 ||
               sd_bus_error_has_name(&error_, SD_BUS_ERROR_DISCONNECTED) != 0;
    }
    bool set() const { return sd_bus_error_is_set(&error_) != 0; }

  private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

}  // namespace

namespace {

// Where sd_bus_open_user would connect.
std::string sessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return address;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute path will do: /run/user/1000 becomes unix:path=/run/user/1000/bus.
    if (runtime != nullptr && *runtime == '/') {
        return std::string("unix:path=") + runtime + "/bus";
    }
    return {};
}

}  // namespace

BusPtr openSessionBus(std::string& reason, std::chrono::milliseconds deadline) {
    const std::string address = sessionBusAddress();
    if (address.empty()) {
        reason = "neither $DBUS_SESSION_BUS_ADDRESS nor $XDG_RUNTIME_DIR names a session bus";
        return nullptr;
    }
    sd_bus* made = nullptr;
    int status = sd_bus_new(&made);
    BusPtr bus(made);
    status = status < 0 ? status : sd_bus_set_address(bus.get(), address.c_str());
    // Makes sd-bus say Hello to the bus daemon, which must come before any other call on a message
    // bus.
    status = status < 0 ? status : sd_bus_set_bus_client(bus.get(), 1);
    status = status < 0 ? status : sd_bus_start(bus.get());
    // sd-bus gives the authentication and Hello 90 seconds of its own; a bus that takes the
    // connection and never speaks gets our deadline instead.
    const auto readyBy = std::chrono::steady_clock::now() + deadline;
    // sd_bus_start only begins the connection. sd_bus_process carries the handshake on and returns
    // 0 when it has nothing to do; only then does the loop wait, and no longer than the time left.
    while (status >= 0 && sd_bus_is_ready(bus.get()) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            readyBy - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            status = -ETIMEDOUT;
            break;
        }
        status = sd_bus_process(bus.get(), nullptr);
        if (status == 0) {
            status = sd_bus_wait(bus.get(), static_cast<std::uint64_t>(left.count()));
        }
    }
    if (status < 0) {
        reason = "cannot connect to the session bus at " + address + ": " + std::strerror(-status);
        return nullptr;
    }
    return bus;
}

sd_bus* SessionBus::connection() {
    if (bus_ && sd_bus_is_open(bus_.get()) > 0) {
        return bus_.get();
    }
    bus_.reset();
    std::string reason;
    bus_ = openSessionBus(reason);
    if (!bus_) {
        lose(reason);
    } else {
        // Counted only on success, so the first connection is 1 and 0 stands for none yet.
        ++generation_;
    }
    return bus_.get();
}

void SessionBus::lose(const std::string& reason) {
    bus_.reset();
    if (reason.empty()) {
        return;
    }
    // Only a successful call clears outage_, so a bus that can be connected to but keeps failing
    // its calls is still logged once.
    if (!outage_) {
        outage_ = true;
        gnomeLog("GNOME: the session bus is not answering: " + reason);
    }
}

Reply SessionBus::call(const Method& method, const Arguments& arguments,
                       std::chrono::milliseconds deadline) {
    const std::lock_guard lock(mutex_);
    // A connection that broke since the last call (the bus restarted) shows it only now: one
    // more try on a new connection before the call fails.
    const bool kept = bus_ != nullptr;
    Reply reply = callOnce(method, arguments, deadline);
    // A connection opened by this very call gets no second try, so there are at most two attempts,
    // each with the full deadline.
    if (kept && reply.broken) {
        bus_.reset();
        reply = callOnce(method, arguments, deadline);
    }
    // An optional service that nobody owns keeps the connection and logs nothing. After a failed
    // connect, lose() runs here a second time but stays silent, because connection() has already
    // set outage_.
    if (reply.broken || (reply.serviceGone && !(method.optional && reply.absent))) {
        lose(std::string(method.service) + "." + method.member + ": " + reply.error);
    } else if (!reply.failed()) {
        outage_ = false;
    }
    return reply;
}

Reply SessionBus::callOnce(const Method& method, const Arguments& arguments,
                           std::chrono::milliseconds deadline) {
    Reply reply;
    sd_bus* bus = connection();
    if (bus == nullptr) {
        reply.error = "no session bus";
        reply.serviceGone = true;  // logged when the connection failed
        return reply;
    }
    sd_bus_message* made = nullptr;
    int status = sd_bus_message_new_method_call(bus, &made, method.service, method.object,
                                                method.interface, method.member);
    const MessagePtr request(made);
    if (status >= 0 && arguments) {
        status = arguments(request.get());
    }
    // Neither broken nor serviceGone is set here, so call() does not retry and keeps the
    // connection.
    if (status < 0) {
        reply.error = std::string("cannot build the call: ") + std::strerror(-status);
        return reply;
    }
    BusError error;
    sd_bus_message* answered = nullptr;
    // sd-bus counts in microseconds: 2000 ms become 2000000. A deadline of 0 would select sd-bus's
    // default timeout instead of no waiting.
    const auto usec = static_cast<std::uint64_t>(deadline.count()) * 1000U;
    status = sd_bus_call(bus, request.get(), usec, error.get(), &answered);
    reply.message.reset(answered);
    if (status >= 0) {
        return reply;
    }
    reply.message.reset();
    reply.error = error.text(status);
    // ECHILD means that the connection was opened before a fork and cannot be used in the child,
    // which needs one of its own.
    reply.broken = status == -ECONNRESET || status == -ENOTCONN || status == -EPIPE ||
                   status == -ECHILD ||
                   sd_bus_error_has_name(error.get(), SD_BUS_ERROR_DISCONNECTED) != 0;
    reply.serviceGone = !error.set() || error.serviceGone();
    // Narrower than serviceGone: a timeout sets only that one, so even an optional service that
    // fails to answer in time counts as an outage.
    reply.absent = sd_bus_error_has_name(error.get(), SD_BUS_ERROR_SERVICE_UNKNOWN) != 0 ||
                   sd_bus_error_has_name(error.get(), SD_BUS_ERROR_NAME_HAS_NO_OWNER) != 0;
    return reply;
}

bool SessionBus::withConnection(const std::function<void(sd_bus*)>& body) {
    const std::lock_guard lock(mutex_);
    sd_bus* bus = connection();
    if (bus == nullptr) {
        return false;
    }
    // mutex_ is held and not recursive, so body must not use call(), generation() or
    // withConnection() on this object: that would deadlock.
    body(bus);
    return true;
}

std::uint64_t SessionBus::generation() {
    const std::lock_guard lock(mutex_);
    // Opens a connection when there is none, so the count belongs to a usable one; if that fails,
    // the old count is returned.
    connection();
    return generation_;
}

SessionBus& sessionBus() {
    static SessionBus bus;
    return bus;
}

}  // namespace tovra::gnome
