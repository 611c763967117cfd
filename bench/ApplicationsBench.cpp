// The application inventory on the virtual desktop, log echo off.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "LibpngFloor.h"
#include "Ratios.h"
#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

namespace {

using nlohmann::json;

// Called untimed, before the loop, by the list benchmark and by largeIconDesktop. A refused
// inventory aborts the program, since timings over any other set of applications would mean
// nothing.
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
        // The two remainders are independent, so i = 15 gets a non-ASCII name and policy 1, i = 3
        // only the name, i = 5 only the policy. In all, 167 names are non-ASCII and 100 entries
        // carry policy 1.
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

// The desktop entry and the save calls must use the same identifier, so both take it from here.
constexpr char kLargeIconBundle[] = "org.example.large";

// The large icon in four bands, or in 1024 bands where every row differs from the one above, so
// that nothing in the pipeline gains from rows that repeat.
json largeIconColors(std::int64_t bands) {
    // Only 4 selects the short list; any other value gives the 1024 colors, one for each row of
    // the 1024-pixel icon.
    if (bands == 4) {
        return {"#1E90FF", "#F0F8FF", "#FF3B30C0", "#34C759"};
    }
    json colors = json::array();
    for (unsigned row = 0; row < 1024; ++row) {
        // Exactly a '#', eight hex digits and the terminating null. Every value printed fits two
        // digits: row >> 2 is at most 1023 >> 2 = 255.
        char color[10];
        // Row 5 gives #0501FAFF and row 256 gives #0040FFFF. The low byte alone would repeat after
        // 256 rows; the row >> 2 part keeps rows 0 and 256 apart.
        std::snprintf(color, sizeof color, "#%02X%02X%02XFF", row & 0xFF, row >> 2,
                      0xFF - (row & 0xFF));
        colors.push_back(color);
    }
    return colors;
}

void largeIconDesktop(std::int64_t bands) {
    quietDesktop(
        json::array({{{"name", "Large"},
                      {"bundle_id", kLargeIconBundle},
                      {"icon", {{"size", {1024, 1024}}, {"colors", largeIconColors(bands)}}}}}));
}

// Owns a fresh directory and deletes it with its contents at scope end, so the benchmarks need not
// remove their files. Copying is disabled because two owners would delete the same tree.
class TemporaryDirectory {
  public:
    TemporaryDirectory()
        : path_((std::filesystem::temp_directory_path() / "tovra-bench-XXXXXX").string()) {
        // mkdtemp replaces the X's inside path_ itself, so the string must be writable and keep
        // its length. On failure path_ is emptied, which is the mark that made() and the
        // destructor test.
        if (mkdtemp(path_.data()) == nullptr) {
            path_.clear();
        }
    }
    ~TemporaryDirectory() {
        if (!path_.empty()) {
            std::filesystem::remove_all(path_);
        }
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    bool made() const { return !path_.empty(); }
    // Needs made() to be true: with an empty path_, "icon.png" would become "/icon.png" in the
    // root directory.
    std::string file(const char* name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void BM_SaveAppIconById1024(benchmark::State& state) {
    largeIconDesktop(state.range(0));
    const TemporaryDirectory directory;
    if (!directory.made()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    // Every iteration saves to this one path, so from the second on the file already exists.
    const std::string path = directory.file("icon.png");
    for (auto _ : state) {
        if (!SaveAppIconById(kLargeIconBundle, path.c_str())) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("the icon was not saved");
            break;
        }
    }
}
BENCHMARK(BM_SaveAppIconById1024)
    ->ArgName("bands")
    ->Arg(4)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);

// The floor for the same pixels: libpng writing straight to the file with no filter at the
// given deflate level (0 stores, 1 is the fastest that compresses), then one fsync.
std::vector<std::uint8_t> largeIconPixels(const TemporaryDirectory& directory, std::int64_t bands) {
    // Gets the pixels by saving the icon through the library and decoding the PNG again, so the
    // floor encodes the same picture that BM_SaveAppIconById1024 saves. Any failure returns an
    // empty vector, which the caller detects by size.
    largeIconDesktop(bands);
    const std::string path = directory.file("reference.png");
    png_image image{};
    // libpng requires the version to be set, and the rest zeroed, before the read begins.
    image.version = PNG_IMAGE_VERSION;
    if (!SaveAppIconById(kLargeIconBundle, path.c_str()) ||
        png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return {};
    }
    // Set after the header is read and before PNG_IMAGE_SIZE, which depends on it: four bytes per
    // pixel make 1024 x 1024 x 4 = 4194304 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return {};
    }
    return rgba;
}

void BM_LibpngFastestPlusFsync1024(benchmark::State& state) {
    const TemporaryDirectory directory;
    const std::vector<std::uint8_t> rgba =
        directory.made() ? largeIconPixels(directory, state.range(0)) : std::vector<std::uint8_t>{};
    // Catches a missing directory, a failed save or decode, and an icon of another size;
    // writeWithLibpng reads side x side x 4 bytes without checking the vector's length.
    if (rgba.size() != 1024u * 1024u * 4u) {
        state.SkipWithError("no reference pixels");
        return;
    }
    const std::string path = directory.file("floor.png");
    for (auto _ : state) {
        if (!tovra::bench::writeWithLibpng(path, rgba, 1024, static_cast<int>(state.range(1)))) {
            state.SkipWithError("libpng failed");
            break;
        }
    }
}
BENCHMARK(BM_LibpngFastestPlusFsync1024)
    ->ArgNames({"bands", "level"})
    ->ArgsProduct({{4, 1024}, {Z_NO_COMPRESSION, Z_BEST_SPEED}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> ratios;
    for (const char* bands : {"4", "1024"}) {
        for (const char* level : {"0", "1"}) {
            // These strings must equal the reported names, built from the ArgName and ArgNames
            // labels and the values, or the ratio prints as "not measured". Levels 0 and 1 are the
            // values of Z_NO_COMPRESSION and Z_BEST_SPEED.
            ratios.emplace_back(
                std::string("BM_SaveAppIconById1024/bands:") + bands,
                std::string("BM_LibpngFastestPlusFsync1024/bands:") + bands + "/level:" + level);
        }
    }
    return tovra::bench::runWithRatios(argc, argv, std::move(ratios));
}
