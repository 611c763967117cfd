#pragma once
// Application icons from the icon theme (the user's theme, then hicolor) and PNG files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tovra::freedesktop {

struct RgbaPixels {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // not premultiplied, rows top to bottom
};

// The largest PNG of a desktop entry's Icon value (a theme icon's name or an absolute path): in
// the first theme that has the icon, then among the unthemed pixmaps. Scalable images are not
// drawn, so they are passed over.
std::optional<std::filesystem::path> iconFile(std::string_view icon);

// No icon is larger than this on either side.
inline constexpr std::uint32_t kLargestIconSide = 4096;

// The bytes of an icon file: nothing unless it is a regular file of a size an icon can have.
std::optional<std::vector<std::uint8_t>> readIconFile(const std::filesystem::path& file);

// The pixels of a PNG file; nothing when it is not one or is larger than any icon.
std::optional<RgbaPixels> readPngFile(const std::filesystem::path& file);

}  // namespace tovra::freedesktop
