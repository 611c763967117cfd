// The kde module's display functions on a KWin of the program's own, each beside the floor: a
// client of ours that already holds the output devices' state and does the least a fresh answer
// needs. Both run interleaved in one loop; each pair's ratio is taken and the median reported.
//
// The floors, and why nothing less would do:
// - queries: read and dispatch what KWin has sent without waiting (prepare_read, a poll with no
//   timeout, read or cancel, dispatch_pending), then read the answer from the kept state. A
//   client that skipped the read could answer with a state older than events already sent;
//   anything more (a round trip) would wait on KWin for nothing.
// - GetDisplayResolution also writes its log line: the floor formats the same line and writes it
//   once (without the time stamp and process the log adds).
// - a rotation: one kde_output_configuration_v2 with the transform and the position the other
//   output needs, apply, wait for applied, then one round trip for the devices' new state (what
//   the next query must see). Each of these is one request or answer that the change needs.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KWin.h"
#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraDesktop.h"
#include "kde-output-device-v2-client.h"
#include "kde-output-management-v2-client.h"
#include "kde-output-order-v1-client.h"

namespace {

using Clock = std::chrono::steady_clock;

// --- the floor's client ------------------------------------------------------------------------

struct FloorMode {
    kde_output_device_mode_v2* proxy = nullptr;
    int width = 0, height = 0, refresh = 0;
};

struct FloorDevice {
    kde_output_device_v2* proxy = nullptr;
    std::string name;
    int x = 0, y = 0, transform = 0;
    kde_output_device_mode_v2* current = nullptr;
    std::vector<std::unique_ptr<FloorMode>> modes;
    const FloorMode* currentMode() const {
        for (const auto& mode : modes) {
            if (mode->proxy == current) {
                return mode.get();
            }
        }
        return nullptr;
    }
};

struct Floor {
    tovra::kdetest::WaylandClient connection;
    wl_display* display = nullptr;  // the connection's
    kde_output_management_v2* management = nullptr;
    kde_output_order_v1* order = nullptr;
    std::vector<std::string> orderNames, pendingOrder;
    std::vector<std::unique_ptr<FloorDevice>> devices;
    const FloorDevice* named(const std::string& name) const {
        for (const auto& device : devices) {
            if (device->name == name) {
                return device.get();
            }
        }
        return nullptr;
    }
};

Floor floorClient;

void modeSize(void* data, kde_output_device_mode_v2*, int32_t w, int32_t h) {
    static_cast<FloorMode*>(data)->width = w;
    static_cast<FloorMode*>(data)->height = h;
}
void modeRefresh(void* data, kde_output_device_mode_v2*, int32_t r) {
    static_cast<FloorMode*>(data)->refresh = r;
}
void modeNothing(void*, kde_output_device_mode_v2*) {}
const kde_output_device_mode_v2_listener kModeListener{modeSize, modeRefresh, modeNothing,
                                                       modeNothing};

FloorDevice& dev(void* data) {
    return *static_cast<FloorDevice*>(data);
}
void geometry(void* data, kde_output_device_v2*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
              const char*, const char*, int32_t transform) {
    dev(data).x = x;
    dev(data).y = y;
    dev(data).transform = transform;
}
void currentMode(void* data, kde_output_device_v2*, kde_output_device_mode_v2* mode) {
    dev(data).current = mode;
}
void addMode(void* data, kde_output_device_v2*, kde_output_device_mode_v2* proxy) {
    auto mode = std::make_unique<FloorMode>();
    mode->proxy = proxy;
    kde_output_device_mode_v2_add_listener(proxy, &kModeListener, mode.get());
    dev(data).modes.push_back(std::move(mode));
}
void name(void* data, kde_output_device_v2*, const char* text) {
    dev(data).name = text;
}
void nothing(void*, kde_output_device_v2*) {}
void fixed(void*, kde_output_device_v2*, wl_fixed_t) {}
void text(void*, kde_output_device_v2*, const char*) {}
void number(void*, kde_output_device_v2*, int32_t) {}
void unsignedNumber(void*, kde_output_device_v2*, uint32_t) {}
const kde_output_device_v2_listener kDeviceListener{
    geometry,       currentMode,    addMode,        nothing,        fixed,
    text,           number,         text,           text,           text,
    unsignedNumber, unsignedNumber, unsignedNumber, unsignedNumber, name};

void orderOutput(void*, kde_output_order_v1*, const char* name) {
    floorClient.pendingOrder.emplace_back(name);
}
void orderDone(void*, kde_output_order_v1*) {
    floorClient.orderNames = std::move(floorClient.pendingOrder);
    floorClient.pendingOrder.clear();
}
const kde_output_order_v1_listener kOrderListener{orderOutput, orderDone};

void global(void*, wl_registry* registry, uint32_t id, const char* interface, uint32_t) {
    const std::string_view offered(interface);
    if (offered == "kde_output_device_v2") {
        auto device = std::make_unique<FloorDevice>();
        device->proxy = static_cast<kde_output_device_v2*>(
            wl_registry_bind(registry, id, &kde_output_device_v2_interface, 2));
        kde_output_device_v2_add_listener(device->proxy, &kDeviceListener, device.get());
        floorClient.devices.push_back(std::move(device));
    } else if (offered == "kde_output_management_v2") {
        floorClient.management = static_cast<kde_output_management_v2*>(
            wl_registry_bind(registry, id, &kde_output_management_v2_interface, 3));
    } else if (offered == "kde_output_order_v1") {
        floorClient.order = static_cast<kde_output_order_v1*>(
            wl_registry_bind(registry, id, &kde_output_order_v1_interface, 1));
        kde_output_order_v1_add_listener(floorClient.order, &kOrderListener, nullptr);
    }
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener{global, globalRemove};

bool connectFloor(const tovra::kdetest::KWin& kwin) {
    floorClient.connection = kwin.connectClient();
    floorClient.display = floorClient.connection.get();
    if (floorClient.display == nullptr) {
        return false;
    }
    wl_registry_add_listener(wl_display_get_registry(floorClient.display), &kRegistryListener,
                             nullptr);
    wl_display_roundtrip(floorClient.display);
    wl_display_roundtrip(floorClient.display);
    return floorClient.management != nullptr && floorClient.devices.size() == 2;
}

// What a query needs before it answers: what KWin sent so far, without waiting.
void takeInArrived() {
    wl_display* display = floorClient.display;
    while (wl_display_prepare_read(display) != 0) {
        wl_display_dispatch_pending(display);
    }
    wl_display_flush(display);
    pollfd ready{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&ready, 1, 0) > 0) {
        wl_display_read_events(display);
    } else {
        wl_display_cancel_read(display);
    }
    wl_display_dispatch_pending(display);
}

void markApplied(void* data, kde_output_configuration_v2*) {
    *static_cast<int*>(data) = 1;
}
const kde_output_configuration_v2_listener kConfigListener{markApplied, markApplied};

// Turns Virtual-0 and moves Virtual-1 along, as the library's rotation does.
void floorRotate(int quarterTurns) {
    const FloorDevice* left = floorClient.named("Virtual-0");
    const FloorDevice* right = floorClient.named("Virtual-1");
    kde_output_configuration_v2* config =
        kde_output_management_v2_create_configuration(floorClient.management);
    int answered = 0;
    kde_output_configuration_v2_add_listener(config, &kConfigListener, &answered);
    kde_output_configuration_v2_transform(config, left->proxy, quarterTurns);
    kde_output_configuration_v2_position(config, right->proxy, quarterTurns % 2 ? 720 : 1280, 0);
    kde_output_configuration_v2_apply(config);
    while (answered == 0 && wl_display_dispatch(floorClient.display) >= 0) {
    }
    kde_output_configuration_v2_destroy(config);
    wl_display_roundtrip(floorClient.display);
}

// --- the pairs -----------------------------------------------------------------------------------

// Runs ours and the floor one after the other in every iteration; reports the median of the
// pairs' ratios and each side's median time.
void pairs(benchmark::State& state, const std::function<void(bool)>& ours,
           const std::function<void(bool)>& floor) {
    std::vector<double> ratios, oursTimes, floorTimes;
    bool flip = false;
    for (auto _ : state) {
        const auto start = Clock::now();
        ours(flip);
        const auto middle = Clock::now();
        floor(flip);
        const auto end = Clock::now();
        const double a = std::chrono::duration<double, std::micro>(middle - start).count();
        const double b = std::chrono::duration<double, std::micro>(end - middle).count();
        oursTimes.push_back(a);
        floorTimes.push_back(b);
        ratios.push_back(b > 0 ? a / b : 0);
        flip = !flip;
    }
    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    };
    state.counters["ratio"] = median(ratios);
    state.counters["ours_us"] = median(oursTimes);
    state.counters["floor_us"] = median(floorTimes);
}

