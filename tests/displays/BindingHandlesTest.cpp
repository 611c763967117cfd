// The mode list every Linux binding hands out, on its own: the library checks its indexes before
// it asks, so the bindings' suites never reach the list's answers for a null list or a stray index.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "BindingHandles.h"

namespace {

using tovra::common::BindingHandle;
using tovra::common::ModeListOf;
using tovra::platform::DisplayMode;
using tovra::platform::ModeList;

int destroyedModes = 0;

struct Mode : BindingHandle<Mode, DisplayMode> {
    explicit Mode(int shown) : number(shown) {}
    Mode(const Mode&) = default;
    Mode& operator=(const Mode&) = default;
    ~Mode() { ++destroyedModes; }
    int number = 0;
};

using Modes = ModeListOf<Mode>;

TEST(ModeListOf, ANullListCountsNoneAndHasNoModes) {
    EXPECT_EQ(Modes::count(nullptr), 0);
    EXPECT_EQ(Modes::at(nullptr, 0), nullptr);
    Modes::release(nullptr);
}

TEST(ModeListOf, HandsOutItsOwnModesAndNothingOutsideThem) {
    Modes list;
    list.modes = {Mode(1), Mode(2), Mode(3)};
    const ModeList* handle = &list;
    EXPECT_EQ(Modes::count(handle), 3);
    struct Case {
        std::int64_t index;
        const Mode* want;
    };
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
    const Case cases[] = {{0, &list.modes[0]}, {2, &list.modes[2]}, {3, nullptr},
                          {-1, nullptr},       {kMost, nullptr},    {kLeast, nullptr}};
    for (const Case& c : cases) {
        EXPECT_EQ(Modes::at(handle, c.index), c.want) << "index " << c.index;
    }
    EXPECT_EQ(Mode::of(Modes::at(handle, 1))->number, 2);
}

// Released through the seam's empty base, the list is still deleted as the binding's own type.
TEST(ModeListOf, ReleaseDestroysTheBindingsModes) {
    auto list = std::make_unique<Modes>();
    list->modes.reserve(2);
    list->modes.emplace_back(1);
    list->modes.emplace_back(2);
    destroyedModes = 0;
    ModeList* handle = list.release();
    Modes::release(handle);
    EXPECT_EQ(destroyedModes, 2);
}

}  // namespace
