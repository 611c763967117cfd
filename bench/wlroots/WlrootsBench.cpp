// The wlroots module's functions on the headless sway of $WAYLAND_DISPLAY (scripts/bench starts
// one), each beside its floor, the minimal Wayland exchange for the same answer, run interleaved
// in one loop: the ratio printed is the median of the pairs' ratios. Peers (wlr-randr, wl-paste,
// wl-copy, wtype) run as whole processes, as a host would run them instead.
//
// The floors:
// - Every display query, and the application list: one wl_display.sync roundtrip on a connection
//   that has bound what the answer comes from (output management's heads, wl_output, xdg-output,
//   the foreign toplevels). Nothing less will do:
//   until the compositor answers a request sent now, the events of a change it has finished may
//   still be on their way, and the answer would be older than the change.
// - A clipboard read and a copy: a data-control client of our own process (bench/wayland/
//   DataControlFloor.h says which requests each sends and why nothing less would do). Ours also
//   starts the owner program that serves a copy after the host exits, which no in-process floor
//   does; wl-copy, which forks its server, is the fair peer.
// - Clipboard_HasChanged without a change: an atomic load (the watcher's count).
// - A switch: one output configuration naming every head with every field, applied, its verdict
//   awaited, and one more roundtrip for the outputs' events (what a query after it relies on).
//   Ours also reads the modes and the rotation first, as the library's algorithm does.
// - A special key: one virtual-keyboard key request and a roundtrip (the key reached the
//   compositor).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcesses.h"
#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraDesktop.h"
#include "VirtualKeyboard.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wayland/DataControlFloor.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "wlr-output-management-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

// The floor's own connection, bound to what the answers come from.
struct FloorHead {
    zwlr_output_head_v1* proxy = nullptr;
    std::string name;
};

struct Floor {
    zwlr_output_manager_v1* outputs = nullptr;
    std::vector<FloorHead> heads;
    std::uint32_t serial = 0;
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* dataControl = nullptr;
    tovra::bench::DataControlFloor clipboard;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
};

Floor floorState;

void ignoreString(void*, zwlr_output_head_v1*, const char*) {}
void ignoreTwo(void*, zwlr_output_head_v1*, std::int32_t, std::int32_t) {}
void ignoreOne(void*, zwlr_output_head_v1*, std::int32_t) {}

const zwlr_output_head_v1_listener kHeadListener = {
    [](void* data, zwlr_output_head_v1*, const char* name) {
        floorState.heads[reinterpret_cast<std::uintptr_t>(data)].name = name;
    },
    ignoreString,
    ignoreTwo,
    [](void*, zwlr_output_head_v1*, zwlr_output_mode_v1*) {},
    ignoreOne,
    [](void*, zwlr_output_head_v1*, zwlr_output_mode_v1*) {},
    ignoreTwo,
    ignoreOne,
    [](void*, zwlr_output_head_v1*, wl_fixed_t) {},
    [](void*, zwlr_output_head_v1*) {},
    ignoreString,
    ignoreString,
    ignoreString,
};

const zwlr_output_manager_v1_listener kOutputManagerListener = {
    [](void*, zwlr_output_manager_v1*, zwlr_output_head_v1* head) {
        const std::uintptr_t index = floorState.heads.size();
        floorState.heads.push_back({head, {}});
        zwlr_output_head_v1_add_listener(head, &kHeadListener, reinterpret_cast<void*>(index));
    },
    [](void*, zwlr_output_manager_v1*, std::uint32_t serial) { floorState.serial = serial; },
    [](void*, zwlr_output_manager_v1*) {},
};

const wl_registry_listener kRegistryListener = {
    [](void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
        Floor& f = floorState;
        const std::string which = interface;
        if (which == wl_output_interface.name) {
            wl_registry_bind(registry, name, &wl_output_interface, 4);
        } else if (which == zxdg_output_manager_v1_interface.name) {
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, 3);
        } else if (which == zwlr_output_manager_v1_interface.name) {
            f.outputs = static_cast<zwlr_output_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_output_manager_v1_interface, 2));
            zwlr_output_manager_v1_add_listener(f.outputs, &kOutputManagerListener, nullptr);
        } else if (which == zwlr_foreign_toplevel_manager_v1_interface.name) {
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, 3);
        } else if (which == wl_seat_interface.name) {
            f.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (which == zwlr_data_control_manager_v1_interface.name) {
            f.dataControl = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
        } else if (which == zwp_virtual_keyboard_manager_v1_interface.name) {
            f.keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        }
    },
    [](void*, wl_registry*, std::uint32_t) {},
};

