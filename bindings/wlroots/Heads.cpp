/*
 * Keeps a copy of the compositor's output heads and sends it configurations of the whole layout.
 * Binding the manager attaches a listener; events dispatched on the connection then build Head and
 * HeadMode objects, each of which is its own listener's data and so must keep its address. Each
 * done event brings a serial, which apply() sends back to say which state its configuration is
 * based on. Finished events destroy the proxy and free the object, so pointers to heads and modes
 * hold only until the next dispatch.
 */
#include "Heads.h"

#include <algorithm>

#include "wlr-output-management-unstable-v1-client-protocol.h"

namespace tovra::wlroots {

namespace {

// Raising this may need more handlers: a listener table must have an entry for each event that the
// bound version can send.
constexpr std::uint32_t kManagerVersion = 2;

// The data is the Head registered in headAdded. heads_ holds unique_ptrs, so growth of the vector
// does not move it.
Head& headOf(void* data) {
    return *static_cast<Head*>(data);
}

HeadMode& modeOf(void* data) {
    return *static_cast<HeadMode*>(data);
}

// Entries are matched by position to the protocol's events: size, refresh, preferred, finished.
const zwlr_output_mode_v1_listener kModeListener = {
    [](void* data, zwlr_output_mode_v1*, std::int32_t width, std::int32_t height) {
        modeOf(data).width = width;
        modeOf(data).height = height;
    },
    [](void* data, zwlr_output_mode_v1*, std::int32_t refresh) {
        modeOf(data).refreshMilliHertz = refresh;
    },
    [](void* data, zwlr_output_mode_v1*) { modeOf(data).preferred = true; },
    [](void* data, zwlr_output_mode_v1* proxy) {
        HeadMode* mode = &modeOf(data);
        Head& head = *mode->head;
        zwlr_output_mode_v1_destroy(proxy);
        // Must come before the erase, which frees the mode and would leave current dangling.
        if (head.current == mode) {
            head.current = nullptr;
        }
        std::erase_if(head.modes, [mode](const auto& owned) { return owned.get() == mode; });
    },
};

const zwlr_output_head_v1_listener kHeadListener = {
    [](void* data, zwlr_output_head_v1*, const char* name) { headOf(data).name = name; },
    [](void*, zwlr_output_head_v1*, const char*) {},                 // description
    [](void*, zwlr_output_head_v1*, std::int32_t, std::int32_t) {},  // physical size
    [](void* data, zwlr_output_head_v1*, zwlr_output_mode_v1* proxy) {
        Head& head = headOf(data);
        auto mode = std::make_unique<HeadMode>();
        mode->head = &head;
        mode->proxy = proxy;
        // Attached within the event that announces the mode, because its size and refresh come as
        // later events and libwayland drops events for a proxy without a listener. Moving the
        // unique_ptr below leaves the registered address as it is.
        zwlr_output_mode_v1_add_listener(proxy, &kModeListener, mode.get());
        head.modes.push_back(std::move(mode));
    },
    [](void* data, zwlr_output_head_v1*, std::int32_t enabled) {
        headOf(data).enabled = enabled != 0;
    },
    [](void* data, zwlr_output_head_v1*, zwlr_output_mode_v1* proxy) {
        Head& head = headOf(data);
        // Cleared first, so a proxy that is not in the list leaves no current mode instead of the
        // former one.
        head.current = nullptr;
        for (const auto& mode : head.modes) {
            if (mode->proxy == proxy) {
                head.current = mode.get();
            }
        }
    },
    [](void* data, zwlr_output_head_v1*, std::int32_t x, std::int32_t y) {
        headOf(data).x = x;
        headOf(data).y = y;
    },
    [](void* data, zwlr_output_head_v1*, std::int32_t transform) {
        headOf(data).transform = transform;
    },
    [](void* data, zwlr_output_head_v1*, wl_fixed_t scale) {
        // Wayland's fixed-point numbers count in 1/256 steps: 384 becomes 1.5.
        headOf(data).scale = wl_fixed_to_double(scale);
    },
    [](void* data, zwlr_output_head_v1*) {
        Head& head = headOf(data);
        // Frees the head, so nothing may touch it after this call.
        head.owner->headFinished(head);
    },
    [](void*, zwlr_output_head_v1*, const char*) {},  // make
    [](void*, zwlr_output_head_v1*, const char*) {},  // model
    [](void*, zwlr_output_head_v1*, const char*) {},  // serial number
};

const zwlr_output_manager_v1_listener kManagerListener = {
    [](void* data, zwlr_output_manager_v1*, zwlr_output_head_v1* head) {
        static_cast<Heads*>(data)->headAdded(head);
    },
    [](void* data, zwlr_output_manager_v1*, std::uint32_t serial) {
        static_cast<Heads*>(data)->done(serial);
    },
    [](void* data, zwlr_output_manager_v1*) { static_cast<Heads*>(data)->managerFinished(); },
};

// The data is the local outcome in apply(), which reads it while dispatching. The configuration
// proxy is destroyed when apply() returns, so a later verdict is not written to a dead variable.
const zwlr_output_configuration_v1_listener kConfigurationListener = {
    [](void* data, zwlr_output_configuration_v1*) {
        *static_cast<Outcome*>(data) = Outcome::Succeeded;
    },
    [](void* data, zwlr_output_configuration_v1*) {
        *static_cast<Outcome*>(data) = Outcome::Failed;
    },
    [](void* data, zwlr_output_configuration_v1*) {
        *static_cast<Outcome*>(data) = Outcome::Cancelled;
    },
};

// Destroys the proxies and empties the mode list, but the Head itself lives until the caller
// removes it from heads_.
void destroyHead(Head& head) {
    for (const auto& mode : head.modes) {
        zwlr_output_mode_v1_destroy(mode->proxy);
    }
    head.modes.clear();
    head.current = nullptr;
    zwlr_output_head_v1_destroy(head.proxy);
}

// The head's own mode of that size and refresh, so that the compositor gets a mode it lists;
// none for a size only a custom mode gives.
const HeadMode* listedMode(const HeadPlan& plan) {
    for (const auto& mode : plan.head->modes) {
        // All three values must match exactly: a plan for 60000 does not match a mode of 59940 and
        // goes out as a custom mode. Of equal modes the first is taken.
        if (mode->width == plan.width && mode->height == plan.height &&
            mode->refreshMilliHertz == plan.refreshMilliHertz) {
            return mode.get();
        }
    }
    return nullptr;
}

// Every field of an enabled head is set: what is left out the compositor takes from the head's
// own report, which may be wrong (see Heads.h).
void configure(zwlr_output_configuration_v1* configuration, const HeadPlan& plan) {
    zwlr_output_configuration_head_v1* head =
        zwlr_output_configuration_v1_enable_head(configuration, plan.head->proxy);
    if (const HeadMode* mode = listedMode(plan)) {
        zwlr_output_configuration_head_v1_set_mode(head, mode->proxy);
    } else {
        zwlr_output_configuration_head_v1_set_custom_mode(head, plan.width, plan.height,
                                                          plan.refreshMilliHertz);
    }
    zwlr_output_configuration_head_v1_set_position(head, plan.x, plan.y);
    zwlr_output_configuration_head_v1_set_transform(head, plan.transform);
    zwlr_output_configuration_head_v1_set_scale(head, wl_fixed_from_double(plan.scale));
    // The configuration head has no destructor request in version 2: it lives as long as the
    // configuration, and wl_proxy_destroy only frees our side.
    zwlr_output_configuration_head_v1_destroy(head);
}

}  // namespace

// Only binds; the heads arrive once the connection is dispatched, and described() stays false
// until then. Without a manager, available() is false and apply() fails at once.
Heads::Heads(wayland::Connection& connection) : connection_(connection) {
    manager_ = static_cast<zwlr_output_manager_v1*>(
        connection.bind(&zwlr_output_manager_v1_interface, kManagerVersion));
    if (manager_ != nullptr) {
        zwlr_output_manager_v1_add_listener(manager_, &kManagerListener, this);
    }
}

// The proxies belong to the connection, which is held by reference and must outlive this object.
Heads::~Heads() {
    for (const auto& head : heads_) {
        destroyHead(*head);
    }
    heads_.clear();
    if (manager_ != nullptr) {
        zwlr_output_manager_v1_destroy(manager_);
    }
}

void Heads::headAdded(zwlr_output_head_v1* proxy) {
    auto head = std::make_unique<Head>();
    head->owner = this;
    head->proxy = proxy;
    zwlr_output_head_v1_add_listener(proxy, &kHeadListener, head.get());
    heads_.push_back(std::move(head));
}

void Heads::headFinished(Head& head) {
    // Runs while the head still exists, since the erase below frees it and leaves the reference
    // dangling.
    destroyHead(head);
    std::erase_if(heads_, [&head](const auto& owned) { return owned.get() == &head; });
}

void Heads::done(std::uint32_t serial) {
    serial_ = serial;
    described_ = true;
}

void Heads::managerFinished() {
    for (const auto& head : heads_) {
        destroyHead(*head);
    }
    heads_.clear();
    zwlr_output_manager_v1_destroy(manager_);
    // Keeps the destructor from destroying the manager a second time and makes available() false
    // from here on.
    manager_ = nullptr;
}

Outcome Heads::apply(const std::vector<HeadPlan>& plans, wayland::Clock::time_point deadline) {
    if (manager_ == nullptr) {
        return Outcome::Failed;
    }
    // If the compositor's state has moved on from this serial, the protocol has it answer
    // cancelled. The wrapper destroys the configuration on return.
    const wayland::Proxy<zwlr_output_configuration_v1, zwlr_output_configuration_v1_destroy>
        configuration(zwlr_output_manager_v1_create_configuration(manager_, serial_));
    Outcome outcome = Outcome::NoAnswer;
    zwlr_output_configuration_v1_add_listener(configuration.get(), &kConfigurationListener,
                                              &outcome);
    // The protocol wants each head named once, enabled or disabled, and leaving one out is an
    // error. With three heads and one plan, one is enabled and two are disabled.
    for (const auto& head : heads_) {
        const auto plan = std::find_if(plans.begin(), plans.end(),
                                       [&head](const HeadPlan& p) { return p.head == head.get(); });
        if (plan != plans.end()) {
            configure(configuration.get(), *plan);
        } else {
            zwlr_output_configuration_v1_disable_head(configuration.get(), head->proxy);
        }
    }
    zwlr_output_configuration_v1_apply(configuration.get());
    // Dispatching may run the head listeners too and free heads that the plans point to, so the
    // plans are not read after this. When the deadline passes, the outcome stays NoAnswer, though
    // the compositor may still apply the layout.
    connection_.dispatchUntil([&outcome] { return outcome != Outcome::NoAnswer; }, deadline);
    return outcome;
}

}  // namespace tovra::wlroots
