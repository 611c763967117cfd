// The display functions on a real headless Mutter, checked with Mutter's own account of its layout
// (gdbus on DisplayConfig).
#include <gtest/gtest.h>

#include <cstdlib>

#include "MutterTest.h"

namespace {

using tovra::gnometest::MutterTest;
using tovra::gnometest::stderrLinesOf;

using DisplayQueries = MutterTest;

TEST_F(DisplayQueries, TheMainDisplayIsThePrimaryLogicalMonitorsWithItsModeAndFrame) {
    const DisplayId main = GetMainDisplayID();
    // 0 is the id that stands for no display, so the queries below would mean nothing with it.
    ASSERT_NE(main, 0u);
    const Resolution current = GetDisplayResolution(main);
    EXPECT_EQ(current.width, 1280);
    EXPECT_EQ(current.height, 720);
    EXPECT_DOUBLE_EQ(current.refreshRate, 60.0);
    EXPECT_EQ(GetDisplayRotation(main), 0);
    // The monitor offers a single mode, so the largest resolution equals the current one.
    const DisplaySize largest = GetMaxSupportedResolution(main);
    EXPECT_EQ(largest.width, 1280);
    EXPECT_EQ(largest.height, 720);

    const DisplayId secondary = secondaryDisplay();
    ASSERT_NE(secondary, 0u);
    EXPECT_EQ(shownDisplays().size(), 2u);
    ModeList modes = GetAllDisplayModes(secondary);
    ASSERT_NE(modes, nullptr);
    ASSERT_EQ(GetModesCount(modes), 1);
    EXPECT_EQ(GetDisplayResolutionFromMode(modes, 0).width, 1024);
    EXPECT_EQ(GetDisplayResolutionFromMode(modes, 0).height, 768);
    // The mode list belongs to the caller and goes back through ReleaseModes, while the rectangles
    // further down are released with free.
    ReleaseModes(modes);
    EXPECT_EQ(GetAllDisplayModes(0), nullptr);

    ScreenRect* rects = nullptr;
    ASSERT_EQ(GetScreenRects(&rects), 2);
    // The monitors stand side by side: the second starts at x = 1280, where the first one's width
    // ends.
    const ScreenRect expected[] = {{0, 0, 1280, 720}, {1280, 0, 1024, 768}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rects[i].x, expected[i].x) << i;
        EXPECT_EQ(rects[i].y, expected[i].y) << i;
        EXPECT_EQ(rects[i].width, expected[i].width) << i;
        EXPECT_EQ(rects[i].height, expected[i].height) << i;
    }
    std::free(rects);
}

TEST_F(DisplayQueries, AChangeMadeByOthersShowsAtOnceAndIdsStay) {
    const DisplayId meta0 = GetMainDisplayID();
    const DisplayId meta1 = secondaryDisplay();
    // Each logical monitor is given as x, y, scale, transform, primary flag and its monitors with
    // their modes. Positions and modes stay as they were and only the primary flag moves, from
    // Meta-0 to Meta-1.
    applyWithGdbus(
        "[(0,0,1.0,0,false,[('Meta-0','1280x720@60.000',@a{sv} {})]),"
        "(1280,0,1.0,0,true,[('Meta-1','1024x768@60.000',@a{sv} {})])]");
    // Asked without any wait, so an answer remembered from before the change would fail here.
    EXPECT_EQ(GetMainDisplayID(), meta1);
    EXPECT_EQ(GetDisplayResolution(meta0).width, 1280) << "ids follow the monitors";
    ScreenRect* rects = nullptr;
    ASSERT_EQ(GetScreenRects(&rects), 2);
    // Meta-1 still stands at x = 1280. It comes first because it is now the main display, not
    // because of its place in the layout.
    EXPECT_EQ(rects[0].x, 1280) << "the main display's screen comes first";
    std::free(rects);
}

TEST_F(DisplayQueries, ThePrivateTableListsTheMonitorsModesAndSwitchesByThem) {
    const DisplayId main = GetMainDisplayID();
    // Starts at a value no list can have, so the check below shows that the call really wrote the
    // count.
    int count = -1;
    ResolutionEntry* entries = GetDisplayAllResolutionsNew(main, &count);
    ASSERT_EQ(count, 1);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries[0].width, 1280);
    EXPECT_EQ(entries[0].height, 720);
    EXPECT_EQ(entries[0].refreshRate, 60);
    std::free(entries);
    const ResolutionEntry current = GetDisplayCurResolutionNew(main);
    EXPECT_EQ(current.width, 1280);

    // Asking for the mode already in use counts as success. 1024x768 is refused here because only
    // Meta-1 offers it.
    EXPECT_TRUE(SetDisplayResolutionNew(main, {1280, 720, 60}));
    EXPECT_FALSE(SetDisplayResolutionNew(main, {1024, 768, 60})) << "only the other has it";
}

using ResolutionSwitching = MutterTest;

