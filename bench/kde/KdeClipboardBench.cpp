// The kde module's clipboard on a KWin of the program's own, each call beside its floor: a
// data-control client of ours on its own connection (bench/wayland/DataControlFloor.h says which
// requests each floor sends and why nothing less would do). Both run interleaved in one loop; each
// pair's ratio is taken and the median reported.
//
// Ours also hands a copy's contents to the owner program that serves them after the host exits,
// which no in-process floor does. Clipboard_HasChanged without a change has no exchange at all: it
// is timed alone (one atomic load of the watcher's count and a compare).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "KWin.h"
#include "TovraAppKit/TovraAppKit.h"
#include "wayland/DataControlFloor.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Floor {
    tovra::kdetest::WaylandClient connection;
    wl_display* display = nullptr;  // the connection's
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    tovra::bench::DataControlFloor clipboard;
};

Floor floorClient;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    const std::string_view which(interface);
    if (which == wl_seat_interface.name) {
        floorClient.seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (which == zwlr_data_control_manager_v1_interface.name) {
        floorClient.manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 2));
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
    if (floorClient.seat == nullptr || floorClient.manager == nullptr) {
        return false;
    }
    floorClient.clipboard.attach(floorClient.display, floorClient.manager, floorClient.seat);
    return true;
}

// Runs ours and the floor one after the other in every iteration; reports the median of the
// pairs' ratios and each side's median time.
void pairs(benchmark::State& state, const std::function<void()>& ours,
           const std::function<void()>& floor) {
    std::vector<double> ratios, oursTimes, floorTimes;
    for (auto _ : state) {
        const auto start = Clock::now();
        ours();
        const auto middle = Clock::now();
        floor();
        const auto end = Clock::now();
        const double a = std::chrono::duration<double, std::micro>(middle - start).count();
        const double b = std::chrono::duration<double, std::micro>(end - middle).count();
        oursTimes.push_back(a);
        floorTimes.push_back(b);
        ratios.push_back(b > 0 ? a / b : 0);
    }
    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    };
    state.counters["ratio"] = median(ratios);
    state.counters["ours_us"] = median(oursTimes);
    state.counters["floor_us"] = median(floorTimes);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setenv("TOVRA_DESKTOP", "kde", 1);
    tovra::kdetest::KWin kwin;
    kwin.useForThisProcess();
    if (!connectFloor(kwin)) {
        std::fprintf(stderr, "the floor's client found no data-control on KWin\n");
        return 1;
    }
    SetClipboardText("benchmark");
    if (GetClipboardText() == nullptr || floorClient.clipboard.read() != "benchmark") {
        std::fprintf(stderr, "the clipboard does not serve on this KWin\n");
        return 1;
    }
    benchmark::RegisterBenchmark("GetClipboardText", [](benchmark::State& state) {
        pairs(
            state, [] { benchmark::DoNotOptimize(GetClipboardText()); },
            [] { benchmark::DoNotOptimize(floorClient.clipboard.read()); });
    });
    Clipboard_Init();
    benchmark::RegisterBenchmark("Clipboard_HasChanged (no change)", [](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(Clipboard_HasChanged());
        }
    });
    // Each pair copies twice, ours and the floor's: each a real change of the clipboard's owner.
    benchmark::RegisterBenchmark("SetClipboardText", [](benchmark::State& state) {
        pairs(
            state, [] { SetClipboardText("ours"); }, [] { floorClient.clipboard.copy(); });
    })->Iterations(200);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
