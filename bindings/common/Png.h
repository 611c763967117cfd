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

}  // namespace tovra::common