TEST_F(ResolutionSwitching, AModeOfTheDisplayIsAppliedAndOneItLacksChangesNothing) {
    const DisplayId secondary = secondaryDisplay();
    // The same switch through both functions: one reports success as true, the other as 1.
    EXPECT_TRUE(SetDisplayResolutionEx(secondary, {1024, 768, 60}));
    EXPECT_EQ(SetDisplayResolution(secondary, {1024, 768, 60}), 1);
    const auto lines = stderrLinesOf([secondary] {
        EXPECT_FALSE(SetDisplayResolutionEx(secondary, {1280, 720, 60}));
    });
    ASSERT_EQ(lines.size(), 1u);
    // The numbers are printed with six decimals, so 1280 appears as 1280.000000.
    EXPECT_NE(lines[0].find("设置分辨率失败: 1280.000000x720.000000 @ 60.000000Hz"),
              std::string::npos)
        << lines[0];
    // After the refusal the layout is read from Mutter itself: Meta-1 keeps its place and both
    // logical monitors are still there.
    const auto meta1 = logicalMonitorOf("Meta-1");
    ASSERT_TRUE(meta1);
    EXPECT_EQ(meta1->x, 1280);
    EXPECT_EQ(logicalMonitors().size(), 2u);
}

using Arrangement = MutterTest;

TEST_F(Arrangement, MonitorsWithoutACommonSizeAreNotMirroredAndSaySo) {
    // 0 asks for mirroring and 1 for extending. Meta-0 has only 1280x720 and Meta-1 only 1024x768,
    // so no size fits both and the layout stays at two logical monitors.
    const auto lines = stderrLinesOf([] { EXPECT_FALSE(SetDisplayModeType(0)); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Meta-1 shares none with Meta-0"), std::string::npos) << lines[0];
    EXPECT_EQ(logicalMonitors().size(), 2u);
}

TEST_F(Arrangement, RotationTurnsTheLogicalMonitorAndMovesTheOneBesideIt) {
    const DisplayId main = GetMainDisplayID();
    EXPECT_TRUE(SetDisplayRotation(main, 90));
    EXPECT_EQ(GetDisplayRotation(main), 90);
    auto meta0 = logicalMonitorOf("Meta-0");
    ASSERT_TRUE(meta0);
    // Mutter counts quarter turns, so 90 degrees is transform 1.
    EXPECT_EQ(meta0->transform, 1u);
    // Turned, the 1280x720 monitor covers 720x1280. Its neighbour therefore has to move from x =
    // 1280 to x = 720, as Mutter takes no layout with a gap.
    EXPECT_EQ(logicalMonitorOf("Meta-1")->x, 720) << "no gap beside the turned monitor";
    ScreenRect* rects = nullptr;
    ASSERT_EQ(GetScreenRects(&rects), 2);
    EXPECT_EQ(rects[0].width, 720);
    EXPECT_EQ(rects[0].height, 1280);
    std::free(rects);
    // The mode is named by its unturned size, 1280x720, although the screen now measures 720x1280.
    EXPECT_TRUE(SetDisplayResolutionEx(main, {1280, 720, 60}))
        << "a sideways display takes its modes turned";

    // Turning back has to restore the neighbour's place as well, from 720 to 1280.
    EXPECT_TRUE(SetDisplayRotation(main, 0));
    EXPECT_EQ(logicalMonitorOf("Meta-0")->transform, 0u);
    EXPECT_EQ(logicalMonitorOf("Meta-1")->x, 1280);
}

class EqualMonitors : public MutterTest {
  protected:
    // Two monitors of one size give mirroring the common mode that the default pair lacks.
    std::vector<std::string> monitors() const override { return {"1280x720", "1280x720"}; }
};

TEST_F(EqualMonitors, MirroringSharesOneLogicalMonitorAndExtendingPutsItBack) {
    const DisplayId main = GetMainDisplayID();
    ASSERT_TRUE(SetDisplayModeType(0));
    const auto mirrored = logicalMonitors();
    ASSERT_EQ(mirrored.size(), 1u);
    // Mirrored, both connectors hang on one logical monitor, so a single rectangle covers the two.
    EXPECT_EQ(mirrored[0].connectors.size(), 2u);
    EXPECT_TRUE(mirrored[0].primary);
    // The main display keeps its id through mirroring, so an id a caller already holds stays good.
    EXPECT_EQ(GetMainDisplayID(), main);
    ScreenRect* rects = nullptr;
    EXPECT_EQ(GetScreenRects(&rects), 1);
    std::free(rects);

    ASSERT_TRUE(SetDisplayModeType(1));
    const auto meta1 = logicalMonitorOf("Meta-1");
    ASSERT_TRUE(meta1);
    // Extending puts Meta-1 to the right of Meta-0 again, at x = 1280, and Meta-0 is still the
    // primary.
    EXPECT_EQ(meta1->x, 1280);
    EXPECT_EQ(meta1->connectors.size(), 1u);
    EXPECT_TRUE(logicalMonitorOf("Meta-0")->primary);
}

}  // namespace
