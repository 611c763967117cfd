/*
 * Finds the PNG file for a desktop entry's icon value and decodes PNG files to RGBA pixels. A name
 * is looked up in the GTK icon theme, then in the themes it inherits, then in hicolor, and last in
 * the pixmaps folders; the first theme holding the icon wins, with its largest version. Settings
 * and theme indexes are read again on every search, so no state is kept between calls. Finding and
 * decoding are separate steps: the path from the first is what the second can be given.
 */
#include "IconTheme.h"

#include <map>
#include <sstream>
#include <string>
#include <system_error>

#include "DesktopEntries.h"
#include "PngLibrary.h"

namespace tovra::freedesktop {

namespace fs = std::filesystem;

namespace {

constexpr int kLongestInheritance = 8;  // themes inheriting in a loop end here

// The key=value lines of an ini-style file, by group.
using Groups = std::map<std::string, std::map<std::string, std::string>, std::less<>>;

// An unreadable file gives no groups. A group appears once it has a key=value line, lines before
// the first header go under the empty name, and the last of repeated keys wins.
Groups readIni(const fs::path& file) {
    Groups groups;
    const std::optional<std::string> contents = readRegularFile(file, kLargestTextFile);
    if (!contents) {
        return groups;
    }
    std::istringstream in(*contents);
    std::string group, line;
    while (std::getline(in, line)) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        // A lone "[" fails the second test, so the text has at least two characters and size() - 2
        // cannot wrap.
        if (text.front() == '[' && text.back() == ']') {
            group = std::string(text.substr(1, text.size() - 2));
            continue;
        }
        const std::size_t equals = text.find('=');
        if (equals != std::string_view::npos) {
            groups[group][std::string(trimmed(text.substr(0, equals)))] =
                std::string(trimmed(text.substr(equals + 1)));
        }
    }
    return groups;
}

// Blank parts are dropped: "16x16/apps, ,48x48/apps," gives two parts.
std::vector<std::string> splitCommas(std::string_view list) {
    std::vector<std::string> parts;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view part = trimmed(list.substr(0, comma));
        if (!part.empty()) {
            parts.emplace_back(part);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }
    return parts;
}

// Where themes live: ~/.icons, then icons/ in every data directory.
std::vector<fs::path> iconBaseDirectories() {
    // The order matters: the first base with a usable index describes the theme, and earlier bases
    // win ties in size.
    std::vector<fs::path> bases;
    if (const std::string home = environment("HOME"); !home.empty()) {
        bases.emplace_back(fs::path(home) / ".icons");
    }
    for (const fs::path& data : dataDirectories()) {
        bases.push_back(data / "icons");
    }
    return bases;
}

// The theme GTK applications draw with, from the user's or the system's GTK settings.
std::string userIconTheme() {
    std::vector<fs::path> configs;
    if (const std::string config = environment("XDG_CONFIG_HOME"); !config.empty()) {
        configs.emplace_back(config);
    } else if (const std::string home = environment("HOME"); !home.empty()) {
        configs.emplace_back(fs::path(home) / ".config");
    }
    const std::string systemConfigs = environment("XDG_CONFIG_DIRS");
    // Takes the first directory of the list; without a colon find gives npos and substr keeps the
    // whole text.
    configs.emplace_back(systemConfigs.empty() ? "/etc/xdg"
                                               : systemConfigs.substr(0, systemConfigs.find(':')));
    // A settings file that is missing or names no theme passes the choice on to the next one. An
    // empty result sends the search straight to hicolor.
    for (const fs::path& config : configs) {
        const Groups settings = readIni(config / "gtk-3.0" / "settings.ini");
        const auto group = settings.find("Settings");
        if (group != settings.end()) {
            const auto name = group->second.find("gtk-icon-theme-name");
            if (name != group->second.end() && !name->second.empty()) {
                return name->second;
            }
        }
    }
    return {};
}

struct Found {
    fs::path file;
    long pixels = 0;  // Size x Scale of its directory
};

// A theme's index: the first index.theme among the base directories describes the theme in all
// of them (per-user and local installs add folders to a theme without an index of their own).
Groups themeIndex(const std::string& theme, const std::vector<fs::path>& bases) {
    for (const fs::path& base : bases) {
        Groups index = readIni(base / theme / "index.theme");
        // An index.theme without this group does not count, and the next base is tried.
        if (index.contains("Icon Theme")) {
            return index;
        }
    }
    return {};
}

// The largest PNG of the icon in one theme, over every base directory that holds the theme.
std::optional<Found> largestInTheme(const std::string& theme, const std::string& icon,
                                    const std::vector<fs::path>& bases,
                                    std::vector<std::string>& inherits) {
    const Groups index = themeIndex(theme, bases);
    const auto main = index.find("Icon Theme");
    if (main == index.end()) {
        return std::nullopt;
    }
    if (const auto parents = main->second.find("Inherits"); parents != main->second.end()) {
        inherits = splitCommas(parents->second);
    }
    std::vector<std::string> directories;
    for (const char* key : {"Directories", "ScaledDirectories"}) {
        if (const auto list = main->second.find(key); list != main->second.end()) {
            for (std::string& directory : splitCommas(list->second)) {
                directories.push_back(std::move(directory));
            }
        }
    }
    std::optional<Found> best;
    for (const fs::path& base : bases) {
        const fs::path themeDirectory = base / theme;
        for (const std::string& directory : directories) {
            std::error_code error;
            const fs::path file = themeDirectory / directory / (icon + ".png");
            if (!fs::is_regular_file(file, error)) {
                continue;
            }
            const auto group = index.find(directory);
            // A directory without a readable Size counts as 0 pixels, so it is chosen only when
            // nothing larger turns up. Scale is at least 1.
            long size = 0, scale = 1;
            if (group != index.end()) {
                if (const auto value = group->second.find("Size"); value != group->second.end()) {
                    size = std::strtol(value->second.c_str(), nullptr, 10);
                }
                if (const auto value = group->second.find("Scale"); value != group->second.end()) {
                    scale = std::max(1L, std::strtol(value->second.c_str(), nullptr, 10));
                }
            }
            // Compares the declared sizes, not the image's own: 48 at scale 2 counts as 96 and
            // beats 64 at scale 1. The strict comparison keeps the earlier file on a tie.
            if (!best || size * scale > best->pixels) {
                best = Found{file, size * scale};
            }
        }
    }
    return best;
}

}  // namespace

