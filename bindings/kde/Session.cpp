/*
 * Keeps one Wayland connection to KWin for the process and mirrors the output devices from the
 * events on it. A SessionUse takes the process's lock, refreshes the held session and opens a new
 * one if there is none or the refresh fails. Device events gather in pending_ and become visible
 * in shown_ at the done event; the queries for devices, main display, layout and frames read that
 * shown state. apply goes the other way: it sends the differences between a wanted layout and the
 * shown one, then waits for KWin's verdict.
 */
#include "Session.h"

#include <algorithm>
#include <cstring>

#include "DisplayIds.h"
#include "KdeLog.h"
#include "fake-input-client.h"
#include "kde-output-device-v2-client.h"
#include "kde-output-management-v2-client.h"
#include "kde-output-order-v1-client.h"

namespace tovra::kde {

namespace {

// The versions this module speaks; KWin may offer more.
constexpr std::uint32_t kDeviceVersion = 2;
constexpr std::uint32_t kManagementVersion = 3;
constexpr std::uint32_t kOrderVersion = 1;
constexpr std::uint32_t kFakeInputVersion = 4;

// Stands for a device without a current mode. It cannot clash with a real one, because
// nextModeNumber starts at 1.
constexpr std::int32_t kNoMode = 0;

// Our numbers for modes: unique in the process, so that a number never names the mode of
// another device or one that came later.
std::int32_t nextModeNumber() {
    static std::int32_t last = 0;
    return ++last;  // the session's lock is held
}

// Binds at the lower of the two versions: a device offered at 4 and spoken at 2 is bound at 2.
// Asking for more than is offered is a protocol error, and a higher version could bring events the
// listeners here do not expect. Proxy must be the type that belongs to interface, as the cast
// checks nothing.
template <typename Proxy>
Proxy* bound(wl_registry* registry, std::uint32_t name, const wl_interface* interface,
             std::uint32_t offered, std::uint32_t spoken) {
    return static_cast<Proxy*>(
        wl_registry_bind(registry, name, interface, std::min(offered, spoken)));
}

}  // namespace

// --- the devices' events ---------------------------------------------------------------------

struct ModeEvents {
    static OutputMode& mode(void* data) { return *static_cast<OutputMode*>(data); }
    static void size(void* data, kde_output_device_mode_v2*, std::int32_t width,
                     std::int32_t height) {
        mode(data).width = width;
        mode(data).height = height;
    }
    static void refresh(void* data, kde_output_device_mode_v2*, std::int32_t millihertz) {
        mode(data).refresh = millihertz;
    }
    static void preferred(void* data, kde_output_device_mode_v2*) { mode(data).preferred = true; }
    static void removed(void* data, kde_output_device_mode_v2*);
    // The entries are matched to the protocol's events by position, so their order must follow the
    // protocol.
    static constexpr kde_output_device_mode_v2_listener kListener{size, refresh, preferred,
                                                                  removed};
};

// The handlers of one device's events. Changes to its state go to pending_ and stay unseen until
// done, so a reader never meets a new position with an old transform. The list of modes is the
// exception: it grows and shrinks as the events arrive.
struct DeviceEvents {
    static OutputDevice& device(void* data) { return *static_cast<OutputDevice*>(data); }
    static void geometry(void* data, kde_output_device_v2*, std::int32_t x, std::int32_t y,
                         std::int32_t, std::int32_t, std::int32_t, const char*, const char*,
                         std::int32_t transform) {
        OutputState& pending = device(data).pending_;
        pending.x = x;
        pending.y = y;
        pending.transform = transform;
    }
    static void currentMode(void* data, kde_output_device_v2*, kde_output_device_mode_v2* mode) {
        // Only the proxy is noted. OutputDevice::currentMode looks it up in modes_ when asked.
        device(data).pending_.currentMode = mode;
    }
    static void mode(void* data, kde_output_device_v2*, kde_output_device_mode_v2* proxy) {
        auto added = std::make_unique<OutputMode>();
        added->device = &device(data);
        added->proxy = proxy;
        added->number = nextModeNumber();
        // The listener must be set before the next events are dispatched, or the mode's size and
        // refresh rate would be lost. It keeps the address of the OutputMode, which stays the same
        // when modes_ grows because the vector holds pointers.
        kde_output_device_mode_v2_add_listener(proxy, &ModeEvents::kListener, added.get());
        device(data).modes_.push_back(std::move(added));
    }
    static void done(void* data, kde_output_device_v2*) {
        OutputDevice& shown = device(data);
        // Copied and not moved: KWin sends only what changed, so the next round of events builds
        // on the values already in pending_.
        shown.shown_ = shown.pending_;
        // The display's number is derived from the uuid, or from the connector's name when the
        // device sent no uuid.
        const std::string& key = shown.shown_.uuid.empty() ? shown.shown_.name : shown.shown_.uuid;
        shown.display_ = displayIdFor(key);
    }
    static void scale(void* data, kde_output_device_v2*, wl_fixed_t factor) {
        // Wayland's fixed numbers carry 8 fractional bits, so 384 arrives as 1.5.
        device(data).pending_.scale = wl_fixed_to_double(factor);
    }
    static void enabled(void* data, kde_output_device_v2*, std::int32_t on) {
        device(data).pending_.enabled = on != 0;
    }
    static void uuid(void* data, kde_output_device_v2*, const char* text) {
        device(data).pending_.uuid = text != nullptr ? text : "";
    }
    static void name(void* data, kde_output_device_v2*, const char* text) {
        device(data).pending_.name = text != nullptr ? text : "";
    }
    // Events without a use here still need a handler, since libwayland aborts when an event meets
    // a null entry in the listener.
    static void ignoreText(void*, kde_output_device_v2*, const char*) {}
    static void ignoreNumber(void*, kde_output_device_v2*, std::uint32_t) {}
    static constexpr kde_output_device_v2_listener kListener{
        geometry,     currentMode,  mode,         done,         scale,
        ignoreText,   enabled,      uuid,         ignoreText,   ignoreText,
        ignoreNumber, ignoreNumber, ignoreNumber, ignoreNumber, name};
};

void ModeEvents::removed(void* data, kde_output_device_mode_v2* proxy) {
    // forget destroys the OutputMode that data points to, so nothing may use data after this call.
    mode(data).device->forget(proxy);
}

// Takes a mode out of the device and destroys its proxy. Both states are cleared at once, without
// waiting for done, so the device may show no current mode until KWin names the next one.
void OutputDevice::forget(kde_output_device_mode_v2* mode) {
    // A later mode may get the same address: no state may keep this one.
    for (OutputState* state : {&shown_, &pending_}) {
        if (state->currentMode == mode) {
            state->currentMode = nullptr;
        }
    }
    const auto gone = std::find_if(modes_.begin(), modes_.end(),
                                   [mode](const auto& held) { return held->proxy == mode; });
    if (gone != modes_.end()) {
        modes_.erase(gone);
    }
    kde_output_device_mode_v2_destroy(mode);
}

OutputDevice::OutputDevice(kde_output_device_v2* proxy, std::uint32_t globalName)
    : proxy_(proxy), globalName_(globalName) {
    // The listener keeps this address, so a device must not move in memory; the session holds each
    // one through a unique_ptr.
    kde_output_device_v2_add_listener(proxy_, &DeviceEvents::kListener, this);
}

OutputDevice::~OutputDevice() {
    for (const auto& mode : modes_) {
        kde_output_device_mode_v2_destroy(mode->proxy);
    }
    kde_output_device_v2_destroy(proxy_);
}

const OutputMode* OutputDevice::currentMode() const {
    for (const auto& mode : modes_) {
        if (mode->proxy == shown_.currentMode) {
            return mode.get();
        }
    }
    return nullptr;
}

// Gives null for a number whose mode has since been removed, and for kNoMode. Numbers are not
// reused, so an old one cannot pick a newer mode.
const OutputMode* OutputDevice::modeNumbered(std::int32_t number) const {
    for (const auto& mode : modes_) {
        if (mode->number == number) {
            return mode.get();
        }
    }
    return nullptr;
}

// Describes the device as planLayout and apply take it, from the shown state only. Without a
// current mode the pixel size stays 0, and so do the width and height.
Placement OutputDevice::placement() const {
    Placement placed;
    placed.display = display_;
    placed.enabled = shown_.enabled;
    placed.x = shown_.x;
    placed.y = shown_.y;
    placed.transform = shown_.transform;
    placed.scale = shown_.scale;
    if (const OutputMode* mode = currentMode()) {
        placed.mode = mode->number;
        placed.pixelWidth = mode->width;
        placed.pixelHeight = mode->height;
    } else {
        placed.mode = kNoMode;
    }
    return placed;
}

// --- the session ---------------------------------------------------------------------------

struct RegistryEvents {
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        static_cast<Session*>(data)->addGlobal(registry, name, interface, version);
    }
    static void globalRemove(void* data, wl_registry*, std::uint32_t name) {
        static_cast<Session*>(data)->removeGlobal(name);
    }
    static constexpr wl_registry_listener kListener{global, globalRemove};
};

