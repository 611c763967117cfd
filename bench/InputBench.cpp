// Special keys, scripts, sleep and idle time on the default virtual desktop, log echo off.
#include <benchmark/benchmark.h>

#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

namespace {

void quietDesktop() {
    TovraVD_SetLogEcho(false);
    TovraVD_Reset();
}

// The desktop records every call; long runs forget the records now and then.
void forgetNowAndThen(benchmark::IterationCount iteration) {
    // Callers pass ++iteration, so counting starts at 1 and the first clearing comes at 100000,
    // not on the first pass. It runs inside the timed loop, its cost spread over those iterations.
    if (iteration % 100000 == 0) {
        TovraVD_ClearInputRecords();
        TovraVD_ClearLog();
    }
}

void BM_SendSpecialKeyPress(benchmark::State& state) {
    quietDesktop();
    benchmark::IterationCount iteration = 0;
    for (auto _ : state) {
        // One iteration is a full press, down then up, so the reported time covers two calls and
        // up to 200000 of them pass between clearings.
        SendSpecialKey(16, true);
        SendSpecialKey(16, false);
        forgetNowAndThen(++iteration);
    }
}
BENCHMARK(BM_SendSpecialKeyPress);

void BM_RunAppleScript(benchmark::State& state) {
    quietDesktop();
    // Set after the reset in quietDesktop, so the reset cannot undo it. The benchmark's argument
    // is the outcome itself.
    TovraVD_SetScriptOutcome(static_cast<TovraVDScriptOutcome>(state.range(0)), nullptr);
    benchmark::IterationCount iteration = 0;
    for (auto _ : state) {
        RunAppleScript("tell application \"Music\" to playpause");
        forgetNowAndThen(++iteration);
    }
}
// Runs the benchmark twice, so the cost of a script that succeeds can be set beside that of one
// that does not compile.
BENCHMARK(BM_RunAppleScript)->Arg(TOVRA_VD_SCRIPT_SUCCESS)->Arg(TOVRA_VD_SCRIPT_COMPILE_ERROR);

void BM_Standby(benchmark::State& state) {
    quietDesktop();
    benchmark::IterationCount iteration = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Standby());
        forgetNowAndThen(++iteration);
    }
}
BENCHMARK(BM_Standby);

void BM_GetSystemHoldTime(benchmark::State& state) {
    quietDesktop();
    benchmark::IterationCount iteration = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetSystemHoldTime());
        forgetNowAndThen(++iteration);
    }
}
BENCHMARK(BM_GetSystemHoldTime);

}  // namespace
