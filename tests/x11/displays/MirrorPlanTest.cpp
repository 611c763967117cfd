// What a mirror plans when the displays share no size, on a state made up here: the dummy
// server gives every output its long list of standard modes, so there two displays always
// share one, and it cannot scale a picture. The plans are what the transaction sends.
#include <gtest/gtest.h>

#include "DisplayLayout.h"

namespace {

using tovra::x11::CrtcPlan;
using tovra::x11::LayoutChange;
using tovra::x11::Snapshot;

constexpr xcb_randr_output_t kMaster = 10;
constexpr xcb_randr_output_t kSecond = 11;
constexpr xcb_randr_crtc_t kMasterCrtc = 20;
constexpr xcb_randr_crtc_t kSecondCrtc = 21;

// The master shows 1000x700 (its only mode); the second offers 999x555 and 1111x777, shown by
// the second CRTC as secondShown (a mirror at the master's origin, or nothing).
Snapshot twoDisplays(bool secondShown, std::uint32_t shownWidth = 0,
                     std::uint32_t shownHeight = 0) {
    Snapshot state;
    state.modes = {{1, 1000, 700, 60}, {2, 1111, 777, 60}, {3, 999, 555, 60}};
    state.outputs = {{kMaster, true, kMasterCrtc, {1}, {kMasterCrtc}, "A"},
                     {kSecond, true, secondShown ? kSecondCrtc : 0, {3, 2}, {kSecondCrtc}, "B"}};
    tovra::x11::RandrCrtc master;
    master.id = kMasterCrtc;
    master.width = 1000;
    master.height = 700;
    master.mode = 1;
    master.outputs = {kMaster};
    tovra::x11::RandrCrtc second;
    second.id = kSecondCrtc;
    if (secondShown) {
        second.mode = 2;
        second.width = shownWidth;
        second.height = shownHeight;
        second.outputs = {kSecond};
    }
    state.crtcs = {master, second};
    state.screen = {1000, 700};
    state.maximumScreen = {8192, 8192};
    return state;
}

struct PlanCase {
    const char* what;
    Snapshot state;
    xcb_randr_output_t master;  // 0 ends the mirror
    bool transforms;
    std::int32_t x;
    std::uint32_t width, height;
    double scaleX, scaleY;
};

class MirrorPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(MirrorPlan, SecondDisplayShowsWhatAUserExpects) {
    const PlanCase& row = GetParam();
    std::vector<CrtcPlan> plans;
    ASSERT_EQ(tovra::x11::planLayout(
                  row.state, {{LayoutChange::Kind::Mirror, kSecond, 0, row.master, 0}},
                  [&row](xcb_randr_crtc_t) { return row.transforms; }, plans),
              0);
    ASSERT_EQ(plans.size(), 2u);
    const CrtcPlan& master = plans[0];
    EXPECT_EQ(master.mode, 1u) << "the master keeps its mode";
    const CrtcPlan& second = plans[1];
    EXPECT_EQ(second.mode, 2u) << "the second display's largest mode";
    EXPECT_EQ(second.x, row.x);
    EXPECT_EQ(second.y, 0);
    EXPECT_EQ(second.width, row.width);
    EXPECT_EQ(second.height, row.height);
    EXPECT_DOUBLE_EQ(second.scale.x, row.scaleX);
    EXPECT_DOUBLE_EQ(second.scale.y, row.scaleY);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MirrorPlan,
    ::testing::Values(PlanCase{"OwnLargestModeAtTheMastersPosition", twoDisplays(false), kMaster,
                               false, 0, 1111, 777, 1, 1},
                      PlanCase{"MastersPictureScaledOntoTheLargestMode", twoDisplays(false),
                               kMaster, true, 0, 1000, 700, 1000.0 / 1111, 700.0 / 777},
                      PlanCase{"ScaledMirrorEndsUnscaledBesideTheMaster",
                               twoDisplays(true, 1000, 700), 0, true, 1000, 1111, 777, 1, 1}),
    [](const auto& test) { return std::string(test.param.what); });

}  // namespace
