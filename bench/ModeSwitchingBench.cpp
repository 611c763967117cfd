// Resolution switching and the private mode table on the virtual desktop, log echo off.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

namespace {

constexpr int kListLength = 200;
// Must stay equal to the mode that desktopWithLongModeList appends last, or the switch finds no
// match and the run ends with an error.
constexpr Resolution kLastMode{1920, 1080, 60};

// Display 1 lists 200 modes; only the last one matches kLastMode.
void desktopWithLongModeList() {
    TovraVD_SetLogEcho(false);
    TovraVD_Reset();
    std::vector<TovraVDMode> modes;
    // Adds 199 modes, 1000x700 up to 1198x700, none of them 1920x1080. With the one appended
    // below, the list has exactly the kListLength entries passed to TovraVD_SetModes.
    for (std::uint32_t i = 0; i + 1 < kListLength; ++i) {
        modes.push_back(TovraVDMode{1000 + i, 700, 1000 + i, 700, 60});
    }
    modes.push_back(TovraVDMode{1920, 1080, 1920, 1080, 60});
    TovraVD_SetModes(1, modes.data(), kListLength, 0);
}

// Every switch leaves a transaction and a mode-list copy in the desktop's records; starting
// afresh now and then keeps them from growing without bound.
template <typename Switch>
void scanToTheLastMode(benchmark::State& state, Switch switchMode) {
    desktopWithLongModeList();
    std::int64_t calls = 0;
    for (auto _ : state) {
        if (!switchMode()) {
            state.SkipWithError("the last mode was not applied");
            break;
        }
        // The rebuild comes after calls 4096, 8192 and so on, with the timer paused so that
        // filling the list is not counted as switching.
        if (++calls % 4096 == 0) {
            state.PauseTiming();
            desktopWithLongModeList();
            state.ResumeTiming();
        }
    }
    // Counts list entries, not calls: each switch stands for 200 items, so the rate tells the cost
    // per mode in the list.
    state.SetItemsProcessed(state.iterations() * kListLength);
}

void BM_SetDisplayResolutionEx_OnlyMatchLastOf200(benchmark::State& state) {
    scanToTheLastMode(state, [] { return SetDisplayResolutionEx(1, kLastMode); });
}
BENCHMARK(BM_SetDisplayResolutionEx_OnlyMatchLastOf200);

void BM_SetDisplayResolution_OnlyMatchLastOf200(benchmark::State& state) {
    // Only a return value of exactly 1 counts as applied here, while the Ex call's result is
    // tested directly.
    scanToTheLastMode(state, [] { return SetDisplayResolution(1, kLastMode) == 1; });
}
BENCHMARK(BM_SetDisplayResolution_OnlyMatchLastOf200);

void BM_GetDisplayAllResolutionsNew(benchmark::State& state) {
    TovraVD_SetLogEcho(false);
    TovraVD_Reset();
    const int entries = static_cast<int>(state.range(0));
    std::vector<TovraVDTableEntry> table;
    for (int i = 0; i < entries; ++i) {
        // The first value counts from 1 and the last two vary: i = 241 gives 242, 1920, 1080, 1
        // and 2.0.
        table.push_back(TovraVDTableEntry{i + 1, 1920, 1080, static_cast<std::uint16_t>(i % 240),
                                          static_cast<float>(i % 2 + 1)});
    }
    TovraVD_SetTable(1, table.data(), entries, 0);
    for (auto _ : state) {
        int count = 0;
        ResolutionEntry* array = GetDisplayAllResolutionsNew(1, &count);
        benchmark::DoNotOptimize(array);
        if (count != entries) {
            state.SkipWithError("wrong number of entries");
        }
        // The caller owns the returned array, so it is freed on every pass, and that cost is part
        // of the measured time.
        std::free(array);
    }
    // Gives the library the N for its linear fit over the runs with 120 and 2000 entries.
    state.SetComplexityN(entries);
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_GetDisplayAllResolutionsNew)->Arg(120)->Arg(2000)->Complexity(benchmark::oN);

}  // namespace