struct OrderEvents {
    static Session& session(void* data) { return *static_cast<Session*>(data); }
    static void output(void* data, kde_output_order_v1*, const char* name);
    static void done(void* data, kde_output_order_v1*);
    static constexpr kde_output_order_v1_listener kListener{output, done};
};

// Called for the globals present at the start and again for those that appear later, such as a
// display plugged in. Each output device is added, while of the other three interfaces the first
// one is kept and a further one ignored.
void Session::addGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                        std::uint32_t version) {
    const std::string_view offered(interface);
    if (offered == kde_output_device_v2_interface.name) {
        devices_.push_back(std::make_unique<OutputDevice>(
            bound<kde_output_device_v2>(registry, name, &kde_output_device_v2_interface, version,
                                        kDeviceVersion),
            name));
    } else if (offered == kde_output_management_v2_interface.name && management_ == nullptr) {
        management_ = bound<kde_output_management_v2>(
            registry, name, &kde_output_management_v2_interface, version, kManagementVersion);
        // The version KWin offers, which may be above the one bound; the text on mirroring reports
        // it.
        managementVersion_ = version;
    } else if (offered == kde_output_order_v1_interface.name && order_ == nullptr) {
        order_ = bound<kde_output_order_v1>(registry, name, &kde_output_order_v1_interface, version,
                                            kOrderVersion);
        kde_output_order_v1_add_listener(order_, &OrderEvents::kListener, this);
    } else if (offered == org_kde_kwin_fake_input_interface.name && fakeInput_ == nullptr) {
        fakeInput_ = bound<org_kde_kwin_fake_input>(
            registry, name, &org_kde_kwin_fake_input_interface, version, kFakeInputVersion);
        // The version actually bound, so that it tells which requests may be sent on this proxy.
        fakeInputVersion_ = std::min(version, kFakeInputVersion);
        // Sent straight after the bind, so it goes out ahead of any key posted through this proxy.
        org_kde_kwin_fake_input_authenticate(fakeInput_, "TovraAppKit",
                                             "posting the special keys a host asks for");
    }
}

