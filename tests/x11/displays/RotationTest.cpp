// Rotation on Xephyr (the dummy driver cannot rotate), nested in an Xorg dummy server; a fresh
// Xephyr for every test. Xephyr's one output is "default" and its modes carry no timings.
#include <gtest/gtest.h>

#include <optional>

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

// The size test swaps width and height on a sideways display; Xephyr's rates are 0, which a
// request of 0 Hz matches.
TEST_F(Rotation, SwitchingASidewaysDisplayMatchesTheSwappedSize) {
    const DisplayId display = output().id;
    ASSERT_TRUE(SetDisplayRotation(display, 90));

    EXPECT_TRUE(SetDisplayResolutionEx(display, Resolution{864, 1152, 0}));
    auto shown = output();
    EXPECT_EQ(shown.rotation, "left");
    EXPECT_EQ(shown.width, 864);
    EXPECT_EQ(shown.height, 1152);

    EXPECT_TRUE(SetDisplayResolutionNew(display, Resolution{768, 1024, 0}));
    shown = output();
    EXPECT_EQ(shown.width, 768);
    EXPECT_EQ(shown.height, 1024);

    // Xephyr's screen is at most 1600x1200: 1280x960 sideways does not fit.
    EXPECT_FALSE(SetDisplayResolutionEx(display, Resolution{960, 1280, 0}));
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
