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
#include <vector>

#include "Ratios.h"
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

constexpr char kLargeIconBundle[] = "org.example.large";

void largeIconDesktop() {
    quietDesktop(json::array({{{"name", "Large"},
                               {"bundle_id", kLargeIconBundle},
                               {"icon",
                                {{"size", {1024, 1024}},
                                 {"colors", {"#1E90FF", "#F0F8FF", "#FF3B30C0", "#34C759"}}}}}}));
}

class TemporaryDirectory {
  public:
    TemporaryDirectory()
        : path_((std::filesystem::temp_directory_path() / "tovra-bench-XXXXXX").string()) {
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
    std::string file(const char* name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void BM_SaveAppIconById1024(benchmark::State& state) {
    largeIconDesktop();
    const TemporaryDirectory directory;
    if (!directory.made()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string path = directory.file("icon.png");
    for (auto _ : state) {
        if (!SaveAppIconById(kLargeIconBundle, path.c_str())) {
            state.SkipWithError("the icon was not saved");
            break;
        }
    }
}
BENCHMARK(BM_SaveAppIconById1024)->Unit(benchmark::kMillisecond);

// The floor for the same pixels: libpng writing straight to the file with no filter at the
// given deflate level (0 stores, 1 is the fastest that compresses), then one fsync.
std::vector<std::uint8_t> largeIconPixels(const TemporaryDirectory& directory) {
    largeIconDesktop();
    const std::string path = directory.file("reference.png");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!SaveAppIconById(kLargeIconBundle, path.c_str()) ||
        png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return {};
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return {};
    }
    return rgba;
}

bool writeWithLibpng(const std::string& path, const std::vector<std::uint8_t>& rgba, int level) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, 1024, 1024, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::size_t row = 0; row < 1024; ++row) {
        png_write_row(png, rgba.data() + row * 1024 * 4);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    const bool synced = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    return std::fclose(file) == 0 && synced;
}

void BM_LibpngFastestPlusFsync1024(benchmark::State& state) {
    const TemporaryDirectory directory;
    const std::vector<std::uint8_t> rgba =
        directory.made() ? largeIconPixels(directory) : std::vector<std::uint8_t>{};
    if (rgba.size() != 1024u * 1024u * 4u) {
        state.SkipWithError("no reference pixels");
        return;
    }
    const std::string path = directory.file("floor.png");
    for (auto _ : state) {
        if (!writeWithLibpng(path, rgba, static_cast<int>(state.range(0)))) {
            state.SkipWithError("libpng failed");
            break;
        }
    }
}
BENCHMARK(BM_LibpngFastestPlusFsync1024)
    ->ArgName("level")
    ->Arg(Z_NO_COMPRESSION)
    ->Arg(Z_BEST_SPEED)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return tovra::bench::runWithRatios(
        argc, argv,
        {{"BM_SaveAppIconById1024", "BM_LibpngFastestPlusFsync1024/level:0"},
         {"BM_SaveAppIconById1024", "BM_LibpngFastestPlusFsync1024/level:1"}});
}
