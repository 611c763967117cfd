#pragma once
// PNG encoding with libpng, for every binding that hands out icons.
#include <cstdint>
#include <optional>
#include <vector>

namespace tovra::common {

// Encodes 8-bit RGBA pixels (not premultiplied, rows top to bottom, no padding) as PNG. Nothing
// when there are no pixels or libpng refuses.
std::optional<std::vector<std::uint8_t>> encodePng(std::uint32_t width, std::uint32_t height,
                                                   const std::uint8_t* rgba);

// The same from 32-bit words 0xAARRGGBB in this machine's byte order (as X11 and Wayland hand
// out icons), without turning them into bytes first.
std::optional<std::vector<std::uint8_t>> encodeArgbPng(std::uint32_t width, std::uint32_t height,
                                                       const std::uint32_t* argb);

// True when bytes are a whole PNG file as it may be handed over unchanged: the signature, an IHDR
// chunk first with sides of at most maxSide, every chunk whole with its CRC right, image data,
// and IEND last with nothing after it.
bool isCompletePng(const std::vector<std::uint8_t>& bytes, std::uint32_t maxSide);

}  // namespace tovra::common
