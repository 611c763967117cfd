#pragma once
// Arithmetic on loaded clocks and counts: any value a scenario can give stays in range.
#include <cstdint>
#include <limits>

namespace tovra::virtualdesktop {

// Arithmetic on loaded clocks and counts: any value a file can give stays in range.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

inline std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return difference;
}

inline std::int64_t saturatingIncrement(std::int64_t count) {
    return saturatingAdd(count, 1);
}

}  // namespace tovra::virtualdesktop