bool setUpFloor() {
    Floor& f = floorState;
    f.display = wl_display_connect(nullptr);
    if (f.display == nullptr) {
        return false;
    }
    wl_registry_add_listener(wl_display_get_registry(f.display), &kRegistryListener, nullptr);
    wl_display_roundtrip(f.display);
    if (f.seat == nullptr || f.dataControl == nullptr || f.keyboards == nullptr) {
        return false;
    }
    f.clipboard.attach(f.display, f.dataControl, f.seat);
    f.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(f.keyboards, f.seat);
    const std::string keymap = tovra::wayland::specialKeymap();
    const int fd = memfd_create("floor-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, keymap.c_str(), keymap.size() + 1) < 0) {
        return false;
    }
    zwp_virtual_keyboard_v1_keymap(f.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(keymap.size() + 1));
    close(fd);
    wl_display_roundtrip(f.display);
    return true;
}

void floorRoundtrip() {
    wl_display_roundtrip(floorState.display);
}

// A switch of HEADLESS-1 with everything known beforehand: one configuration naming both heads
// with every field (what is left out sway takes from the heads' own, wrong, report), applied,
// its verdict awaited, and one more exchange for the outputs' events.
const zwlr_output_configuration_v1_listener kConfigurationListener = {
    [](void* data, zwlr_output_configuration_v1*) { *static_cast<int*>(data) = 1; },
    [](void* data, zwlr_output_configuration_v1*) { *static_cast<int*>(data) = 2; },
    [](void* data, zwlr_output_configuration_v1*) { *static_cast<int*>(data) = 3; },
};

// What a client with an event loop has already taken in: the events that have arrived, read
// without waiting (the serial of the heads' last change among them).
void takeInArrived() {
    wl_display* display = floorState.display;
    while (wl_display_prepare_read(display) != 0) {
        wl_display_dispatch_pending(display);
    }
    pollfd descriptor{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&descriptor, 1, 0) > 0) {
        wl_display_read_events(display);
    } else {
        wl_display_cancel_read(display);
    }
    wl_display_dispatch_pending(display);
}

void floorSwitch(int width, int height) {
    Floor& f = floorState;
    takeInArrived();
    zwlr_output_configuration_v1* configuration =
        zwlr_output_manager_v1_create_configuration(f.outputs, f.serial);
    int verdict = 0;
    zwlr_output_configuration_v1_add_listener(configuration, &kConfigurationListener, &verdict);
    for (const FloorHead& head : f.heads) {
        const bool first = head.name == "HEADLESS-1";
        zwlr_output_configuration_head_v1* planned =
            zwlr_output_configuration_v1_enable_head(configuration, head.proxy);
        zwlr_output_configuration_head_v1_set_custom_mode(planned, first ? width : 1280,
                                                          first ? height : 720, 60000);
        zwlr_output_configuration_head_v1_set_position(planned, first ? 0 : width, 0);
        zwlr_output_configuration_head_v1_set_transform(planned, WL_OUTPUT_TRANSFORM_NORMAL);
        zwlr_output_configuration_head_v1_set_scale(planned, wl_fixed_from_int(1));
        zwlr_output_configuration_head_v1_destroy(planned);
    }
    zwlr_output_configuration_v1_apply(configuration);
    while (verdict == 0 && wl_display_dispatch(f.display) >= 0) {
    }
    zwlr_output_configuration_v1_destroy(configuration);
    wl_display_roundtrip(f.display);
}

