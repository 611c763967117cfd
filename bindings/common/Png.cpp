#include "Png.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstddef>

#include "PngLibrary.h"

namespace tovra::common {

namespace {

using Bytes = std::vector<std::uint8_t>;

// libpng leaves an error by longjmp, so nothing may throw through it: a failed allocation becomes
// libpng's own error.
void appendToBytes(png_structp png, png_bytep bytes, png_size_t length) {
    auto* output = static_cast<Bytes*>(libpng().getIoPtr(png));
    bool appended = false;
    try {
        output->insert(output->end(), bytes, bytes + length);
        appended = true;
    } catch (...) {
    }
    if (!appended) {
        libpng().error(png, "no memory for the PNG");
    }
}

void flushNothing(png_structp) {}

// libpng's own message on standard error would be stray output in the host's process.
void failQuietly(png_structp png, png_const_charp) {
    libpng().longjmp(png, 1);
}

void warnNothing(png_structp, png_const_charp) {}

// Icons are saved while the host waits: the fastest deflate level after the Up filter. Measured
// on 1024x1024 icons (flat bands, gradients, fine detail) it takes 9 to 11 ms for files of 10 to
// 100 KB, where no filter takes up to 60 ms on detailed pixels, libpng's default settings several
// times longer, and run-length or Huffman-only deflate 40 ms.
enum class Order { rgbaBytes, argbWords };

bool encodeInto(Bytes& output, std::uint32_t width, std::uint32_t height, const void* pixels,
                Order order) {
    const Libpng& api = libpng();
    png_structp png =
        api.createWriteStruct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, warnNothing);
    if (png == nullptr) {
        return false;
    }
    png_infop info = api.createInfoStruct(png);
    // What png_jmpbuf expands to, through the looked-up function.
    if (info == nullptr ||
        setjmp(*api.setLongjmpFn(png, std::longjmp, sizeof(std::jmp_buf))) != 0) {
        api.destroyWriteStruct(&png, &info);
        return false;
    }
    api.setWriteFn(png, &output, appendToBytes, flushNothing);
    api.setCompressionLevel(png, Z_BEST_SPEED);
    api.setCompressionStrategy(png, Z_DEFAULT_STRATEGY);
    api.setFilter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    api.setIhdr(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    api.writeInfo(png, info);
    if (order == Order::argbWords) {
        // libpng turns each row around as it copies it in: B, G, R, A in memory here, else A,
        // R, G, B.
        if constexpr (std::endian::native == std::endian::little) {
            api.setBgr(png);
        } else {
            api.setSwapAlpha(png);
        }
    }
    const auto* rows = static_cast<const std::uint8_t*>(pixels);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (std::uint32_t row = 0; row < height; ++row) {
        api.writeRow(png, rows + row * rowBytes);
    }
    api.writeEnd(png, info);
    api.destroyWriteStruct(&png, &info);
    return true;
}

// Compressed icons are a small part of their pixels; more is added as libpng writes.
std::size_t expectedSize(std::uint32_t width, std::uint32_t height) {
    return static_cast<std::size_t>(width) * height / 8 + 4096;
}

std::optional<Bytes> encode(std::uint32_t width, std::uint32_t height, const void* pixels,
                            Order order) {
    // Far above any icon, and low enough that the size bounds cannot overflow.
    constexpr std::uint32_t kLargestSide = 1u << 14;
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide ||
        pixels == nullptr) {
        return std::nullopt;
    }
    if (const Libpng& api = libpng(); !api.missing.empty()) {
        logMissingLibrary("PNG: no libpng, no icon", api.missing);
        return std::nullopt;
    }
    Bytes png;
    png.reserve(expectedSize(width, height));
    if (!encodeInto(png, width, height, pixels, order)) {
        return std::nullopt;
    }
    return png;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodePng(std::uint32_t width, std::uint32_t height,
                                                   const std::uint8_t* rgba) {
    return encode(width, height, rgba, Order::rgbaBytes);
}

std::optional<std::vector<std::uint8_t>> encodeArgbPng(std::uint32_t width, std::uint32_t height,
                                                       const std::uint32_t* argb) {
    return encode(width, height, argb, Order::argbWords);
}

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkOverhead = 12;  // length, type, CRC
constexpr std::size_t kHeaderLength = 13;

std::uint32_t bigEndianAt(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
           (std::uint32_t{at[2]} << 8) | std::uint32_t{at[3]};
}

bool isType(const std::uint8_t* type, const char (&name)[5]) {
    return std::equal(type, type + 4, name);
}

}  // namespace

bool isCompletePng(const Bytes& bytes, std::uint32_t maxSide) {
    const Zlib& z = zlib();
    if (!z.missing.empty()) {
        logMissingLibrary("PNG: no zlib, the file's chunks cannot be checked", z.missing);
        return false;
    }
    if (bytes.size() < sizeof kSignature || !std::equal(kSignature, kSignature + 8, bytes.data())) {
        return false;
    }
    std::size_t at = sizeof kSignature;
    bool first = true;
    bool sawImageData = false;
    while (bytes.size() - at >= kChunkOverhead) {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::uint32_t length = bigEndianAt(chunk);
        if (length > bytes.size() - at - kChunkOverhead) {
            return false;  // cut short
        }
        const std::uint8_t* type = chunk + 4;
        const auto crc = static_cast<std::uint32_t>(z.crc(z.crc(0, nullptr, 0), type, length + 4));
        if (crc != bigEndianAt(type + 4 + length)) {
            return false;
        }
        if (first) {
            if (!isType(type, "IHDR") || length != kHeaderLength) {
                return false;
            }
            const std::uint32_t width = bigEndianAt(type + 4);
            const std::uint32_t height = bigEndianAt(type + 8);
            if (width == 0 || height == 0 || width > maxSide || height > maxSide) {
                return false;
            }
            first = false;
        }
        sawImageData = sawImageData || isType(type, "IDAT");
        at += kChunkOverhead + length;
        if (isType(type, "IEND")) {
            return sawImageData && at == bytes.size();
        }
    }
    return false;
}

}  // namespace tovra::common