// The event carries only the registry's number, which each device keeps for this search. Numbers
// of other globals match no device and change nothing. Erasing destroys the device, so pointers to
// it must not be kept past a dispatch.
void Session::removeGlobal(std::uint32_t name) {
    const auto gone = std::find_if(devices_.begin(), devices_.end(), [name](const auto& device) {
        return device->globalName() == name;
    });
    if (gone != devices_.end()) {
        devices_.erase(gone);
    }
}

void OrderEvents::output(void* data, kde_output_order_v1*, const char* name) {
    session(data).pendingOrder_.emplace_back(name != nullptr ? name : "");
}

// Replaces the order as a whole, so a list still being received is never used. The clear is needed
// because a moved-from vector has no promised content.
void OrderEvents::done(void* data, kde_output_order_v1*) {
    Session& held = session(data);
    held.orderNames_ = std::move(held.pendingOrder_);
    held.pendingOrder_.clear();
}

// Returns a session only if KWin answered and offers output management. The output order and fake
// input are optional, and their pointers stay null when they are missing. On each failure the
// half-built session cleans up after itself through its destructor.
std::unique_ptr<Session> Session::open(std::string& why) {
    std::unique_ptr<Session> session(new Session());
    session->display_ = connectToCompositor(why);
    if (!session->display_) {
        return nullptr;
    }
    session->registry_ = wl_display_get_registry(session->display());
    wl_registry_add_listener(session->registry_, &RegistryEvents::kListener, session.get());
    // The first round trip lists the globals, the second brings the bound objects' first state.
    if (!roundTrip(session->display(), kAnswerLimit) ||
        !roundTrip(session->display(), kAnswerLimit)) {
        why = "the compositor did not answer";
        return nullptr;
    }
    if (session->management_ == nullptr) {
        why = "the compositor offers no kde_output_management_v2 (not KWin?)";
        return nullptr;
    }
    return session;
}

Session::~Session() {
    // Objects made from the connection must go before the connection itself. display_ is a member
    // and is released only after this body, so the proxies are destroyed first. The null checks
    // serve a session whose opening failed midway.
    devices_.clear();
    if (fakeInput_ != nullptr) {
        org_kde_kwin_fake_input_destroy(fakeInput_);
    }
    if (order_ != nullptr) {
        kde_output_order_v1_destroy(order_);
    }
    if (management_ != nullptr) {
        kde_output_management_v2_destroy(management_);
    }
    if (registry_ != nullptr) {
        wl_registry_destroy(registry_);
    }
}