void floorKey(bool down) {
    zwp_virtual_keyboard_v1_key(
        floorState.keyboard, 0, 1,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    wl_display_roundtrip(floorState.display);
}

double secondsOf(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Ours and the floor in turns, in one loop: the iteration's time is ours; the counters give the
// floor's median time and the median of the pairs' ratios.
void registerPair(const std::string& name, std::function<void()> ours,
                  std::function<void()> floor) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [ours, floor](benchmark::State& state) {
                                     std::vector<double> ratios, floors;
                                     for (auto _ : state) {
                                         const double mine = secondsOf(ours);
                                         const double theirs = secondsOf(floor);
                                         state.SetIterationTime(mine);
                                         floors.push_back(theirs);
                                         ratios.push_back(theirs > 0 ? mine / theirs : 0);
                                     }
                                     state.counters["floor_us"] = median(floors) * 1e6;
                                     state.counters["ours/floor"] = median(ratios);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

void registerPeer(const std::string& name, std::vector<std::string> command) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [command](benchmark::State& state) {
                                     for (auto _ : state) tovra::testsupport::runQuietly(command);
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(30);
}

DisplayId firstDisplay() {
    std::uint32_t ids[4] = {};
    return TovraDesktop_OnlineDisplays(ids, 4) > 0 ? ids[0] : 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!setUpFloor()) {
        std::fprintf(stderr, "no wlroots compositor with data-control and virtual keyboards\n");
        return 1;
    }
    const DisplayId display = firstDisplay();
    registerPair(
        "GetMainDisplayID", [] { benchmark::DoNotOptimize(GetMainDisplayID()); }, floorRoundtrip);
    registerPair(
        "GetDisplayResolution",
        [display] { benchmark::DoNotOptimize(GetDisplayResolution(display)); }, floorRoundtrip);
    registerPair(
        "GetAllDisplayModes+walk",
        [display] {
            ModeList modes = GetAllDisplayModes(display);
            for (ModeCount i = 0; i < GetModesCount(modes); ++i) {
                benchmark::DoNotOptimize(GetDisplayResolutionFromMode(modes, static_cast<int>(i)));
            }
            ReleaseModes(modes);
        },
        floorRoundtrip);
    registerPair(
        "GetDisplayRotation", [display] { benchmark::DoNotOptimize(GetDisplayRotation(display)); },
        floorRoundtrip);
    registerPair(
        "GetScreenRects",
        [] {
            ScreenRect rects[8];
            ScreenRect* host = rects;
            benchmark::DoNotOptimize(GetScreenRects(&host));
        },
        floorRoundtrip);
    registerPair(
        "GetDisplayAllResolutionsNew",
        [display] {
            int count = 0;
            std::free(GetDisplayAllResolutionsNew(display, &count));
        },
        floorRoundtrip);
    registerPeer("wlr-randr (process)", {"wlr-randr"});
    // Each pair switches twice: ours to 1024x768, the floor back, so that both make a change.
    registerPair(
        "SetDisplayResolutionEx",
        [display] {
            SetDisplayResolutionEx(display, Resolution{1024, 768, 60});
        },
        [] { floorSwitch(1280, 720); });
    registerPair(
        "GetRunningAppsList", [] { benchmark::DoNotOptimize(GetRunningAppsList()); },
        floorRoundtrip);
    registerPair(
        "GetActiveApp", [] { benchmark::DoNotOptimize(GetActiveApp()); }, floorRoundtrip);

    SetClipboardText("benchmark");
    registerPair(
        "GetClipboardText", [] { benchmark::DoNotOptimize(GetClipboardText()); },
        [] { benchmark::DoNotOptimize(floorState.clipboard.read()); });
    registerPeer("wl-paste (process)", {"wl-paste"});
    Clipboard_Init();
    benchmark::RegisterBenchmark("Clipboard_HasChanged (no change)", [](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(Clipboard_HasChanged());
    });
    registerPair(
        "SetClipboardText", [] { SetClipboardText("ours"); }, [] { floorState.clipboard.copy(); });
    registerPeer("wl-copy (process)", {"wl-copy", "peer"});

    bool down = true;
    registerPair(
        "SendSpecialKey",
        [&down] {
            SendSpecialKey(TOVRA_KEYTYPE_SOUND_UP, down);
            down = !down;
        },
        [&down] { floorKey(!down); });
    registerPeer("wtype (process)", {"wtype", "-k", "XF86AudioRaiseVolume"});

    // The library's log lines would drown the table.
    const int savedStderr = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    benchmark::RunSpecifiedBenchmarks();
    dup2(savedStderr, STDERR_FILENO);
    benchmark::Shutdown();
    return 0;
}
