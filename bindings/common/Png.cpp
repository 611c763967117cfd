#include "Png.h"

#include <png.h>

#include <cstddef>

namespace tovra::common {

std::optional<std::vector<std::uint8_t>> encodePng(std::uint32_t width, std::uint32_t height,
                                                   const std::uint8_t* rgba) {
    // Far above any icon, and low enough that libpng's size bounds cannot overflow.
    constexpr std::uint32_t kLargestSide = 1u << 14;
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide ||
        rgba == nullptr) {
        return std::nullopt;
    }
    // The simplified API keeps libpng's longjmp error handling inside libpng.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    const auto rowStride = static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));

    // One pass into a buffer of the worst-case size; asking for the exact size first would
    // compress the image twice.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::vector<std::uint8_t> png(static_cast<std::size_t>(size));
    const int written =
        png_image_write_to_memory(&image, png.data(), &size, 0, rgba, rowStride, nullptr);
    png_image_free(&image);
    if (written == 0) {
        return std::nullopt;
    }
    png.resize(static_cast<std::size_t>(size));
    return png;
}

}  // namespace tovra::common
