// The GNOME module's queries on the headless Mutter that tovra_with_mutter starts, each beside
// the minimal D-Bus exchange that gives the same answer (the floor) and gdbus doing the same call
// as a process (the peer).
//
// The floor of every display query is one DisplayConfig.GetCurrentState on a connection opened
// beforehand: Mutter has no smaller call that tells the primary monitor, a monitor's modes or
// the logical monitors, and the library keeps no cache that could spare the call (a cache fed by
// MonitorsChanged would need a thread reading the bus, and would answer with what was true when
// the signal last came). The floor of the idle time is one IdleMonitor.GetIdletime. Ours and the
// floor run interleaved in one loop, and the ratio reported is the median of the pairs' ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcesses.h"
#include "TovraAppKit/TovraAppKit.h"

namespace {

using Clock = std::chrono::steady_clock;

sd_bus* floorBus = nullptr;

// One call on the floor's connection, its reply read to the end (skipped), as the answer needs.
void floorCall(const char* service, const char* object, const char* interface, const char* member) {
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(floorBus, service, object, interface, member, nullptr, &reply, "") >=
        0) {
        const char* signature = sd_bus_message_get_signature(reply, 1);
        sd_bus_message_skip(reply, signature);
    }
    sd_bus_message_unref(reply);
}

void floorState() {
    floorCall("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
              "org.gnome.Mutter.DisplayConfig", "GetCurrentState");
}

void floorIdle() {
    floorCall("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
              "org.gnome.Mutter.IdleMonitor", "GetIdletime");
}

// gdbus as a process, its output discarded.
void runGdbus(const std::vector<std::string>& call) {
    std::vector<std::string> arguments{"gdbus", "call", "--session"};
    arguments.insert(arguments.end(), call.begin(), call.end());
    tovra::testsupport::runQuietly(std::move(arguments));
}

const std::vector<std::string> kStateCall{"-d", "org.gnome.Mutter.DisplayConfig",
                                          "-o", "/org/gnome/Mutter/DisplayConfig",
                                          "-m", "org.gnome.Mutter.DisplayConfig.GetCurrentState"};
const std::vector<std::string> kIdleCall{"-d", "org.gnome.Mutter.IdleMonitor",
                                         "-o", "/org/gnome/Mutter/IdleMonitor/Core",
                                         "-m", "org.gnome.Mutter.IdleMonitor.GetIdletime"};

struct Function {
    std::string name;
    std::function<void()> ours;
    std::function<void()> floor;
    std::vector<std::string> peer;
};

std::vector<Function> functions() {
    const DisplayId main = GetMainDisplayID();
    return {
        {"GetMainDisplayID", [] { benchmark::DoNotOptimize(GetMainDisplayID()); }, floorState,
         kStateCall},
        {"GetDisplayResolution", [main] { benchmark::DoNotOptimize(GetDisplayResolution(main)); },
         floorState, kStateCall},
        {"GetAllDisplayModes+Release",
         [main] {
             ModeList modes = GetAllDisplayModes(main);
             benchmark::DoNotOptimize(GetModesCount(modes));
             ReleaseModes(modes);
         },
         floorState, kStateCall},
        {"GetDisplayRotation", [main] { benchmark::DoNotOptimize(GetDisplayRotation(main)); },
         floorState, kStateCall},
        {"GetScreenRects",
         [] {
             ScreenRect* rects = nullptr;
             benchmark::DoNotOptimize(GetScreenRects(&rects));
             std::free(rects);
         },
         floorState, kStateCall},
        {"GetSystemHoldTime", [] { benchmark::DoNotOptimize(GetSystemHoldTime()); }, floorIdle,
         kIdleCall},
    };
}

double seconds(const std::function<void()>& run) {
    const auto started = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// Ours and the floor in turn, each pair's ratio kept; the median of them, and of each side's
// times, are the counters.
void interleaved(benchmark::State& state, const Function& function) {
    std::vector<double> ratios, ours, floors;
    for (auto _ : state) {
        const double a = seconds(function.ours);
        const double b = seconds(function.floor);
        ours.push_back(a);
        floors.push_back(b);
        ratios.push_back(b > 0 ? a / b : 0);
    }
    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    };
    state.counters["ours_us"] = median(ours) * 1e6;
    state.counters["floor_us"] = median(floors) * 1e6;
    state.counters["ours/floor"] = median(ratios);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (sd_bus_open_user(&floorBus) < 0 || GetMainDisplayID() == 0) {
        std::fprintf(stderr, "no Mutter on the session bus (run under tovra_with_mutter)\n");
        return 1;
    }
    static const std::vector<Function> table = functions();
    for (const Function& function : table) {
        benchmark::RegisterBenchmark(
            (function.name + "/ours+floor").c_str(),
            [&function](benchmark::State& state) { interleaved(state, function); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((function.name + "/gdbus").c_str(),
                                     [&function](benchmark::State& state) {
                                         for (auto _ : state) runGdbus(function.peer);
                                     })
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(30);
    }
    // The library's log lines (one per resolution read) would drown the table.
    const int savedStderr = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    benchmark::RunSpecifiedBenchmarks();
    dup2(savedStderr, STDERR_FILENO);
    benchmark::Shutdown();
    sd_bus_flush_close_unref(floorBus);
    return 0;
}