// False makes SessionUse drop this session and open another. Dispatching can add, change or remove
// devices, so it is done before a caller starts reading.
bool Session::refresh() {
    return dispatchArrived(display());
}

// The pointers still belong to the session. They hold only while the caller has the lock and
// dispatches nothing.
std::vector<const OutputDevice*> Session::devices() const {
    std::vector<const OutputDevice*> described;
    for (const auto& device : devices_) {
        if (device->described()) {
            described.push_back(device.get());
        }
    }
    return described;
}

const OutputDevice* Session::device(std::uint32_t display) const {
    for (const auto& device : devices_) {
        if (device->described() && device->display() == display) {
            return device.get();
        }
    }
    return nullptr;
}

// The first name in KWin's order that belongs to an enabled device wins. With the order DP-1,
// HDMI-1 and DP-1 off, it is HDMI-1. If no name matches, or KWin offers no order, the first
// enabled device is taken; with none enabled the result is null.
const OutputDevice* Session::mainDevice() const {
    // No list is made: queries ask this on every call.
    for (const std::string& name : orderNames_) {
        for (const auto& device : devices_) {
            if (device->described() && device->state().enabled && device->state().name == name) {
                return device.get();
            }
        }
    }
    for (const auto& device : devices_) {
        if (device->described() && device->state().enabled) {
            return device.get();
        }
    }
    return nullptr;
}

const std::vector<Placement> Session::layout() const {
    std::vector<Placement> placements;
    for (const OutputDevice* device : devices()) {
        placements.push_back(device->placement());
    }
    return placements;
}

// Moves the origin to the top left of the enabled displays, so no frame has a negative position.
// Displays at x -1920 and 0 come out at 0 and 1920. A device that is off has no frame and does not
// count for the origin.
std::optional<platform::Frame> Session::frame(const OutputDevice& device) const {
    if (!device.state().enabled) {
        return std::nullopt;
    }
    std::int32_t left = device.state().x;
    std::int32_t top = device.state().y;
    for (const auto& other : devices_) {
        if (other->described() && other->state().enabled) {
            left = std::min(left, other->state().x);
            top = std::min(top, other->state().y);
        }
    }
    const Placement placed = device.placement();
    return platform::Frame{static_cast<double>(placed.x - left),
                           static_cast<double>(placed.y - top), static_cast<double>(placed.width()),
                           static_cast<double>(placed.height())};
}

// Devices showing the same rectangle become one screen: two at 0,0 with 1920 by 1080 give a single
// frame. The main device is added first, so its frame leads the list, and the loop then passes
// over it.
std::vector<platform::Frame> Session::screenFrames() const {
    std::vector<platform::Frame> frames;
    frames.reserve(devices_.size());
    const auto add = [&frames](const std::optional<platform::Frame>& shown) {
        const auto same = [&shown](const platform::Frame& other) {
            return other.x == shown->x && other.y == shown->y && other.width == shown->width &&
                   other.height == shown->height;
        };
        // Devices that are off arrive here without a value, so that is tested before the
        // comparison reads it.
        if (shown && std::none_of(frames.begin(), frames.end(), same)) {
            frames.push_back(*shown);
        }
    };
    const OutputDevice* main = mainDevice();
    if (main != nullptr) {
        add(frame(*main));
    }
    for (const auto& device : devices_) {
        if (device->described() && device.get() != main) {
            add(frame(*device));
        }
    }
    return frames;
}

namespace {

// Empty until KWin answers, then true or false. The wait in apply ends as soon as it has a value.
struct ApplyOutcome {
    std::optional<bool> applied;
};

void markApplied(void* data, kde_output_configuration_v2*) {
    static_cast<ApplyOutcome*>(data)->applied = true;
}
void markFailed(void* data, kde_output_configuration_v2*) {
    static_cast<ApplyOutcome*>(data)->applied = false;
}
constexpr kde_output_configuration_v2_listener kConfigurationListener{markApplied, markFailed};

struct ConfigurationCloser {
    void operator()(kde_output_configuration_v2* config) const noexcept {
        kde_output_configuration_v2_destroy(config);
    }
};

}  // namespace

