// Rotation on Xephyr (the dummy driver cannot rotate), nested in an Xorg dummy server; a fresh
// Xephyr for every test. Xephyr's one output is "default" and its modes carry no timings.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"
#include "XServer.h"
#include "Xrandr.h"

namespace {

using tovra::x11test::queryXrandr;
using tovra::x11test::XServer;

class Rotation : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { host_.emplace(XServer::xorgDummy()); }
    static void TearDownTestSuite() { host_.reset(); }
    void SetUp() override {
        xephyr_.emplace(XServer::xephyr(*host_));
        xephyr_->useAsDisplay();
    }
    void TearDown() override { xephyr_.reset(); }

    tovra::x11test::XrandrOutput output() const {
        return queryXrandr(xephyr_->display()).output("default");
    }
    void xephyrXrandr(const std::vector<std::string>& arguments) const {
        tovra::x11test::runXrandr(xephyr_->display(), arguments);
    }

    static std::optional<XServer> host_;
    std::optional<XServer> xephyr_;
};

std::optional<XServer> Rotation::host_;

TEST_F(Rotation, EachRightAngleTakesAndXrandrShowsIt) {
    const DisplayId display = output().id;
    const struct {
        int degrees;
        const char* shown;
        int width, height;
    } rows[] = {{90, "left", 768, 1024},
                {180, "inverted", 1024, 768},
                {270, "right", 768, 1024},
                {0, "normal", 1024, 768}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.degrees);
        EXPECT_TRUE(SetDisplayRotation(display, row.degrees));
        EXPECT_EQ(GetDisplayRotation(display), row.degrees);
        const auto shown = output();
        EXPECT_EQ(shown.rotation, row.shown);
        EXPECT_EQ(shown.width, row.width);
        EXPECT_EQ(shown.height, row.height);
    }
}

// A sideways display presents its modes turned, as xrandr's geometry shows them, so every query
// agrees with the screen frames; the mode set is still RandR's.
TEST_F(Rotation, ASidewaysDisplayPresentsItsModesTurned) {
    const DisplayId display = output().id;
    xephyrXrandr({"--output", "default", "--rotate", "left"});
    const auto shown = output();
    ASSERT_EQ(shown.width, 768);

    const Resolution current = GetDisplayResolution(display);
    EXPECT_EQ(current.width, 768);
    EXPECT_EQ(current.height, 1024);
    const ResolutionEntry entry = GetDisplayCurResolutionNew(display);
    EXPECT_EQ(entry.width, 768);
    EXPECT_EQ(entry.height, 1024);

    ModeList modes = GetAllDisplayModes(display);
    ASSERT_NE(modes, nullptr);
    int count = 0;
    ResolutionEntry* table = GetDisplayAllResolutionsNew(display, &count);
    ASSERT_EQ(GetModesCount(modes), static_cast<ModeCount>(shown.modes.size()));
    ASSERT_EQ(count, static_cast<int>(shown.modes.size()));
    for (int i = 0; i < count; ++i) {
        const auto& mode = shown.modes[static_cast<std::size_t>(i)];
        const Resolution listed = GetDisplayResolutionFromMode(modes, i);
        EXPECT_EQ(listed.width, mode.height) << i;
        EXPECT_EQ(listed.height, mode.width) << i;
        EXPECT_EQ(table[i].width, mode.height) << i;
        EXPECT_EQ(table[i].height, mode.width) << i;
    }
    std::free(table);
    ReleaseModes(modes);
    const DisplaySize largest = GetMaxSupportedResolution(display);
    EXPECT_LT(largest.width, largest.height);
}

// So a request reads in the display's upright terms, swapped by the library's rule onto the
// turned mode: 800x600 on a sideways display is RandR's 800x600 mode, shown 600 wide.
TEST_F(Rotation, SwitchingASidewaysDisplayFindsTheModeXrandrLists) {
    const DisplayId display = output().id;
    ASSERT_TRUE(SetDisplayRotation(display, 90));
    // Xephyr crashes now and then (in its shadow update) when its screen is resized within
    // milliseconds of a rotation, before its window on the host has followed; xrandr, a process
    // per change, never comes that fast.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    EXPECT_EQ(SetDisplayResolution(display, Resolution{800, 600, 0}), 1);
    auto shown = output();
    EXPECT_EQ(shown.rotation, "left");
    ASSERT_NE(shown.currentMode(), nullptr);
    EXPECT_EQ(shown.currentMode()->width, 800u);
    EXPECT_EQ(shown.width, 600);
    EXPECT_EQ(shown.height, 800);

    EXPECT_TRUE(SetDisplayResolutionEx(display, Resolution{1152, 864, 0}));
    shown = output();
    EXPECT_EQ(shown.width, 864);
    EXPECT_EQ(shown.height, 1152);

    EXPECT_TRUE(SetDisplayResolutionNew(display, Resolution{1024, 768, 0}));
    shown = output();
    EXPECT_EQ(shown.width, 768);
    EXPECT_EQ(shown.height, 1024);

    // Xephyr's screen is at most 1600x1200: 1280x960 sideways does not fit.
    EXPECT_FALSE(SetDisplayResolutionEx(display, Resolution{1280, 960, 0}));
    EXPECT_EQ(output().height, 1024);
}

TEST_F(Rotation, ModesWithoutTimingsHaveRefreshZero) {
    const DisplayId display = output().id;
    EXPECT_EQ(GetDisplayResolution(display).refreshRate, 0);
    int count = 0;
    ResolutionEntry* entries = GetDisplayAllResolutionsNew(display, &count);
    ASSERT_GT(count, 0);
    EXPECT_EQ(entries[0].refreshRate, 0);
    std::free(entries);
}

}  // namespace
