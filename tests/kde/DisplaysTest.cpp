// Display queries, the private mode table and switches on a real KWin, checked with wayland-info
// (KWin's wl_output view, independent of the output-device interface the module reads).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "KWinTest.h"

namespace {

using tovra::kdetest::anyLineHas;
using tovra::kdetest::KWinTest;
using tovra::kdetest::stderrLinesOf;

using KdeDisplays = KWinTest;

TEST_F(KdeDisplays, TheOutputDevicesAreTheDisplaysAsKWinShowsThem) {
    EXPECT_STREQ(TovraDesktop_Name(), "kde");
    const auto outputs = shown();
    ASSERT_EQ(outputs.size(), 2u);
    std::set<DisplayId> ids;
    for (const auto& [name, output] : outputs) {
        const DisplayId id = idOf(name);
        ASSERT_NE(id, 0u) << name;
        ids.insert(id);
        const Resolution current = GetDisplayResolution(id);
        EXPECT_EQ(current.width, output.width) << name;
        EXPECT_EQ(current.height, output.height) << name;
        EXPECT_NEAR(current.refreshRate, output.refresh, 0.001) << name;

        ModeList modes = GetAllDisplayModes(id);
        ASSERT_NE(modes, nullptr) << name;
        ASSERT_EQ(GetModesCount(modes), 1) << "a virtual output has one mode";
        const Resolution only = GetDisplayResolutionFromMode(modes, 0);
        EXPECT_EQ(only.width, current.width);
        EXPECT_EQ(only.height, current.height);
        ReleaseModes(modes);
        const DisplaySize largest = GetMaxSupportedResolution(id);
        EXPECT_EQ(largest.width, output.width);
        EXPECT_EQ(largest.height, output.height);
        EXPECT_EQ(GetDisplayRotation(id), 0);
    }
    EXPECT_EQ(ids.size(), 2u) << "every display has an identifier of its own";
    EXPECT_EQ(GetMainDisplayID(), idOf("Virtual-0")) << "the first of KWin's output order";
    EXPECT_EQ(GetAllDisplayModes(0), nullptr);

    ScreenRect* rects = nullptr;
    ASSERT_EQ(GetScreenRects(&rects), 2);
    const char* order[] = {"Virtual-0", "Virtual-1"};  // the main display's first
    for (int i = 0; i < 2; ++i) {
        const auto& output = outputs.at(order[i]);
        EXPECT_EQ(rects[i].x, output.x) << order[i];
        EXPECT_EQ(rects[i].y, output.y) << order[i];
        EXPECT_EQ(rects[i].width, output.width) << order[i];
        EXPECT_EQ(rects[i].height, output.height) << order[i];
    }
    std::free(rects);
}

// The identifier comes from the output's uuid, which KWin derives from the output itself: a new
// connection, even to a new KWin, finds the same display under the same identifier.
TEST_F(KdeDisplays, ADisplayKeepsItsIdentifierAcrossConnections) {
    const DisplayId first = idOf("Virtual-0");
    const DisplayId second = idOf("Virtual-1");
    startKWin();
    EXPECT_EQ(idOf("Virtual-0"), first);
    EXPECT_EQ(idOf("Virtual-1"), second);
}

TEST_F(KdeDisplays, ThePrivateTableListsTheDevicesModes) {
    const DisplayId id = idOf("Virtual-1");
    int count = -1;
    ResolutionEntry* entries = GetDisplayAllResolutionsNew(id, &count);
    ASSERT_EQ(count, 1);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries[0].width, 1280);
    EXPECT_EQ(entries[0].height, 720);
    EXPECT_EQ(entries[0].refreshRate, 60);
    EXPECT_EQ(entries[0].extraFloat, 1.0F) << "the output's scale";
    std::free(entries);

    const ResolutionEntry current = GetDisplayCurResolutionNew(id);
    EXPECT_EQ(current.width, 1280);
    EXPECT_EQ(current.height, 720);
}

