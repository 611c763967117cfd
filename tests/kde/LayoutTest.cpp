// How a configuration's changes rearrange the outputs (the module's planning, without KWin).
#include <gtest/gtest.h>

#include "OutputLayout.h"

namespace {

using tovra::kde::Change;
using tovra::kde::Placement;
using tovra::kde::planLayout;

// The display id doubles as the mode id, so displays 1 and 2 start in different modes. Scale,
// transform and enabled keep Placement's defaults; a test that needs others sets them on the
// returned value.
Placement at(std::uint32_t display, std::int32_t x, std::int32_t y, std::int32_t width = 1280,
             std::int32_t height = 720) {
    Placement placed;
    placed.display = display;
    placed.x = x;
    placed.y = y;
    placed.mode = static_cast<std::int32_t>(display);
    placed.pixelWidth = width;
    placed.pixelHeight = height;
    return placed;
}

// One quarter makes a 1280x720 display 720 wide; two leave it 1280 wide.
Change turn(std::uint32_t display, std::int32_t quarters) {
    Change change;
    change.kind = Change::Kind::Rotation;
    change.display = display;
    change.quarterTurns = quarters;
    return change;
}

// Carries no position, as planLayout works that out from the other placements.
Change extend(std::uint32_t display) {
    Change change;
    change.kind = Change::Kind::Extend;
    change.display = display;
    return change;
}

// planLayout is given no list of modes, so the change brings the new pixel size along with the
// mode id. 99 is an id that no placement in these tests starts with.
Change mode(std::uint32_t display, std::int32_t width, std::int32_t height) {
    Change change;
    change.kind = Change::Kind::Mode;
    change.display = display;
    change.mode = 99;
    change.pixelWidth = width;
    change.pixelHeight = height;
    return change;
}

// positions[i] belongs to before[i]; what only labels a failure.
struct Case {
    const char* what;
    std::vector<Placement> before;
    std::vector<Change> changes;
    std::vector<std::pair<std::int32_t, std::int32_t>> positions;  // after, in the same order
};

class Planning : public ::testing::TestWithParam<Case> {};

// Results are compared by index, so planLayout must keep the input order even when a display moves
// past its neighbours. Because enabled is checked for each display, the cases that start with one
// off also prove that it was turned on.
TEST_P(Planning, PlacesEveryDisplay) {
    const Case& c = GetParam();
    const auto after = planLayout(c.before, c.changes);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), c.positions.size());
    for (std::size_t i = 0; i < after->size(); ++i) {
        EXPECT_EQ((*after)[i].x, c.positions[i].first) << c.what << ", display " << i;
        EXPECT_EQ((*after)[i].y, c.positions[i].second) << c.what << ", display " << i;
        EXPECT_TRUE((*after)[i].enabled) << c.what;
    }
}

// The old position stays in the placement, and the cases below expect planLayout to replace it.
Placement off(Placement placed) {
    placed.enabled = false;
    return placed;
}

// Displays to the right shift by the change in width: one turn makes 1280 into 720, so the others
// move 560 to the left, from 1280 to 720 and from 2560 to 2000. A display turned on goes to the
// right edge and takes the row's top, as in the last case: x is 100 + 1280 = 1380 and y is 50.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Planning,
    ::testing::Values(Case{"a turn of the left display moves the row along",
                           {at(1, 0, 0), at(2, 1280, 0), at(3, 2560, 0)},
                           {turn(1, 1)},
                           {{0, 0}, {720, 0}, {2000, 0}}},
                      Case{"a turn of the right display moves nothing",
                           {at(1, 0, 0), at(2, 1280, 0)},
                           {turn(2, 3)},
                           {{0, 0}, {1280, 0}}},
                      Case{"a half turn keeps the size",
                           {at(1, 0, 0), at(2, 1280, 0)},
                           {turn(1, 2)},
                           {{0, 0}, {1280, 0}}},
                      Case{"a wider mode pushes the right display",
                           {at(1, 0, 0), at(2, 1280, 0)},
                           {mode(1, 1920, 1080)},
                           {{0, 0}, {1920, 0}}},
                      Case{"a display below is not in the row",
                           {at(1, 0, 0), at(2, 0, 720)},
                           {mode(1, 1920, 1080)},
                           {{0, 0}, {0, 720}}},
                      Case{"extending a display on top of another puts it right of all",
                           {at(1, 0, 0), at(2, 0, 0), at(3, 1280, 0)},
                           {extend(2)},
                           {{0, 0}, {2560, 0}, {1280, 0}}},
                      Case{"extending a display apart leaves it",
                           {at(1, 0, 0), at(2, 1280, 300)},
                           {extend(2)},
                           {{0, 0}, {1280, 300}}},
                      Case{"extending a display that is off turns it on at the right",
                           {at(1, 0, 0), off(at(2, 0, 0))},
                           {extend(2)},
                           {{0, 0}, {1280, 0}}},
                      Case{"a mode for a display that is off turns it on at the right",
                           {at(1, 100, 50), off(at(2, 0, 0))},
                           {mode(2, 800, 600)},
                           {{100, 50}, {1380, 50}}}));

// 2560x1440 at scale 2 covers 1280x720 points, so a quarter turn leaves 720x1280 and pulls the
// neighbour from 1280 to 720. The turn is combined with the flip bit, which has to survive.
TEST(Planning, KeepsTheFlipAndScalesToPoints) {
    Placement flipped = at(1, 0, 0, 2560, 1440);
    flipped.transform = tovra::kde::kFlipped;
    flipped.scale = 2;
    const auto after = planLayout({flipped, at(2, 1280, 0)}, {turn(1, 1)});
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)[0].transform, tovra::kde::kFlipped | 1);
    EXPECT_EQ((*after)[0].width(), 720);
    EXPECT_EQ((*after)[0].height(), 1280);
    EXPECT_EQ((*after)[1].x, 720);
}

// A change for an unknown display empties the whole result instead of being skipped.
TEST(Planning, RefusesADisplayTheLayoutLacks) {
    EXPECT_FALSE(planLayout({at(1, 0, 0)}, {turn(7, 1)}));
}

}  // namespace
