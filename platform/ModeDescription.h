#pragma once
// The layout of a private mode-table entry's description: a block of kModeDescriptionLength
// bytes whose fields the library reads at fixed little-endian offsets. The bytes between the
// fields are the platform's own, so the block is never overlaid with a structure. Every binding
// that fills descriptions and the library that reads them use this one header.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace tovra::platform {

inline constexpr int kModeDescriptionLength = 212;

using ModeDescriptionBytes = std::array<unsigned char, kModeDescriptionLength>;

// The fields of a description, by byte offset.
inline constexpr std::size_t kModeNumberAt = 0;
inline constexpr std::size_t kModeWidthAt = 8;
inline constexpr std::size_t kModeHeightAt = 12;
inline constexpr std::size_t kModeRefreshAt = 190;
inline constexpr std::size_t kModeExtraFloatAt = 208;

// One entry of the table, decoded.
struct ModeDescription {
    std::int32_t modeNumber = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t refresh = 0;  // whole hertz
    float extraFloat = 0;
};

namespace detail {
template <std::size_t Bytes>
std::uint32_t littleEndianAt(const unsigned char* block, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < Bytes; ++i) {
        value |= std::uint32_t{block[offset + i]} << (8 * i);
    }
    return value;
}
template <std::size_t Bytes>
void storeLittleEndianAt(unsigned char* block, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < Bytes; ++i) {
        block[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}
}  // namespace detail

inline ModeDescription decodeModeDescription(const unsigned char* block) {
    ModeDescription description;
    description.modeNumber =
        static_cast<std::int32_t>(detail::littleEndianAt<4>(block, kModeNumberAt));
    description.width = detail::littleEndianAt<4>(block, kModeWidthAt);
    description.height = detail::littleEndianAt<4>(block, kModeHeightAt);
    description.refresh =
        static_cast<std::uint16_t>(detail::littleEndianAt<2>(block, kModeRefreshAt));
    description.extraFloat =
        std::bit_cast<float>(detail::littleEndianAt<4>(block, kModeExtraFloatAt));
    return description;
}

// Writes the fields into a block of kModeDescriptionLength bytes; the bytes between them are left
// as they are.
inline void encodeModeDescription(const ModeDescription& description, unsigned char* block) {
    detail::storeLittleEndianAt<4>(block, kModeNumberAt,
                                   static_cast<std::uint32_t>(description.modeNumber));
    detail::storeLittleEndianAt<4>(block, kModeWidthAt, description.width);
    detail::storeLittleEndianAt<4>(block, kModeHeightAt, description.height);
    detail::storeLittleEndianAt<2>(block, kModeRefreshAt, description.refresh);
    detail::storeLittleEndianAt<4>(block, kModeExtraFloatAt,
                                   std::bit_cast<std::uint32_t>(description.extraFloat));
}

}  // namespace tovra::platform
