/*
 * Keeps a list of the compositor's open windows up to date from foreign-toplevel events. The
 * manager announces a handle, added() gives it an entry and a listener, and title, app id and
 * state gather in the pending fields until the done event copies them over together. closed()
 * drops one entry, while finished() drops them all along with the manager. The callbacks run as
 * the connection dispatches events, so readers see changes only after an exchange.
 */
#include "Toplevels.h"

#include <algorithm>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace tovra::wlroots {

namespace {

constexpr std::uint32_t kManagerVersion = 3;

Toplevel& of(void* data) {
    return *static_cast<Toplevel*>(data);
}

// The array's size is in bytes: 8 bytes hold two states.
bool activatedIn(const wl_array* states) {
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    const std::size_t count = states->size / sizeof(std::uint32_t);
    return std::find(state, state + count,
                     std::uint32_t{ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED}) !=
           state + count;
}

// The entries are matched to the protocol's events by position, so their order must not change.
const zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
    [](void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
        of(data).pendingTitle = title;
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
        of(data).pendingAppId = appId;
    },
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},  // output enter
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},  // output leave
    [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
        // Each state event carries the whole set, so a list without the activated state clears the
        // flag.
        of(data).pendingActivated = activatedIn(states);
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1*) {
        Toplevel& toplevel = of(data);
        toplevel.appId = toplevel.pendingAppId;
        toplevel.title = toplevel.pendingTitle;
        toplevel.activated = toplevel.pendingActivated;
        toplevel.described = true;
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1*) { of(data).owner->closed(of(data)); },
    [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},  // parent
};

const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {
    [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* proxy) {
        static_cast<Toplevels*>(data)->added(proxy);
    },
    [](void* data, zwlr_foreign_toplevel_manager_v1*) {
        static_cast<Toplevels*>(data)->finished();
    },
};

}  // namespace

Toplevels::Toplevels(wayland::Connection& connection) {
    manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        connection.bind(&zwlr_foreign_toplevel_manager_v1_interface, kManagerVersion));
    if (manager_ != nullptr) {
        zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &kManagerListener, this);
    }
}

// Must run while the connection still exists, which Session::Live ensures by resetting this before
// it.
Toplevels::~Toplevels() {
    for (const auto& toplevel : toplevels_) {
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->proxy);
    }
    toplevels_.clear();
    if (manager_ != nullptr) {
        // stop asks the compositor to end the list; our side goes at once.
        zwlr_foreign_toplevel_manager_v1_stop(manager_);
        zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    }
}

void Toplevels::added(zwlr_foreign_toplevel_handle_v1* proxy) {
    // On the heap so that its address, which the listener keeps, survives growth of the vector.
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->owner = this;
    toplevel->proxy = proxy;
    zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &kHandleListener, toplevel.get());
    toplevels_.push_back(std::move(toplevel));
}

void Toplevels::closed(Toplevel& toplevel) {
    zwlr_foreign_toplevel_handle_v1_destroy(toplevel.proxy);
    // Frees the entry, so the caller's reference is dead afterwards; the scan compares addresses
    // only and does not read through it.
    std::erase_if(toplevels_, [&toplevel](const auto& owned) { return owned.get() == &toplevel; });
}

void Toplevels::finished() {
    for (const auto& toplevel : toplevels_) {
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->proxy);
    }
    toplevels_.clear();
    zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    // Keeps the destructor from destroying the manager a second time and makes available() false.
    manager_ = nullptr;
}

}  // namespace tovra::wlroots
