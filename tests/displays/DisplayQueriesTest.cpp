// The read side of display control against the virtual desktop.
#include <climits>
#include <cstdlib>

#include "VirtualDesktopTest.h"

namespace {

using nlohmann::json;
using ::testing::ElementsAre;

// Describes a desktop in JSON, or uses the default one with two displays, and checks what the host
// calls report about displays, modes, rotation and screens. Injected faults stand in for a
// platform that gives no result or throws, and the copy and release counters show that each mode
// or mode list obtained is given back. The more specific fixtures further down derive from this
// one.
class DisplayQueries : public VirtualDesktopTest {};

TEST_F(DisplayQueries, MainDisplayIsTheOneTheDesktopMarks) {
    // The main display is listed second, so an answer that merely takes the first display fails.
    load({{"displays", {{{"id", 7}}, {{"id", 9}, {"main", true}}}}});
    EXPECT_EQ(GetMainDisplayID(), 9u);
}

TEST_F(DisplayQueries, CurrentResolutionIsPixelsAndRefreshAndIsLogged) {
    load({{"displays",
           {{{"id", 3},
             {"modes",
              {{{"pixels", {3840, 2160}}, {"points", {1920, 1080}}, {"refresh", 59.94}},
               {{"pixels", {1920, 1080}}, {"refresh", 60}}}},
             {"current_mode", 1}}}}});
    // The index counts from 0, so 1 picks the second mode. The first mode also measures 1920x1080
    // in points; the refresh rate, 60 and not 59.94, tells which one was read.
    const Resolution resolution = GetDisplayResolution(3);
    EXPECT_EQ(resolution.width, 1920);
    EXPECT_EQ(resolution.height, 1080);
    EXPECT_EQ(resolution.refreshRate, 60);
    EXPECT_THAT(logLines(), ElementsAre("分辨率: 1920x1080, 刷新率: 60.00Hz"));
    ASSERT_EQ(TovraVD_ModeCopies(), 1);
    EXPECT_EQ(TovraVD_ModeReleases(0), 1);
}

TEST_F(DisplayQueries, MissingCurrentModeReadsAsZerosAndIsStillLogged) {
    // A count of -1 keeps the fault in force for every later call.
    TovraVD_InjectFault("copyDisplayMode", TOVRA_VD_FAULT_NO_RESULT, 0, 0, -1);
    const Resolution resolution = GetDisplayResolution(1);
    EXPECT_EQ(resolution.width, 0);
    EXPECT_EQ(resolution.height, 0);
    EXPECT_EQ(resolution.refreshRate, 0);
    EXPECT_THAT(logLines(), ElementsAre("分辨率: 0x0, 刷新率: 0.00Hz"));
    EXPECT_EQ(GetDisplayResolution(42).width, 0);  // no such display
}

TEST_F(DisplayQueries, ModeListIsWalkedInOrderAndReleasedOnce) {
    load({{"displays", {displayWithModes(1, {{1920, 1080, 60}, {1280, 720, 59.94}})}}});
    ModeList modes = GetAllDisplayModes(1);
    ASSERT_NE(modes, nullptr);
    ASSERT_EQ(GetModesCount(modes), 2);
    const Resolution second = GetDisplayResolutionFromMode(modes, 1);
    EXPECT_EQ(second.width, 1280);
    EXPECT_EQ(second.height, 720);
    EXPECT_EQ(second.refreshRate, 59.94);
    // The host owns the list from GetAllDisplayModes until it releases it here; the modes read
    // from it are plain values and need no release of their own.
    ReleaseModes(modes);
    EXPECT_EQ(TovraVD_ModeListReleases(0), 1);
    EXPECT_EQ(TovraVD_OutstandingObjects(), 0);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(DisplayQueries, ModeListIsNullWhenThePlatformGivesNone) {
    TovraVD_InjectFault("copyAllDisplayModes", TOVRA_VD_FAULT_NO_RESULT, 0, 0, 1);
    EXPECT_EQ(GetAllDisplayModes(1), nullptr);
    // The fault was used up by the call before, so this null comes from the unknown display
    // itself.
    EXPECT_EQ(GetAllDisplayModes(99), nullptr);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(DisplayQueries, NullHandleIsHarmless) {
    EXPECT_EQ(GetModesCount(nullptr), 0);
    const Resolution resolution = GetDisplayResolutionFromMode(nullptr, 0);
    EXPECT_EQ(resolution.width, 0);
    EXPECT_EQ(resolution.refreshRate, 0);
    ReleaseModes(nullptr);
    EXPECT_EQ(TovraVD_ModeListCopies(), 0);
}

TEST_F(DisplayQueries, IndexOutsideTheListReadsAsZeros) {
    load({{"displays", {displayWithModes(1, {{1920, 1080, 60}, {1280, 720, 60}})}}});
    ModeList modes = GetAllDisplayModes(1);
    ASSERT_NE(modes, nullptr);
    // The list holds two modes, so 2 is the first index past its end; the extremes would expose
    // index arithmetic that overflows or narrows.
    for (int index : {-1, 2, INT_MAX, INT_MIN}) {
        const Resolution resolution = GetDisplayResolutionFromMode(modes, index);
        EXPECT_EQ(resolution.width, 0) << index;
        EXPECT_EQ(resolution.height, 0) << index;
        EXPECT_EQ(resolution.refreshRate, 0) << index;
    }
    ReleaseModes(modes);
}

json pointModes(const std::vector<std::pair<int, int>>& sizes) {
    json modes = json::array();
    for (const auto& [width, height] : sizes) {
        // Pixels are twice the points, so a size taken in the wrong unit shows at once: 2560x1440
        // points would read as 5120x2880.
        modes.push_back({{"pixels", {width * 2, height * 2}}, {"points", {width, height}}});
    }
    return {{"displays", {{{"id", 1}, {"modes", modes}}}}};
}

// The modes of display 1 in list order, in points, and the size expected from them.
struct LargestCase {
    std::vector<std::pair<int, int>> points;
    double width, height;
};

class LargestSize : public DisplayQueries, public ::testing::WithParamInterface<LargestCase> {};

TEST_P(LargestSize, LargerInEitherDimensionReplacesTheBestWhole) {
    load(pointModes(GetParam().points));
    const DisplaySize largest = GetMaxSupportedResolution(1);
    EXPECT_EQ(largest.width, GetParam().width);
    EXPECT_EQ(largest.height, GetParam().height);
    // An empty list gives 0x0 silently; only a missing list is logged, as the test after the cases
    // shows.
    EXPECT_TRUE(logLines().empty());
    expectModeListsReleasedOnce();
}

// The first two cases hold the same sizes in opposite order. After 2560x1440, 1920x1600 wins
// because 1600 > 1440, though it is narrower; the other way round 2560 > 1920 wins. The result is
// thus one real mode and depends on the order, never a mix such as 2560x1600.
INSTANTIATE_TEST_SUITE_P(ListOrder, LargestSize,
                         ::testing::Values(LargestCase{{{2560, 1440}, {1920, 1600}}, 1920, 1600},
                                           LargestCase{{{1920, 1600}, {2560, 1440}}, 2560, 1440},
                                           LargestCase{
                                               {{1280, 800}, {1280, 800}, {1024, 640}}, 1280, 800},
                                           LargestCase{{}, 0, 0}));

TEST_F(DisplayQueries, LargestSizeLogsWhenThereIsNoModeList) {
    TovraVD_InjectFault("copyAllDisplayModes", TOVRA_VD_FAULT_NO_RESULT, 0, 0, 1);
    const DisplaySize largest = GetMaxSupportedResolution(1);
    EXPECT_EQ(largest.width, 0);
    EXPECT_EQ(largest.height, 0);
    EXPECT_THAT(logLines(), ElementsAre("无法获取显示器支持的分辨率"));
}

TEST_F(DisplayQueries, LargestSizeReleasesTheListWhenAnExceptionPasses) {
    // One width is let through, so the exception comes in the middle of the walk, while the list
    // is held.
    TovraVD_InjectFault("modeWidth", TOVRA_VD_FAULT_OTHER_EXCEPTION, 0, 1, 1);
    EXPECT_THROW(GetMaxSupportedResolution(1), std::runtime_error);
    expectModeListsReleasedOnce();
}

class RotationRounding : public DisplayQueries,
                         public ::testing::WithParamInterface<std::pair<double, int>> {};

TEST_P(RotationRounding, RoundsToNearestWholeDegreeHalvesAwayFromZero) {
    TovraVD_SetRotation(1, GetParam().first);
    EXPECT_EQ(GetDisplayRotation(1), GetParam().second);
}

// -0.5 is the telling case: adding a half and rounding down would give 0, and so would rounding
// halves to even.
INSTANTIATE_TEST_SUITE_P(Degrees, RotationRounding,
                         ::testing::Values(std::pair{89.5, 90}, std::pair{90.0, 90},
                                           std::pair{89.49, 89}, std::pair{-0.5, -1},
                                           std::pair{179.5, 180}, std::pair{0.0, 0}));

// GetScreenRects takes the address of the host's pointer: if that pointer is null it allocates an
// array that the host must free, otherwise it fills the array the host supplied.
class ScreenRects : public DisplayQueries {};

TEST_F(ScreenRects, AllocatesAnArrayWhenTheHostPassesNone) {
    ScreenRect* rects = nullptr;
    ASSERT_EQ(GetScreenRects(&rects), 2);
    ASSERT_NE(rects, nullptr);
    EXPECT_EQ(rects[0].x, 0);
    EXPECT_EQ(rects[0].width, 1440);
    EXPECT_EQ(rects[0].height, 900);
    EXPECT_EQ(rects[1].x, 1440);
    EXPECT_EQ(rects[1].width, 1920);
    EXPECT_EQ(rects[1].height, 1080);
    std::free(rects);
}

TEST_F(ScreenRects, WritesIntoTheHostsArrayWithoutAllocating) {
    // The nines match no real screen, so an entry left unwritten would be noticed.
    ScreenRect rects[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    ScreenRect* host = rects;
    // Every allocation fails from here on, so the count of 2 proves that none was needed.
    TovraVD_InjectFault("allocate", TOVRA_VD_FAULT_NO_RESULT, 0, 0, -1);
    ASSERT_EQ(GetScreenRects(&host), 2);
    EXPECT_EQ(host, rects);
    EXPECT_EQ(rects[1].width, 1920);
    rects[0] = rects[1] = ScreenRect{9, 9, 9, 9};
    ASSERT_EQ(GetScreenRects(&host), 2);  // again: the same entries overwritten
    EXPECT_EQ(rects[0].width, 1440);
    EXPECT_EQ(rects[1].x, 1440);
}

TEST_F(ScreenRects, FailedAllocationReturnsZeroAndLeavesNull) {
    TovraVD_InjectFault("allocate", TOVRA_VD_FAULT_NO_RESULT, 0, 0, 1);
    ScreenRect* rects = nullptr;
    EXPECT_EQ(GetScreenRects(&rects), 0);
    EXPECT_EQ(rects, nullptr);
}

TEST_F(ScreenRects, NullArgumentReturnsZeroWithoutAskingThePlatform) {
    // Any call of the screens or the allocator would throw.
    TovraVD_InjectFault("screens", TOVRA_VD_FAULT_OTHER_EXCEPTION, 0, 0, -1);
    TovraVD_InjectFault("allocate", TOVRA_VD_FAULT_OTHER_EXCEPTION, 0, 0, -1);
    EXPECT_EQ(GetScreenRects(nullptr), 0);
}

TEST_F(ScreenRects, MissingScreenObjectGivesAZeroEntry) {
    load({{"displays", {{{"id", 1}}}},
          {"screens", {{0, 0, 800, 600}, nullptr, {800, 0, 640, 480}}}});
    ScreenRect* rects = nullptr;
    ASSERT_EQ(GetScreenRects(&rects), 3);
    // The given screens replace those that would follow from the single display, and a null one
    // keeps its place: the third screen stays at index 2.
    EXPECT_EQ(rects[0].width, 800);
    EXPECT_EQ(rects[1].x, 0);
    EXPECT_EQ(rects[1].width, 0);
    EXPECT_EQ(rects[1].height, 0);
    EXPECT_EQ(rects[2].x, 800);
    std::free(rects);
}

TEST_F(ScreenRects, ScreenObjectMissingOnTheLiveDesktopGivesZeros) {
    TovraVD_SetScreenObjectMissing(0, true);
    ScreenRect rects[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    ScreenRect* host = rects;
    ASSERT_EQ(GetScreenRects(&host), 2);
    // The entry must be written with zeros, not skipped, or the host would read its old nines.
    EXPECT_EQ(rects[0].width, 0);
    EXPECT_EQ(rects[0].x, 0);
    EXPECT_EQ(rects[1].width, 1920);
}

TEST_F(ScreenRects, NoScreensStillAllocates) {
    load({{"displays", json::array()}});
    ScreenRect* rects = nullptr;
    EXPECT_EQ(GetScreenRects(&rects), 0);
    std::free(rects);
    // The allocation is asked for even for no screens: a failing one shows it.
    TovraVD_InjectFault("allocate", TOVRA_VD_FAULT_OTHER_EXCEPTION, 0, 0, 1);
    // The pointer was just freed; left as it was, it would pass for a host array and no allocation
    // would be tried.
    rects = nullptr;
    EXPECT_THROW(GetScreenRects(&rects), std::runtime_error);
}

}  // namespace
