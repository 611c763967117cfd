#pragma once
// The display services' handles as a binding makes them. The seam's handles are empty bases that
// each binding derives in its own namespace, so that two bindings in one process never complete
// one type; these templates are what every binding does with them the same way, instantiated
// with the binding's own types (so that no code of one binding's handles is another's).
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "DisplayServices.h"

namespace tovra::common {

// A binding's handle type Self over the seam's handle Base, declared as
//     struct Mode : common::BindingHandle<Mode, platform::DisplayMode> { ... };
// Self::of casts a seam handle back to the binding's type, keeping its constness; release
// deletes one the binding made with new, and accepts null.
template <typename Self, typename Base>
struct BindingHandle : Base {
    static const Self* of(const Base* handle) noexcept {
        static_assert(std::is_base_of_v<BindingHandle, Self>, "Self must derive from its handle");
        return static_cast<const Self*>(handle);
    }
    static Self* of(Base* handle) noexcept {
        static_assert(std::is_base_of_v<BindingHandle, Self>, "Self must derive from its handle");
        return static_cast<Self*>(handle);
    }
    static void release(Base* handle) noexcept { delete of(handle); }
};

// A copied mode list: the binding's modes by value, each one handed out as the list's own.
template <typename Mode>
struct ModeListOf : BindingHandle<ModeListOf<Mode>, platform::ModeList> {
    std::vector<Mode> modes;

    // A null list counts none.
    static std::int64_t count(const platform::ModeList* list) noexcept {
        return list != nullptr ? static_cast<std::int64_t>(ModeListOf::of(list)->modes.size()) : 0;
    }

    // Null for a null list or an index outside it.
    static const platform::DisplayMode* at(const platform::ModeList* list,
                                           std::int64_t index) noexcept {
        static_assert(std::is_base_of_v<platform::DisplayMode, Mode>, "a mode list holds modes");
        if (index < 0 || index >= count(list)) {
            return nullptr;
        }
        return &ModeListOf::of(list)->modes[static_cast<std::size_t>(index)];
    }
};

}  // namespace tovra::common