// Points are logical pixels: the mode's pixels over the output's scale, as xdg-output gives them.
TEST_F(KdeDisplays, AScaledDisplayMeasuresPointsOverItsScale) {
    tovra::kdetest::OutputSetting doubled;
    doubled.scale = 2;
    tovra::kdetest::arrangeOutputs(kwin(), {{"Virtual-1", doubled}});
    const auto output = shown().at("Virtual-1");
    ASSERT_EQ(output.logicalWidth, 640) << "KWin took the scale";
    const DisplayId id = idOf("Virtual-1");

    const Resolution pixels = GetDisplayResolution(id);
    EXPECT_EQ(pixels.width, 1280);
    const DisplaySize points = GetMaxSupportedResolution(id);
    EXPECT_EQ(points.width, output.logicalWidth);
    EXPECT_EQ(points.height, output.logicalHeight);
    TovraDesktopFrame frame{};
    ASSERT_TRUE(TovraDesktop_DisplayFrame(id, &frame));
    EXPECT_EQ(frame.width, output.logicalWidth);
    EXPECT_EQ(frame.height, output.logicalHeight);
    int count = 0;
    ResolutionEntry* entries = GetDisplayAllResolutionsNew(id, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(entries[0].extraFloat, 2.0F);
    std::free(entries);
}

// Virtual outputs have one mode each, so a switch can only choose it again; a size the display
// lacks is refused with the failure line and leaves KWin's outputs as they were.
TEST_F(KdeDisplays, SwitchesFindTheDevicesModeAndRefuseOthers) {
    const DisplayId id = idOf("Virtual-0");
    EXPECT_TRUE(SetDisplayResolutionEx(id, {1280, 720, 60}));
    EXPECT_TRUE(SetDisplayResolutionNew(id, {1280, 720, 60}));
    EXPECT_EQ(SetDisplayResolution(id, {1280, 720, 60}), 1);

    const auto lines = stderrLinesOf([id] {
        EXPECT_FALSE(SetDisplayResolutionEx(id, {1920, 1080, 60}));
        EXPECT_FALSE(SetDisplayResolutionNew(id, {1920, 1080, 60}));
    });
    EXPECT_TRUE(anyLineHas(lines, "设置分辨率失败: 1920.000000x1080.000000 @ 60.000000Hz"));
    EXPECT_EQ(shown().at("Virtual-0").width, 1280);
}

// The library may be called from several threads: they share the one connection (and the idle
// clock's thread runs beside them) while another thread changes the layout.
TEST_F(KdeDisplays, CallsFromSeveralThreadsShareTheConnection) {
    const DisplayId main = idOf("Virtual-0");
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> askers;
    for (int i = 0; i < 3; ++i) {
        askers.emplace_back([&] {
            while (!done) {
                ScreenRect rects[4];
                ScreenRect* into = rects;
                if (GetMainDisplayID() != main || GetScreenRects(&into) != 2 ||
                    GetDisplayResolution(main).width != 1280) {
                    ++wrong;
                }
                GetSystemHoldTime();
            }
        });
    }
    const auto lines = stderrLinesOf([main] {
        for (int turn = 0; turn < 3; ++turn) {
            EXPECT_TRUE(SetDisplayRotation(main, 90));
            EXPECT_TRUE(SetDisplayRotation(main, 0));
        }
    });
    done = true;
    for (std::thread& asker : askers) {
        asker.join();
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(anyLineHas(lines, "not usable"));
}

TEST_F(KdeDisplays, AKWinThatGoesAwayGivesFailureResultsUntilOneIsBack) {
    ASSERT_NE(GetMainDisplayID(), 0u);
    kwin_->kill();
    const auto lines = stderrLinesOf([] {
        EXPECT_EQ(GetMainDisplayID(), 0u);
        ScreenRect* rects = nullptr;
        EXPECT_EQ(GetScreenRects(&rects), 0);
        std::free(rects);
        EXPECT_FALSE(SetDisplayModeType(1));
    });
    EXPECT_TRUE(anyLineHas(lines, "is not usable")) << "one line says why";
    startKWin();
    EXPECT_EQ(GetMainDisplayID(), idOf("Virtual-0"));
}

}  // namespace
