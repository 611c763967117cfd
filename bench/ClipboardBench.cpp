// The clipboard on the virtual desktop, log echo off.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

namespace {

void quietDesktop() {
    TovraVD_SetLogEcho(false);
    TovraVD_Reset();
}

// Takes an array of items, each an object from type to content. A refused copy aborts, so no
// benchmark runs on an unintended clipboard.
void copy(const nlohmann::json& items) {
    if (!TovraVD_CopyToClipboard(items.dump().c_str())) {
        std::abort();
    }
}

// Must cost no more than reading the change count through the seam: the contents are not read.
void BM_ClipboardHasChangedWithNoChange(benchmark::State& state) {
    quietDesktop();
    // One MiB of text, large enough that reading the contents would show in the time. It is copied
    // before Clipboard_Init, so nothing is copied between that call and the loop.
    copy({{{TOVRA_VD_TYPE_STRING, std::string(1 << 20, 'x')}}});
    Clipboard_Init();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Clipboard_HasChanged());
    }
}
BENCHMARK(BM_ClipboardHasChangedWithNoChange);

void BM_GetClipboardFiles10000Items(benchmark::State& state) {
    quietDesktop();
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < 10000; ++i) {
        // Each URL carries percent escapes, %20 for a space and %C3%A9 for the two UTF-8 bytes of
        // one accented letter.
        items.push_back(
            {{TOVRA_VD_TYPE_FILE_URL, "file:///home/user/Documents/Project%20" + std::to_string(i) +
                                          "/r%C3%A9sum%C3%A9.txt"}});
    }
    copy(items);
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetClipboardFiles());
    }
    // Makes the reported rate count files, not calls: 3 iterations are 30000 items.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_GetClipboardFiles10000Items)->Unit(benchmark::kMillisecond);

void BM_GetClipboardText10MB(benchmark::State& state) {
    quietDesktop();
    const std::size_t size = 10 * 1024 * 1024;
    copy({{{TOVRA_VD_TYPE_STRING, std::string(size, 'a')}}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetClipboardText());
    }
    // The rate is in bytes of text: each iteration adds 10 x 1024 x 1024 = 10485760.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_GetClipboardText10MB)->Unit(benchmark::kMillisecond);

}  // namespace
