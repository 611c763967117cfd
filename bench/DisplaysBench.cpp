// The display queries on the default virtual desktop, log echo off.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

namespace {

// Each benchmark here calls this first, so its result does not depend on which others ran before
// it.
void quietDesktop() {
    TovraVD_SetLogEcho(false);
    TovraVD_Reset();
}

void BM_GetMainDisplayID(benchmark::State& state) {
    quietDesktop();
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetMainDisplayID());
    }
}
BENCHMARK(BM_GetMainDisplayID);

void BM_GetDisplayResolution(benchmark::State& state) {
    quietDesktop();
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetDisplayResolution(1));
        // Keeps the log from growing through a long run. The count is read on every pass and the
        // clearing happens inside the loop, so both are part of the measured time.
        if (TovraVD_LogLineCount() > 100000) {
            TovraVD_ClearLog();
        }
    }
}
BENCHMARK(BM_GetDisplayResolution);

void BM_ModeListWalk(benchmark::State& state) {
    quietDesktop();
    for (auto _ : state) {
        // One iteration covers a list's whole life: fetch, count, read every entry, release. The
        // time therefore grows with the number of modes on display 1, and releasing inside the
        // loop keeps lists from piling up.
        ModeList modes = GetAllDisplayModes(1);
        const ModeCount count = GetModesCount(modes);
        for (ModeCount i = 0; i < count; ++i) {
            benchmark::DoNotOptimize(GetDisplayResolutionFromMode(modes, static_cast<int>(i)));
        }
        ReleaseModes(modes);
    }
}
BENCHMARK(BM_ModeListWalk);

void BM_GetMaxSupportedResolution(benchmark::State& state) {
    quietDesktop();
    for (auto _ : state) {
        // Asks about display 2, while the other queries by display use display 1.
        benchmark::DoNotOptimize(GetMaxSupportedResolution(2));
    }
}
BENCHMARK(BM_GetMaxSupportedResolution);

void BM_GetDisplayRotation(benchmark::State& state) {
    quietDesktop();
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetDisplayRotation(1));
    }
}
BENCHMARK(BM_GetDisplayRotation);

void BM_GetScreenRectsIntoHostArray(benchmark::State& state) {
    quietDesktop();
    ScreenRect rects[2];
    // The call takes the address of a pointer. This one is already non-null and points at storage
    // for two rectangles owned by the benchmark, so there is nothing to free afterwards.
    ScreenRect* host = rects;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetScreenRects(&host));
    }
}
BENCHMARK(BM_GetScreenRectsIntoHostArray);

}  // namespace
