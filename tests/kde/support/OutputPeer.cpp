/*
 * Sends KWin a set of output changes over a Wayland connection of its own and waits for the
 * verdict. The registry callbacks bind the output devices and the management global into one Peer,
 * and the device callbacks fill in the names by which arrangeOutputs then finds its targets. The
 * requests collect in one configuration object and take effect together on apply. Callbacks run
 * while the calling thread is inside a roundtrip or dispatch, so the shared state needs no lock.
 */
#include "OutputPeer.h"

#include <wayland-client.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "kde-output-device-v2-client.h"
#include "kde-output-management-v2-client.h"

namespace tovra::kdetest {

namespace {

struct Device {
    kde_output_device_v2* proxy = nullptr;
    std::string name;
    std::vector<kde_output_device_mode_v2*> modes;  // made by KWin's mode events; ours to destroy
};

struct Peer {
    kde_output_management_v2* management = nullptr;
    // Held by pointer because each Device's address is its listener's data: growing the vector
    // moves the pointers and leaves the Devices where they are.
    std::vector<std::unique_ptr<Device>> devices;
};

void deviceName(void* data, kde_output_device_v2*, const char* name) {
    static_cast<Device*>(data)->name = name;
}
void geometry(void*, kde_output_device_v2*, int32_t, int32_t, int32_t, int32_t, int32_t,
              const char*, const char*, int32_t) {}
void currentMode(void*, kde_output_device_v2*, kde_output_device_mode_v2*) {}
void addMode(void* data, kde_output_device_v2*, kde_output_device_mode_v2* mode) {
    static_cast<Device*>(data)->modes.push_back(mode);
}
void nothing(void*, kde_output_device_v2*) {}
void fixed(void*, kde_output_device_v2*, wl_fixed_t) {}
void text(void*, kde_output_device_v2*, const char*) {}
void number(void*, kde_output_device_v2*, int32_t) {}
void unsignedNumber(void*, kde_output_device_v2*, uint32_t) {}
// The slots follow the protocol's event order. libwayland aborts on an event whose slot is null,
// so events of no interest need an empty function too.
const kde_output_device_v2_listener kDeviceListener{
    geometry,       currentMode,    addMode,        nothing,        fixed,
    text,           number,         text,           text,           text,
    unsignedNumber, unsignedNumber, unsignedNumber, unsignedNumber, deviceName};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t version) {
    Peer& peer = *static_cast<Peer*>(data);
    const std::string_view offered(interface);
    if (offered == "kde_output_device_v2") {
        auto device = std::make_unique<Device>();
        // A server offering version 5 is bound at 2, one offering 1 at 1. A higher cap could bring
        // events past the last slot of kDeviceListener, so raise both together.
        device->proxy = static_cast<kde_output_device_v2*>(wl_registry_bind(
            registry, name, &kde_output_device_v2_interface, std::min(version, 2U)));
        kde_output_device_v2_add_listener(device->proxy, &kDeviceListener, device.get());
        peer.devices.push_back(std::move(device));
    } else if (offered == "kde_output_management_v2") {
        peer.management = static_cast<kde_output_management_v2*>(wl_registry_bind(
            registry, name, &kde_output_management_v2_interface, std::min(version, 3U)));
    }
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener{global, globalRemove};

// The answer in arrangeOutputs: 0 while none has come, 1 for applied, 2 for failed.
void applied(void* data, kde_output_configuration_v2*) {
    *static_cast<int*>(data) = 1;
}
void failed(void* data, kde_output_configuration_v2*) {
    *static_cast<int*>(data) = 2;
}
const kde_output_configuration_v2_listener kConfigurationListener{applied, failed};

WaylandClient connectTo(const KWin& kwin) {
    WaylandClient display = kwin.connectClient();
    if (!display) {
        throw std::runtime_error("cannot connect to KWin");
    }
    return display;
}

}  // namespace

void arrangeOutputs(const KWin& kwin, const std::map<std::string, OutputSetting>& settings) {
    const auto display = connectTo(kwin);
    Peer peer;
    wl_registry* registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &kRegistryListener, &peer);
    // The first roundtrip announces the globals and binds them in global(); the second brings the
    // events of the devices just bound. With one alone, names could still be empty and the search
    // below would find nothing.
    wl_display_roundtrip(display.get());
    wl_display_roundtrip(display.get());
    if (peer.management == nullptr) {
        throw std::runtime_error("KWin offers no output management");
    }
    kde_output_configuration_v2* config =
        kde_output_management_v2_create_configuration(peer.management);
    int answer = 0;
    kde_output_configuration_v2_add_listener(config, &kConfigurationListener, &answer);
    for (const auto& [name, setting] : settings) {
        const std::string& wanted =
            name;  // a structured binding cannot be captured before C++20's DR
        const auto found =
            std::find_if(peer.devices.begin(), peer.devices.end(),
                         [&wanted](const auto& device) { return device->name == wanted; });
        if (found == peer.devices.end()) {
            throw std::runtime_error("KWin has no output " + name);
        }
        kde_output_device_v2* device = (*found)->proxy;
        // The optional tells whether to send a request, its value what to send: an empty one sends
        // nothing, while one holding false disables the output.
        if (setting.enabled) {
            kde_output_configuration_v2_enable(config, device, *setting.enabled ? 1 : 0);
        }
        if (setting.position) {
            kde_output_configuration_v2_position(config, device, setting.position->first,
                                                 setting.position->second);
        }
        if (setting.scale) {
            // Wayland's fixed-point numbers count in 1/256, so a scale of 1.25 is sent as 320.
            kde_output_configuration_v2_scale(config, device, wl_fixed_from_double(*setting.scale));
        }
        if (setting.transform) {
            kde_output_configuration_v2_transform(config, device, *setting.transform);
        }
    }
    kde_output_configuration_v2_apply(config);
    // Dispatch flushes the requests, then blocks until events come. A lost connection returns -1
    // and ends the loop with answer still 0, which the check at the end reports like a refusal.
    while (answer == 0 && wl_display_dispatch(display.get()) >= 0) {
    }
    kde_output_configuration_v2_destroy(config);
    // The proxies go before the display they belong to, which lives until the function returns.
    // The check of answer comes after this, so a refusal is cleaned up as well.
    for (const auto& device : peer.devices) {
        for (kde_output_device_mode_v2* mode : device->modes) {
            kde_output_device_mode_v2_destroy(mode);
        }
        kde_output_device_v2_destroy(device->proxy);
    }
    kde_output_management_v2_destroy(peer.management);
    wl_registry_destroy(registry);
    if (answer != 1) {
        throw std::runtime_error("KWin did not apply the arrangement");
    }
}

}  // namespace tovra::kdetest
