/*
 * Asks logind over the system bus whether the machine may sleep and, on a plain "yes", tells it to
 * suspend, turning each outcome into words for the log. The sd-bus functions are reached through a
 * table of pointers filled from libsystemd at run time, so the table must be found complete before
 * anything else here runs. A request then keeps a fixed order: open the bus, set the call timeout,
 * drive the handshake, ask CanSuspend, call Suspend. A stage that fails returns at once with its
 * own text, and the owning wrappers release the connection, replies and errors on the way out.
 */
#include "LogindSleep.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "LoadedLibrary.h"

namespace tovra::freedesktop {

namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kObject[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kLibsystemd[] = "libsystemd.so.0";

// The few sd-bus functions this file calls, looked up once in libsystemd.
struct SdBus : common::FunctionTable {
    // Each pointer takes its type from the declaration in sd-bus.h. decltype does not evaluate its
    // operand, so naming the functions here creates no link-time need for libsystemd.
    decltype(&sd_bus_open_system) openSystem = nullptr;
    decltype(&sd_bus_set_method_call_timeout) setMethodCallTimeout = nullptr;
    decltype(&sd_bus_close_unref) closeUnref = nullptr;
    decltype(&sd_bus_call_method) callMethod = nullptr;
    decltype(&sd_bus_message_read) messageRead = nullptr;
    decltype(&sd_bus_message_unref) messageUnref = nullptr;
    decltype(&sd_bus_error_free) errorFree = nullptr;
    decltype(&sd_bus_error_is_set) errorIsSet = nullptr;
    decltype(&sd_bus_is_ready) isReady = nullptr;
    decltype(&sd_bus_process) process = nullptr;
    decltype(&sd_bus_wait) wait = nullptr;
};

// The text and the field on each line must name the same function: the field supplies the type,
// and the compiler cannot check it against the text.
void lookUpSdBus(common::LoadedLibrary& library, SdBus& bus) {
    library.lookUp("sd_bus_open_system", bus.openSystem);
    library.lookUp("sd_bus_set_method_call_timeout", bus.setMethodCallTimeout);
    library.lookUp("sd_bus_close_unref", bus.closeUnref);
    library.lookUp("sd_bus_call_method", bus.callMethod);
    library.lookUp("sd_bus_message_read", bus.messageRead);
    library.lookUp("sd_bus_message_unref", bus.messageUnref);
    library.lookUp("sd_bus_error_free", bus.errorFree);
    library.lookUp("sd_bus_error_is_set", bus.errorIsSet);
    library.lookUp("sd_bus_is_ready", bus.isReady);
    library.lookUp("sd_bus_process", bus.process);
    library.lookUp("sd_bus_wait", bus.wait);
}

// The deleters and BusError come through here too, so they may only be used once requestSuspend
// has seen that nothing is missing from the table.
const SdBus& sdBus() {
    return common::functionTable(kLibsystemd, lookUpSdBus);
}

// unique_ptr skips its deleter for null, so an open that produced no bus makes no call here.
struct BusUnref {
    // Not flushed first: sd_bus_flush waits out a handshake that never ends. The calls were
    // answered (or gave up) by then, so nothing is left to send.
    void operator()(sd_bus* bus) const noexcept { sdBus().closeUnref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const noexcept { sdBus().messageUnref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// sd_bus_error owns its texts; freed on every path.
class BusError {
  public:
    BusError() = default;
    ~BusError() { sdBus().errorFree(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    sd_bus_error* get() { return &error_; }
    // Prefers the D-Bus error, as "name: message" or the name alone when it has no message.
    // Without one, the status is a negative errno, so its sign is turned for strerror: -ETIMEDOUT
    // is described as ETIMEDOUT.
    std::string describe(int status) const {
        if (sdBus().errorIsSet(&error_) != 0) {
            std::string text = error_.name;
            if (error_.message != nullptr) {
                text += std::string(": ") + error_.message;
            }
            return text;
        }
        return std::strerror(-status);
    }

  private:
    sd_bus_error error_{};  // all null: no error
};

SuspendOutcome refusedWith(std::string answer) {
    return {false, std::move(answer)};
}

// sd-bus gives the connection's handshake a deadline of its own (90 s) that the calls' timeout
// does not shorten, so the handshake is driven here, up to the same deadline as a call.
bool readyWithin(sd_bus* bus, std::chrono::steady_clock::time_point deadline) {
    const SdBus& api = sdBus();
    for (;;) {
        // Positive means the handshake is done, zero that it is still going on, negative that the
        // connection has failed; only zero keeps the loop running.
        const int ready = api.isReady(bus);
        if (ready != 0) {
            return ready > 0;
        }
        const int progressed = api.process(bus, nullptr);
        if (progressed < 0) {
            return false;
        }
        // Something was handled and more may be pending, so the state is checked again before any
        // sleep.
        if (progressed > 0) {
            continue;
        }
        // Worked out afresh each round, so that all waits share one deadline: with 2 s of 5 used,
        // the next wait gets at most 3,000,000 microseconds. The test for zero or less must come
        // before the cast, which would turn a negative rest into an enormous wait.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || api.wait(bus, static_cast<std::uint64_t>(left.count())) < 0) {
            return false;
        }
    }
}

}  // namespace

SuspendOutcome requestSuspend() {
    const SdBus& api = sdBus();
    if (!api.missing.empty()) {
        return refusedWith("no sd-bus (" + api.missing + ")");
    }
    sd_bus* opened = nullptr;
    // $DBUS_SYSTEM_BUS_ADDRESS, when set, names the bus instead of the usual socket.
    const int openStatus = api.openSystem(&opened);
    // Takes ownership before the status is looked at, so that the early returns below release the
    // connection.
    const Bus bus(opened);
    if (openStatus < 0) {
        return refusedWith(std::string("no system bus (") + std::strerror(-openStatus) + ")");
    }
    // sd-bus counts in microseconds: 5 s becomes 5,000,000. The handshake and the two calls each
    // have their own 5 s, so a request may take about 15 s in all.
    api.setMethodCallTimeout(bus.get(), std::uint64_t{kBusCallTimeoutSeconds} * 1000000U);
    if (!readyWithin(bus.get(), std::chrono::steady_clock::now() +
                                    std::chrono::seconds(kBusCallTimeoutSeconds))) {
        return refusedWith("the system bus did not answer within " +
                           std::to_string(kBusCallTimeoutSeconds) + " s");
    }

    BusError canError;
    sd_bus_message* canReply = nullptr;
    const int canStatus = api.callMethod(bus.get(), kService, kObject, kManager, "CanSuspend",
                                         canError.get(), &canReply, "");
    const Message canMessage(canReply);
    if (canStatus < 0) {
        return refusedWith("CanSuspend failed (" + canError.describe(canStatus) + ")");
    }
    // The text read into this pointer belongs to the reply, so canMessage must live as long as it
    // is used.
    const char* can = nullptr;
    if (api.messageRead(canMessage.get(), "s", &can) < 0 || can == nullptr) {
        return refusedWith("CanSuspend gave no answer");
    }
    // "challenge" needs an authorisation dialogue, which a library call must not open.
    if (std::strcmp(can, "yes") != 0) {
        return refusedWith(std::string("not allowed (CanSuspend: ") + can + ")");
    }

    // A second error object, because sd-bus expects an unset one at the start of each call.
    BusError suspendError;
    sd_bus_message* suspendReply = nullptr;
    // The "b" argument is logind's interactive flag; 0 makes it refuse rather than ask the user
    // for authorisation.
    const int suspendStatus = api.callMethod(bus.get(), kService, kObject, kManager, "Suspend",
                                             suspendError.get(), &suspendReply, "b", 0);
    const Message suspendMessage(suspendReply);
    if (suspendStatus < 0) {
        return refusedWith("refused (" + suspendError.describe(suspendStatus) + ")");
    }
    // Means that logind took the request, not that the machine has already slept.
    return {true, "accepted"};
}

}  // namespace tovra::freedesktop
