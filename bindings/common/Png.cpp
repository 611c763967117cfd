#include "Png.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstddef>

namespace tovra::common {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The output has its worst-case capacity reserved, so appending never allocates and never throws
// inside libpng, which leaves an error by longjmp. Reserved but untouched pages cost nothing.
void appendToBytes(png_structp png, png_bytep bytes, png_size_t length) {
    auto* output = static_cast<Bytes*>(png_get_io_ptr(png));
    if (length > output->capacity() - output->size()) {
        png_error(png, "PNG larger than its bound");
    }
    output->insert(output->end(), bytes, bytes + length);
}

void flushNothing(png_structp) {}

// libpng's own message on standard error would be stray output in the host's process.
void failQuietly(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void warnNothing(png_structp, png_const_charp) {}

// Icons are saved while the host waits: the fastest deflate level and no row filter. libpng's
// default (level 6, every filter tried per row) took a 1024x1024 icon several times longer for
// a file a fraction smaller; even the Sub filter alone cost 15%.
bool encodeInto(Bytes& output, std::uint32_t width, std::uint32_t height,
                const std::uint8_t* rgba) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, warnNothing);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &output, appendToBytes, flushNothing);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (std::uint32_t row = 0; row < height; ++row) {
        png_write_row(png, rgba + row * rowBytes);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Deflate's worst case for stored blocks, the filter byte of each row, and the chunks around
// the image data: every chunk header and CRC, generously.
std::size_t encodedBound(std::uint32_t width, std::uint32_t height) {
    const std::size_t raw = (static_cast<std::size_t>(width) * 4 + 1) * height;
    const std::size_t deflated = raw + raw / 1000 * 5 + 64;
    // libpng writes IDAT chunks of at most 8 KiB by default: 12 bytes around each.
    const std::size_t chunks = deflated / 8192 + 1;
    return deflated + chunks * 12 + 1024;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodePng(std::uint32_t width, std::uint32_t height,
                                                   const std::uint8_t* rgba) {
    // Far above any icon, and low enough that the size bounds cannot overflow.
    constexpr std::uint32_t kLargestSide = 1u << 14;
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide ||
        rgba == nullptr) {
        return std::nullopt;
    }
    Bytes png;
    png.reserve(encodedBound(width, height));
    if (!encodeInto(png, width, height, rgba)) {
        return std::nullopt;
    }
    return png;
}

}  // namespace tovra::common
