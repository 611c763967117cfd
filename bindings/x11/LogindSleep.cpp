/*
 * Asks logind over the system bus to suspend the machine and reports the outcome in words. It
 * makes two blocking calls on a connection opened for this request alone: the first asks whether
 * suspending is permitted, and the second is sent only when that reply is exactly "yes". A failure
 * at either step returns early with a text that names the step, while the owning wrappers release
 * the connection, replies and error texts.
 */
#include "LogindSleep.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>
#include <utility>

namespace tovra::x11 {

namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kObject[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";

struct BusUnref {
    void operator()(sd_bus* bus) const noexcept { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const noexcept { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// sd_bus_error owns its texts; freed on every path.
class BusError {
  public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    sd_bus_error* get() { return &error_; }
    // Prefers the error that came over the bus, as "name: message". Without one it falls back on
    // the status, which sd-bus gives as a negative errno: -13 becomes strerror(13).
    std::string describe(int status) const {
        if (sd_bus_error_is_set(&error_)) {
            std::string text = error_.name;
            if (error_.message != nullptr) {
                text += std::string(": ") + error_.message;
            }
            return text;
        }
        return std::strerror(-status);
    }

  private:
    // SD_BUS_ERROR_NULL's value; the macro is a compound literal, which C++ does not have.
    sd_bus_error error_{};
};

SuspendOutcome refusedWith(std::string answer) {
    return {false, std::move(answer)};
}

}  // namespace

SuspendOutcome requestSuspend() {
    sd_bus* opened = nullptr;
    // $DBUS_SYSTEM_BUS_ADDRESS, when set, names the bus instead of the usual socket.
    const int openStatus = sd_bus_open_system(&opened);
    // Declared before the messages, so it is destroyed after them.
    const Bus bus(opened);
    if (openStatus < 0) {
        return refusedWith(std::string("no system bus (") + std::strerror(-openStatus) + ")");
    }

    BusError canError;
    sd_bus_message* canReply = nullptr;
    const int canStatus = sd_bus_call_method(bus.get(), kService, kObject, kManager, "CanSuspend",
                                             canError.get(), &canReply, "");
    const Message canMessage(canReply);
    if (canStatus < 0) {
        return refusedWith("CanSuspend failed (" + canError.describe(canStatus) + ")");
    }
    // Will point into canMessage, which must outlive each use of it.
    const char* can = nullptr;
    if (sd_bus_message_read(canMessage.get(), "s", &can) < 0 || can == nullptr) {
        return refusedWith("CanSuspend gave no answer");
    }
    // "challenge" needs an authorisation dialogue, which a library call must not open.
    if (std::strcmp(can, "yes") != 0) {
        return refusedWith(std::string("not allowed (CanSuspend: ") + can + ")");
    }

    BusError suspendError;
    sd_bus_message* suspendReply = nullptr;
    // The "b" argument is the method's interactive flag; 0 passes false.
    const int suspendStatus = sd_bus_call_method(bus.get(), kService, kObject, kManager, "Suspend",
                                                 suspendError.get(), &suspendReply, "b", 0);
    const Message suspendMessage(suspendReply);
    if (suspendStatus < 0) {
        return refusedWith("refused (" + suspendError.describe(suspendStatus) + ")");
    }
    return {true, "accepted"};
}

}  // namespace tovra::x11