// Brings the devices to the target in a single configuration. Requests on the configuration only
// collect settings, and nothing takes effect before its apply request, so an early return with
// kIllegalArgument leaves the displays as they were. The function returns 0 on success or when
// nothing differs. It dispatches events, so device pointers taken before the call may be stale
// after it.
int Session::apply(const std::vector<Placement>& target) {
    const std::unique_ptr<kde_output_configuration_v2, ConfigurationCloser> config(
        kde_output_management_v2_create_configuration(management_));
    ApplyOutcome outcome;
    kde_output_configuration_v2_add_listener(config.get(), &kConfigurationListener, &outcome);
    bool changes = false;
    for (const Placement& wanted : target) {
        const OutputDevice* device = this->device(wanted.display);
        if (device == nullptr) {
            return kIllegalArgument;
        }
        const Placement now = device->placement();
        // Only differences are sent; an unchanged device is not mentioned in the configuration.
        if (wanted == now) {
            continue;
        }
        changes = true;
        kde_output_device_v2* proxy = device->proxy();
        if (wanted.enabled != now.enabled) {
            kde_output_configuration_v2_enable(config.get(), proxy, wanted.enabled ? 1 : 0);
        }
        // A device that is to be off gets no mode, turn or position.
        if (!wanted.enabled) {
            continue;
        }
        if (wanted.mode != now.mode) {
            // The number is turned back into this device's own proxy. A mode that was removed
            // after the layout was planned is not found, and the whole request is refused.
            const OutputMode* mode = device->modeNumbered(wanted.mode);
            if (mode == nullptr) {
                return kIllegalArgument;
            }
            kde_output_configuration_v2_mode(config.get(), proxy, mode->proxy);
        }
        if (wanted.transform != now.transform) {
            kde_output_configuration_v2_transform(config.get(), proxy, wanted.transform);
        }
        if (wanted.x != now.x || wanted.y != now.y) {
            kde_output_configuration_v2_position(config.get(), proxy, wanted.x, wanted.y);
        }
    }
    if (!changes) {
        return 0;  // already so: nothing to apply
    }
    kde_output_configuration_v2_apply(config.get());
    // Ends with false when no answer is in before kApplyLimit. The configuration is destroyed on
    // return, so a late answer can no longer write to outcome.
    if (!dispatchUntil(
            display(), [&outcome] { return outcome.applied.has_value(); }, kApplyLimit)) {
        return kApplyFailed;
    }
    // The devices' events of the change have come before the answer; a round trip makes sure.
    roundTrip(display(), kAnswerLimit);
    // KWin can answer and still refuse, which gives the same result as no answer.
    return *outcome.applied ? 0 : kApplyFailed;
}

// --- the process's session -------------------------------------------------------------------

namespace {

std::mutex& sessionMutex() {
    static std::mutex mutex;
    return mutex;
}

// The one session that the uses share. Read or replace it only while sessionMutex is locked.
std::unique_ptr<Session>& heldSession() {
    static std::unique_ptr<Session> session;
    return session;
}

// One line per 10 seconds at most: a host that polls (a rotation waits up to 10 s) gets one.
void logUnusable(const std::string& why) {
    using Clock = std::chrono::steady_clock;
    // Needs no lock of its own: the callers are SessionUse's constructor and broken, which run
    // with the session's lock held. After a line at 0 s, failures at 3 and 9 s are dropped and one
    // at 10 s is written, whatever their reasons.
    static std::optional<Clock::time_point> lastLine;
    const Clock::time_point now = Clock::now();
    if (lastLine && now - *lastLine < std::chrono::seconds(10)) {
        return;
    }
    lastLine = now;
    kdeLog("KDE: Wayland display \"" + compositorName() + "\" is not usable: " + why);
}

}  // namespace

// Holds the lock for as long as the object lives, so keep a use short and never create a second
// one on the same thread, which would wait for itself. A session lost since the last use, for
// example after KWin restarted, is replaced here within the same call.
SessionUse::SessionUse() : lock_(sessionMutex()) {
    std::unique_ptr<Session>& held = heldSession();
    if (held && !held->refresh()) {
        held.reset();
    }
    if (!held) {
        std::string why;
        held = Session::open(why);
        if (!held) {
            logUnusable(why);
        }
    }
    // Null when no session could be opened, so callers test the use before they read from it. The
    // next use tries again.
    session_ = held.get();
}

// For a caller that finds the connection dead during its use. The session and its devices are
// destroyed at once, so pointers obtained from it must not be used afterwards. This use stays
// without a session, and the next one opens a new connection.
void SessionUse::broken() {
    heldSession().reset();
    session_ = nullptr;
    logUnusable("the connection broke");
}

}  // namespace tovra::kde
