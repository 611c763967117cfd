/*
 * Hands out one nonzero 32-bit number per string and remembers it in function-local tables that
 * only grow, shared by all callers under one mutex.
 */
#include "DisplayIds.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace tovra::kde {

namespace {

std::uint32_t fnv1a(const std::string& text) {
    std::uint32_t hash = 2166136261U;
    for (const char c : text) {
        // Without the cast, a signed char above ASCII would sign-extend and flip the upper bits
        // too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619U;
    }
    return hash;
}

}  // namespace

std::uint32_t displayIdFor(const std::string& uuid) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::uint32_t> given;
    static std::unordered_set<std::uint32_t> taken;
    const std::lock_guard lock(mutex);
    if (const auto found = given.find(uuid); found != given.end()) {
        return found->second;
    }
    std::uint32_t id = fnv1a(uuid);
    // If 500 and 501 are taken, a string hashing to 500 gets 502. Counting past the maximum wraps
    // to 0, which is skipped as well.
    while (id == 0 || taken.count(id) != 0) {
        ++id;
    }
    given.emplace(uuid, id);
    taken.insert(id);
    return id;
}

}  // namespace tovra::kde
