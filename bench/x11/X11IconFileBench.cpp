// SaveAppIconById of an application whose desktop entry names a theme icon held as a 1024x1024
// PNG, beside the floor: copying that file to the destination as an atomic write does (read it,
// write a temporary file beside the destination, one fsync, rename). Nothing less saves the icon:
// the bytes must be read and written, and the file must be on the disk whole before it takes the
// path. Ours also finds the application on the X server (the fixture client's window, no window
// manager) and checks that the file is a complete PNG. On the Xorg dummy server of $DISPLAY
// (scripts/bench starts it); measured in interleaved pairs.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FixtureIcon.h"
#include "PairedRuns.h"
#include "TovraAppKit/TovraAppKit.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kSide = 1024;
constexpr int kRounds = 61;

bool writeThemeIcon(const fs::path& path) {
    std::vector<std::uint32_t> argb;
    appendFixtureIcon(argb, kSide, kSide);
    std::vector<std::uint8_t> rgba;
    for (std::size_t i = 2; i < argb.size(); ++i) {
        for (const int shift : {16, 8, 0, 24}) {
            rgba.push_back(static_cast<std::uint8_t>(argb[i] >> shift));
        }
    }
    fs::create_directories(path.parent_path());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// The floor: the file's bytes to a temporary file, one fsync, then the rename.
void copyWithFsync(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    const std::string temporary = to.string() + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        fsync(fd) != 0) {
        std::abort();
    }
    close(fd);
    std::rename(temporary.c_str(), to.c_str());
}

}  // namespace

int main() {
    // On the disk (not a tmpfs), so that fsync costs what it costs a host.
    const fs::path root = fs::current_path() / "tovra-bench-icon-file";
    fs::remove_all(root);
    const fs::path data = root / "data";
    fs::create_directories(data / "applications");
    std::ofstream(data / "applications" / "org.bench.Themed.desktop")
        << "[Desktop Entry]\nType=Application\nName=Themed\nIcon=bench-themed\n"
           "StartupWMClass=Themed\n";
    fs::create_directories(data / "icons" / "hicolor");
    std::ofstream(data / "icons" / "hicolor" / "index.theme")
        << "[Icon Theme]\nName=Hicolor\nDirectories=1024x1024/apps\n[1024x1024/apps]\nSize=1024\n";
    const fs::path themeFile = data / "icons/hicolor/1024x1024/apps/bench-themed.png";
    if (!writeThemeIcon(themeFile)) {
        std::fprintf(stderr, "cannot write the theme's icon\n");
        return 1;
    }
    setenv("XDG_DATA_DIRS", data.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    {
        const tovra::x11test::FixtureClient client({"--class", "themed", "Themed"});
        const fs::path ours = root / "ours.png";
        const fs::path copied = root / "copied.png";
        if (!SaveAppIconById("org.bench.Themed", ours.c_str())) {
            std::fprintf(stderr, "SaveAppIconById found no icon\n");
            return 1;
        }
        const tovra::bench::PairedResult result = tovra::bench::runPaired(
            kRounds, [&] { SaveAppIconById("org.bench.Themed", ours.c_str()); },
            [&] { copyWithFsync(themeFile, copied); });
        std::printf("theme PNG: %ju bytes\n",
                    static_cast<std::uintmax_t>(fs::file_size(themeFile)));
        tovra::bench::printPaired("SaveAppIconById1024 (theme PNG)", "copy + fsync + rename",
                                  result, "read the file, write a temporary, one fsync, rename");
    }
    fs::remove_all(root);
    return 0;
}