DisplayId mainDisplay = 0;

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setenv("TOVRA_DESKTOP", "kde", 1);
    tovra::kdetest::KWin kwin;
    kwin.useForThisProcess();
    if (!connectFloor(kwin)) {
        std::fprintf(stderr, "the floor's client found no KWin outputs\n");
        return 1;
    }
    mainDisplay = GetMainDisplayID();
    if (mainDisplay == 0) {
        std::fprintf(stderr, "the library found no KWin outputs\n");
        return 1;
    }
    benchmark::RegisterBenchmark("GetMainDisplayID", [](benchmark::State& state) {
        pairs(
            state, [](bool) { benchmark::DoNotOptimize(GetMainDisplayID()); },
            [](bool) {
                takeInArrived();
                benchmark::DoNotOptimize(floorClient.named(floorClient.orderNames.front()));
            });
    });
    benchmark::RegisterBenchmark("GetDisplayResolution", [](benchmark::State& state) {
        pairs(
            state, [](bool) { benchmark::DoNotOptimize(GetDisplayResolution(mainDisplay)); },
            [](bool) {
                takeInArrived();
                benchmark::DoNotOptimize(floorClient.named("Virtual-0")->currentMode());
            });
    });
    benchmark::RegisterBenchmark("GetDisplayRotation", [](benchmark::State& state) {
        pairs(
            state, [](bool) { benchmark::DoNotOptimize(GetDisplayRotation(mainDisplay)); },
            [](bool) {
                takeInArrived();
                benchmark::DoNotOptimize(floorClient.named("Virtual-0")->transform);
            });
    });
    benchmark::RegisterBenchmark("GetScreenRects", [](benchmark::State& state) {
        std::vector<ScreenRect> rects(4);
        pairs(
            state,
            [&rects](bool) {
                ScreenRect* into = rects.data();
                benchmark::DoNotOptimize(GetScreenRects(&into));
            },
            [&rects](bool) {
                takeInArrived();
                int i = 0;
                for (const auto& device : floorClient.devices) {
                    const FloorMode* mode = device->currentMode();
                    rects[static_cast<std::size_t>(i++)] = {double(device->x), double(device->y),
                                                            double(mode->width),
                                                            double(mode->height)};
                }
            });
    });
    benchmark::RegisterBenchmark("SetDisplayRotation", [](benchmark::State& state) {
        pairs(
            state,
            // Ours turns the upright display, the floor turns it back: a real change each.
            [](bool) { benchmark::DoNotOptimize(SetDisplayRotation(mainDisplay, 90)); },
            [](bool) { floorRotate(0); });
    })->Iterations(40);
    // The library's log lines (one per resolution read) would drown the table.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    std::freopen("/dev/null", "w", stderr);
    benchmark::RunSpecifiedBenchmarks();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    benchmark::Shutdown();
    return 0;
}
