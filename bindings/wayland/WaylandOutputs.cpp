/*
 * Mirrors each wl_output global in an Output whose state the listeners fill in as events are
 * dispatched. The constructor takes the globals already known, and globalChanged() follows later
 * ones. Nothing here dispatches: the owner runs the connection, checks settled() and then copies
 * the states with shown(). The Connection is held by reference and must outlive this object.
 */
#include "WaylandOutputs.h"

#include <algorithm>
#include <cstring>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace tovra::wayland {

namespace {

// These versions are ceilings, as binding takes the lower of ours and the compositor's. Raising
// one means that its listener table must cover the events added since.
constexpr std::uint32_t kOutputVersion = 4;     // name and description events
constexpr std::uint32_t kXdgOutputVersion = 3;  // wl_output.done ends a change

}  // namespace

// Its address is the listeners' data pointer, so it must not move. The vector holds unique_ptrs
// for that reason: growing it moves the pointers, not the objects.
struct Outputs::Output {
    ~Output() {
        if (xdg != nullptr) {
            zxdg_output_v1_destroy(xdg);
        }
        // The release request exists only from version 3; for older outputs we can merely drop our
        // own proxy.
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(output)) >= 3) {
            wl_output_release(output);
        } else {
            wl_output_destroy(output);
        }
    }
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    ShownOutput state;
};

namespace {

using Output = Outputs::Output;

Output& of(void* data) {
    return *static_cast<Output*>(data);
}

const wl_output_listener kOutputListener = {
    // geometry: only the transform is ours; x and y are the compositor's guess at a layout
    [](void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
       const char*, const char*, std::int32_t transform) { of(data).state.transform = transform; },
    // mode: only the current one is kept
    [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
       std::int32_t refresh) {
        // Other modes may be listed as well and must not overwrite the current one. Refresh is in
        // millihertz, so 59951 means 59.951 Hz.
        if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
            ShownOutput& state = of(data).state;
            state.hasMode = true;
            state.pixelWidth = width;
            state.pixelHeight = height;
            state.refreshMilliHertz = refresh;
        }
    },
    [](void*, wl_output*) {},  // done
    [](void* data, wl_output*, std::int32_t factor) { of(data).state.scale = factor; },
    [](void* data, wl_output*, const char* name) { of(data).state.name = name; },
    [](void*, wl_output*, const char*) {},  // description
};

const zxdg_output_v1_listener kXdgOutputListener = {
    [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
        ShownOutput& state = of(data).state;
        // Position and size come as separate events, and either one sets the flag.
        state.hasLogical = true;
        state.x = x;
        state.y = y;
    },
    [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
        ShownOutput& state = of(data).state;
        state.hasLogical = true;
        state.width = width;
        state.height = height;
    },
    [](void*, zxdg_output_v1*) {},  // done (before version 3)
    [](void* data, zxdg_output_v1*, const char* name) {
        // Only fills a gap. The wl_output handler assigns unconditionally, so its name wins
        // whichever event comes first.
        if (of(data).state.name.empty()) {
            of(data).state.name = name;
        }
    },
    [](void*, zxdg_output_v1*, const char*) {},  // description
};

}  // namespace

Outputs::Outputs(Connection& connection) : connection_(connection) {
    // Bound before the loop, since add() requests an xdg-output only if the manager exists.
    // Without one it stays null, and the outputs have no logical place or size.
    xdgManager_ = static_cast<zxdg_output_manager_v1*>(
        connection.bind(&zxdg_output_manager_v1_interface, kXdgOutputVersion));
    for (const Global& global : connection.globals()) {
        globalChanged(global, true);
    }
}

Outputs::~Outputs() {
    // Members are destroyed only after this body, so the outputs are cleared by hand to let their
    // xdg proxies go before the manager.
    outputs_.clear();
    if (xdgManager_ != nullptr) {
        zxdg_output_manager_v1_destroy(xdgManager_);
    }
}

void Outputs::globalChanged(const Global& global, bool added) {
    if (global.interface != wl_output_interface.name) {
        return;
    }
    if (added) {
        add(global);
        return;
    }
    // Matches by the registry's number, as a removal concerns that one global and not its
    // interface. Erasing the entry also destroys its proxies.
    std::erase_if(outputs_, [&global](const std::unique_ptr<Output>& output) {
        return output->state.global == global.name;
    });
}

void Outputs::add(const Global& global) {
    auto output = std::make_unique<Output>();
    output->state.global = global.name;
    output->output = static_cast<wl_output*>(
        connection_.bindGlobal(global, &wl_output_interface, kOutputVersion));
    // Events reach the listener only on a later dispatch, so none is lost between binding and this
    // call.
    wl_output_add_listener(output->output, &kOutputListener, output.get());
    if (xdgManager_ != nullptr) {
        output->xdg = zxdg_output_manager_v1_get_xdg_output(xdgManager_, output->output);
        zxdg_output_v1_add_listener(output->xdg, &kXdgOutputListener, output.get());
    }
    outputs_.push_back(std::move(output));
}

// True with no outputs at all. Logical geometry is not waited for, and a name comes only if the
// compositor sends one of the two name events, so bound the wait.
bool Outputs::settled() const {
    return std::all_of(outputs_.begin(), outputs_.end(), [](const auto& output) {
        return !output->state.name.empty() && output->state.hasMode;
    });
}

// Returns copies, which later events do not change.
std::vector<ShownOutput> Outputs::shown() const {
    std::vector<ShownOutput> shown;
    shown.reserve(outputs_.size());
    for (const auto& output : outputs_) {
        shown.push_back(output->state);
    }
    return shown;
}

}  // namespace tovra::wayland
