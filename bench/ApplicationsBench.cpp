// The application inventory on the virtual desktop, log echo off.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

namespace {

using nlohmann::json;

void quietDesktop(const json& applications) {
    TovraVD_SetLogEcho(false);
    TovraVD_Reset();
    if (!TovraVD_SetApplications(applications.dump().c_str())) {
        std::abort();
    }
}

// 500 applications, every fifth an accessory, names partly non-ASCII.
void BM_GetRunningAppsList500(benchmark::State& state) {
    json applications = json::array();
    for (int i = 0; i < 500; ++i) {
        applications.push_back(
            {{"name", (i % 3 == 0 ? "应用程序 " : "Application ") + std::to_string(i)},
             {"bundle_id", "org.example.app" + std::to_string(i)},
             {"policy", i % 5 == 0 ? 1 : 0},
             {"icon", {{"size", {32, 32}}, {"color", "#336699"}}}});
    }
    quietDesktop(applications);
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetRunningAppsList());
    }
}
BENCHMARK(BM_GetRunningAppsList500);

void BM_SaveAppIconById1024(benchmark::State& state) {
    quietDesktop(json::array({{{"name", "Large"},
                               {"bundle_id", "org.example.large"},
                               {"icon",
                                {{"size", {1024, 1024}},
                                 {"colors", {"#1E90FF", "#F0F8FF", "#FF3B30C0", "#34C759"}}}}}}));
    std::string directory =
        (std::filesystem::temp_directory_path() / "tovra-bench-XXXXXX").string();
    if (mkdtemp(directory.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string path = directory + "/icon.png";
    for (auto _ : state) {
        if (!SaveAppIconById("org.example.large", path.c_str())) {
            state.SkipWithError("the icon was not saved");
            break;
        }
    }
    std::filesystem::remove_all(directory);
}
BENCHMARK(BM_SaveAppIconById1024)->Unit(benchmark::kMillisecond);

}  // namespace
