/*
 * Turns Mutter's D-Bus description of the monitors into a MonitorState and sends a planned layout
 * back. currentState fetches one reply, and readState walks it strictly in signature order,
 * because the message has a single read position that the nested readers move forward. A failed
 * step throws Malformed, which currentState catches, so a caller gets a whole state or none.
 * applyLayout needs the serial of the state the layout was planned from, as Mutter refuses an
 * outdated one.
 */
#include "MonitorState.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "GnomeLog.h"

namespace tovra::gnome {

namespace {

constexpr Method kGetCurrentState{"org.gnome.Mutter.DisplayConfig",
                                  "/org/gnome/Mutter/DisplayConfig",
                                  "org.gnome.Mutter.DisplayConfig", "GetCurrentState"};
constexpr Method kApplyMonitorsConfig{"org.gnome.Mutter.DisplayConfig",
                                      "/org/gnome/Mutter/DisplayConfig",
                                      "org.gnome.Mutter.DisplayConfig", "ApplyMonitorsConfig"};
constexpr std::uint32_t kTemporaryMethod = 1;

// A reading step failed: the message is not what Mutter 43 sends.
struct Malformed {};

// sd-bus reports errors as negative numbers; zero and positive values pass, since zero can simply
// mean the end of a container. Throwing spares the nested readers from handing a status upward.
void check(int status) {
    if (status < 0) {
        throw Malformed{};
    }
}

// False means that the enclosing array has no further element, which is what ends the while loops
// below; a wrong type throws instead.
bool enter(sd_bus_message* message, char type, const char* contents) {
    const int status = sd_bus_message_enter_container(message, type, contents);
    check(status);
    return status > 0;
}

// sd-bus refuses to leave a container that still has unread contents, so a reader must consume or
// skip every field before this call.
void leave(sd_bus_message* message) {
    check(sd_bus_message_exit_container(message));
}

// The text sd-bus returns lies inside the message, so it is copied into a string that can outlive
// the reply.
std::string readString(sd_bus_message* message) {
    const char* text = nullptr;
    check(sd_bus_message_read_basic(message, 's', &text));
    return text != nullptr ? text : "";
}

template <typename T>
T read(sd_bus_message* message, char type) {
    // T must have the size sd-bus writes for the type: a D-Bus boolean ('b') fills an int, so
    // reading it into a bool would overwrite neighbouring memory.
    T value{};
    check(sd_bus_message_read_basic(message, type, &value));
    return value;
}

// An a{sv}: each value the reader wants is read by it (inside the variant), the rest skipped.
using PropertyReader = std::function<bool(const std::string& key, sd_bus_message* message)>;

// The reader returns true only after it has consumed the whole variant, and false only while the
// read position is still in front of it. Any other mix makes the skip or the leave fail and
// rejects the whole reply.
void readProperties(sd_bus_message* message, const PropertyReader& reader) {
    enter(message, 'a', "{sv}");
    while (enter(message, 'e', "sv")) {
        const std::string key = readString(message);
        if (!reader(key, message)) {
            check(sd_bus_message_skip(message, "v"));
        }
        leave(message);
    }
    leave(message);
}

// A variant holding one basic value, if it has the type.
template <typename T>
bool readVariant(sd_bus_message* message, char type, T& value) {
    // The contents signature must be a terminated string, so the single type character gets its
    // own two-byte array.
    const char contents[] = {type, '\0'};
    // A variant of another type gives an error here rather than an exception; the caller then
    // returns false and the property is skipped like an unknown one.
    if (sd_bus_message_enter_container(message, 'v', contents) <= 0) {
        return false;
    }
    value = read<T>(message, type);
    leave(message);
    return true;
}

MonitorIdentity readIdentity(sd_bus_message* message) {
    enter(message, 'r', "ssss");
    MonitorIdentity identity;
    identity.connector = readString(message);
    identity.vendor = readString(message);
    identity.product = readString(message);
    identity.serial = readString(message);
    leave(message);
    return identity;
}

// The caller has already entered the mode's struct and leaves it afterwards; the reads here follow
// its signature siiddada{sv} field by field.
MonitorMode readMode(sd_bus_message* message) {
    MonitorMode mode;
    mode.id = readString(message);
    mode.width = read<std::int32_t>(message, 'i');
    mode.height = read<std::int32_t>(message, 'i');
    mode.refresh = read<double>(message, 'd');
    mode.preferredScale = read<double>(message, 'd');
    enter(message, 'a', "d");
    double scale = 0;
    // The read returns 0 at the end of the array, which ends the loop.
    while (sd_bus_message_read_basic(message, 'd', &scale) > 0) {
        mode.supportedScales.push_back(scale);
    }
    leave(message);
    readProperties(message, [&mode](const std::string& key, sd_bus_message* value) {
        int flag = 0;
        // The key is tested first, so that the variant of an unrelated property stays unread for
        // readProperties to skip.
        if ((key == "is-current" || key == "is-preferred") && readVariant(value, 'b', flag)) {
            (key == "is-current" ? mode.current : mode.preferred) = flag != 0;
            return true;
        }
        return false;
    });
    return mode;
}

Monitor readMonitor(sd_bus_message* message) {
    Monitor monitor;
    monitor.identity = readIdentity(message);
    enter(message, 'a', "(siiddada{sv})");
    while (enter(message, 'r', "siiddada{sv}")) {
        monitor.modes.push_back(readMode(message));
        leave(message);
    }
    leave(message);
    readProperties(message, [&monitor](const std::string& key, sd_bus_message* value) {
        // The pointer refers to text in the message and is copied at once. Without this property
        // displayName stays empty.
        const char* name = nullptr;
        if (key == "display-name" && readVariant(value, 's', name)) {
            monitor.displayName = name != nullptr ? name : "";
            return true;
        }
        return false;
    });
    return monitor;
}

LogicalMonitor readLogical(sd_bus_message* message) {
    LogicalMonitor logical;
    logical.x = read<std::int32_t>(message, 'i');
    logical.y = read<std::int32_t>(message, 'i');
    logical.scale = read<double>(message, 'd');
    logical.transform = read<std::uint32_t>(message, 'u');
    logical.primary = read<int>(message, 'b') != 0;
    enter(message, 'a', "(ssss)");
    // readIdentity enters the struct itself, so the loop asks for the end of the array instead of
    // entering each element as the other loops do.
    while (sd_bus_message_at_end(message, 0) == 0) {
        logical.monitors.push_back(readIdentity(message));
    }
    leave(message);
    // None of these properties is wanted, but they have to be consumed before the caller can leave
    // the struct.
    readProperties(message, [](const std::string&, sd_bus_message*) { return false; });
    return logical;
}

MonitorState readState(sd_bus_message* message) {
    MonitorState state;
    state.serial = read<std::uint32_t>(message, 'u');
    enter(message, 'a', "((ssss)a(siiddada{sv})a{sv})");
    while (enter(message, 'r', "(ssss)a(siiddada{sv})a{sv}")) {
        state.monitors.push_back(readMonitor(message));
        leave(message);
    }
    leave(message);
    // Ids are given only once the list is complete, because a clash is settled by comparing all
    // monitors.
    assignDisplayIds(state.monitors);
    enter(message, 'a', "(iiduba(ssss)a{sv})");
    while (enter(message, 'r', "iiduba(ssss)a{sv}")) {
        state.logicalMonitors.push_back(readLogical(message));
        leave(message);
    }
    leave(message);
    // When Mutter sends no layout-mode, the default kLogicalLayout remains.
    readProperties(message, [&state](const std::string& key, sd_bus_message* value) {
        return key == "layout-mode" && readVariant(value, 'u', state.layoutMode);
    });
    return state;
}

// The first negative status is carried through to the end and suppresses each later append, so the
// caller sees the original error. The opens and closes must stay balanced to give the signature
// uua(iiduba(ssa{sv}))a{sv}.
int appendLayout(sd_bus_message* message, std::uint32_t serial,
                 const std::vector<PlannedLogical>& layout) {
    int status = sd_bus_message_append(message, "uu", serial, kTemporaryMethod);
    status = status < 0 ? status : sd_bus_message_open_container(message, 'a', "(iiduba(ssa{sv}))");
    for (const PlannedLogical& logical : layout) {
        status =
            status < 0 ? status : sd_bus_message_open_container(message, 'r', "iiduba(ssa{sv})");
        status = status < 0
                     ? status
                     : sd_bus_message_append(message, "iidub", logical.x, logical.y, logical.scale,
                                             logical.transform, static_cast<int>(logical.primary));
        status = status < 0 ? status : sd_bus_message_open_container(message, 'a', "(ssa{sv})");
        for (const PlannedMonitor& monitor : logical.monitors) {
            // The final 0 is the element count of the a{sv}, so each monitor is sent with an empty
            // property map.
            status = status < 0
                         ? status
                         : sd_bus_message_append(message, "(ssa{sv})", monitor.connector.c_str(),
                                                 monitor.modeId.c_str(), 0);
        }
        // Closes the array of monitors; the next line closes the logical monitor's struct.
        status = status < 0 ? status : sd_bus_message_close_container(message);
        status = status < 0 ? status : sd_bus_message_close_container(message);
    }
    status = status < 0 ? status : sd_bus_message_close_container(message);
    return status < 0 ? status : sd_bus_message_append(message, "a{sv}", 0);
}

}  // namespace

// Null when no mode carries the flag. The pointer leads into the modes vector and is valid only
// while that stays unchanged.
const MonitorMode* Monitor::currentMode() const {
    const auto found = std::find_if(modes.begin(), modes.end(),
                                    [](const MonitorMode& mode) { return mode.current; });
    return found != modes.end() ? &*found : nullptr;
}

const MonitorMode* Monitor::mode(const std::string& modeId) const {
    const auto found = std::find_if(modes.begin(), modes.end(), [&modeId](const MonitorMode& mode) {
        return mode.id == modeId;
    });
    return found != modes.end() ? &*found : nullptr;
}

const Monitor* MonitorState::monitor(DisplayId display) const {
    const auto found =
        std::find_if(monitors.begin(), monitors.end(),
                     [display](const Monitor& monitor) { return monitor.id == display; });
    // Zero is also the id of a monitor that has not been given one yet, so it is refused even if
    // an entry matches.
    return display != 0 && found != monitors.end() ? &*found : nullptr;
}

// All four identity strings must match. Mirrored monitors get the same logical monitor.
const LogicalMonitor* MonitorState::logicalOf(const MonitorIdentity& identity) const {
    for (const LogicalMonitor& logical : logicalMonitors) {
        if (std::find(logical.monitors.begin(), logical.monitors.end(), identity) !=
            logical.monitors.end()) {
            return &logical;
        }
    }
    return nullptr;
}

// The first primary entry with monitors decides: if its first monitor is not in the list, the
// result is 0 and no other entry is tried.
DisplayId MonitorState::mainDisplay() const {
    for (const LogicalMonitor& logical : logicalMonitors) {
        if (logical.primary && !logical.monitors.empty()) {
            const Monitor* first = monitorOf(logical.monitors.front());
            return first != nullptr ? first->id : 0;
        }
    }
    return 0;
}

std::uint32_t monitorHash(const MonitorIdentity& identity) {
    constexpr std::uint32_t kOffsetBasis = 2166136261U;
    constexpr std::uint32_t kPrime = 16777619U;
    std::uint32_t hash = kOffsetBasis;
    for (const std::string* part :
         {&identity.connector, &identity.vendor, &identity.product, &identity.serial}) {
        for (const char byte : *part) {
            // The cast keeps a byte above 127 from being sign-extended where char is signed, which
            // would change the hash. The multiplication wraps modulo 2^32 by design of unsigned
            // arithmetic.
            hash = (hash ^ static_cast<unsigned char>(byte)) * kPrime;
        }
        hash = hash * kPrime;  // the separator, so that "ab"+"c" differs from "a"+"bc"
    }
    return hash;
}

void assignDisplayIds(std::vector<Monitor>& monitors) {
    // Pointers are sorted rather than the monitors, so the list keeps Mutter's order while clashes
    // are settled by connector name, whatever order Mutter reports.
    std::vector<Monitor*> order;
    for (Monitor& monitor : monitors) {
        order.push_back(&monitor);
    }
    std::sort(order.begin(), order.end(), [](const Monitor* a, const Monitor* b) {
        return a->identity.connector < b->identity.connector;
    });
    // One extra element lets an id serve directly as the index; index 0 stays unused.
    std::vector<bool> taken(kLargestDisplayId + 1, false);
    for (Monitor* monitor : order) {
        // A remainder of 0 gives id 1 and a remainder of 1023 gives id 1024, so 0 stays free to
        // mean no display.
        DisplayId id = 1 + monitorHash(monitor->identity) % kLargestDisplayId;
        while (taken[id]) {
            // Moves to the next id and wraps at the top: 7 becomes 8, and 1024 becomes 1024 % 1024
            // + 1 = 1. The search ends because a free id exists as long as the list has at most
            // 1024 monitors.
            id = id % kLargestDisplayId + 1;
        }
        taken[id] = true;
        monitor->id = id;
    }
}

const Monitor* MonitorState::monitorOf(const MonitorIdentity& identity) const {
    const auto found =
        std::find_if(monitors.begin(), monitors.end(),
                     [&identity](const Monitor& monitor) { return monitor.identity == identity; });
    return found != monitors.end() ? &*found : nullptr;
}

double degreesOfTransform(std::uint32_t transform) {
    // Flipped transforms fold onto their turn: 5 % 4 is 1, giving 90 degrees.
    return 90.0 * static_cast<double>(transform % 4);
}

std::optional<std::uint32_t> transformOfDegrees(int degrees) {
    // The sign needs its own test because -90 is also divisible by 90. 270 gives transform 3,
    // while 45 and 360 give none.
    if (degrees < 0 || degrees % 90 != 0 || degrees > 270) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(degrees / 90);
}

Size logicalSize(const MonitorMode& mode, double scale, std::uint32_t transform,
                 std::uint32_t layoutMode) {
    // With the logical layout, 3840x2160 at scale 1.5 becomes 2560x1440; with the physical layout
    // it stays as it is. A scale of zero or less counts as 1, which avoids dividing by zero.
    const double divisor = layoutMode == kLogicalLayout && scale > 0 ? scale : 1.0;
    const auto width = static_cast<std::int32_t>(std::lround(mode.width / divisor));
    const auto height = static_cast<std::int32_t>(std::lround(mode.height / divisor));
    // Odd transforms are quarter turns, flipped or not, so 2560x1440 under transform 1 covers
    // 1440x2560.
    return transform % 2 == 1 ? Size{height, width} : Size{width, height};
}

std::optional<MonitorState> currentState(SessionBus& bus) {
    const Reply reply = bus.call(kGetCurrentState);
    if (reply.failed()) {
        return std::nullopt;
    }
    try {
        // The readers copy everything out of the message, so the state remains usable after the
        // reply is released.
        return readState(reply.message.get());
    } catch (const Malformed&) {
        gnomeLog("GNOME: DisplayConfig.GetCurrentState answered in a form this module cannot read");
        return std::nullopt;
    }
}

std::string applyLayout(SessionBus& bus, std::uint32_t serial,
                        const std::vector<PlannedLogical>& layout) {
    const Reply reply = bus.call(kApplyMonitorsConfig, [serial, &layout](sd_bus_message* message) {
        return appendLayout(message, serial, layout);
    });
    // An empty result means success, so a failure that carries no error text must be given one.
    return reply.failed() ? (reply.error.empty() ? "no answer" : reply.error) : std::string();
}

}  // namespace tovra::gnome