std::optional<fs::path> iconFile(std::string_view iconValue) {
    const std::string icon(iconValue);
    std::error_code error;
    if (icon.empty()) {
        return std::nullopt;
    }
    // An absolute path bypasses the themes and must itself be a regular .png file.
    if (icon.front() == '/') {
        return fs::path(icon).extension() == ".png" && fs::is_regular_file(icon, error)
                   ? std::optional<fs::path>(icon)
                   : std::nullopt;
    }
    if (icon.find('/') != std::string::npos) {
        return std::nullopt;  // a name never reaches outside the theme's folders
    }
    const std::vector<fs::path> bases = iconBaseDirectories();
    std::vector<std::string> themes;
    if (std::string theme = userIconTheme(); !theme.empty()) {
        themes.push_back(std::move(theme));
    }
    // The list grows while it is walked, hence the index instead of iterators, which push_back
    // could invalidate. Parents go to the end, so the search is breadth first: if A inherits B and
    // C, and B inherits D, the order is A, B, C, D. The limit counts themes tried, the user's own
    // included.
    for (std::size_t i = 0; i < themes.size() && i < kLongestInheritance; ++i) {
        std::vector<std::string> inherits;
        if (std::optional<Found> found = largestInTheme(themes[i], icon, bases, inherits)) {
            return found->file;
        }
        for (std::string& parent : inherits) {
            // Held back for the search after the loop; taken in turn, hicolor could win over a
            // parent listed later.
            if (parent != "hicolor") {
                themes.push_back(std::move(parent));
            }
        }
    }
    // Only fills the parameter: what hicolor inherits is not followed.
    std::vector<std::string> none;
    if (std::optional<Found> found = largestInTheme("hicolor", icon, bases, none)) {
        return found->file;
    }
    for (const fs::path& data : dataDirectories()) {
        const fs::path file = data / "pixmaps" / (icon + ".png");
        if (fs::is_regular_file(file, error)) {
            return file;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> readIconFile(const fs::path& file) {
    // An uncompressed RGBA image of the largest side, with room for the PNG's own chunks.
    constexpr std::size_t kLargestFile =
        std::size_t{kLargestIconSide} * kLargestIconSide * 4 + 65536;
    return readRegularFileBytes(file, kLargestFile);
}

std::optional<RgbaPixels> readPngFile(const fs::path& file) {
    const common::Libpng& api = common::libpng();
    // Must come before any call through api, whose functions come from a library that may not be
    // loaded.
    if (!api.missing.empty()) {
        common::logMissingLibrary("PNG: no libpng, no icon", api.missing);
        return std::nullopt;
    }
    const std::optional<std::vector<std::uint8_t>> bytes = readIconFile(file);
    if (!bytes) {
        return std::nullopt;
    }
    // libpng's simplified API wants the structure zeroed and the version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (api.imageBeginReadFromMemory(&image, bytes->data(), bytes->size()) == 0) {
        return std::nullopt;
    }
    // The first call has read just the header, so the sides are checked before memory for the
    // pixels is allocated. Leaving here needs imageFree, because the read was begun and not
    // finished.
    if (image.width == 0 || image.height == 0 || image.width > kLargestIconSide ||
        image.height > kLargestIconSide) {
        api.imageFree(&image);
        return std::nullopt;
    }
    // Makes libpng convert palette, grey or 16-bit images to 8-bit RGBA. It has to be set before
    // PNG_IMAGE_SIZE, which computes the buffer from it: width x height x 4 bytes.
    image.format = PNG_FORMAT_RGBA;
    RgbaPixels pixels{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    // The null background keeps the alpha channel, stride 0 means rows without padding, and no
    // colour map is needed for RGBA. bytes must still be alive here, as libpng reads from it. A
    // finished read releases libpng's own state, so success needs no imageFree.
    if (api.imageFinishRead(&image, nullptr, pixels.rgba.data(), 0, nullptr) == 0) {
        api.imageFree(&image);
        return std::nullopt;
    }
    return pixels;
}

}  // namespace tovra::freedesktop
