// Switching modes on a real Xorg dummy server, each switch checked with xrandr: the public mode
// list (SetDisplayResolution, SetDisplayResolutionEx) and the mode table (SetDisplayResolutionNew).
#include <gtest/gtest.h>

#include "DummyServerTest.h"

namespace {

using tovra::x11test::DummyServerTest;
using tovra::x11test::XrandrOutput;

using ResolutionSwitching = DummyServerTest;

void expectMode(const XrandrOutput& output, std::uint32_t width, std::uint32_t height,
                double refresh) {
    ASSERT_NE(output.currentMode(), nullptr) << output.name << " is not shown";
    EXPECT_EQ(output.currentMode()->width, width) << output.name;
    EXPECT_EQ(output.currentMode()->height, height) << output.name;
    EXPECT_NEAR(output.currentMode()->refresh, refresh, 0.01) << output.name;
}

// Each form picks the mode of the requested size and rate among several of that size.
TEST_F(ResolutionSwitching, EachFormSwitchesToTheRequestedSizeAndRate) {
    const DisplayId dummy0 = idOf("DUMMY0");

    EXPECT_TRUE(SetDisplayResolutionEx(dummy0, Resolution{1024, 768, 70.07}));
    expectMode(xrandr().output("DUMMY0"), 1024, 768, 70.07);
    EXPECT_EQ(xrandr().screenWidth, 1024) << "the screen shrinks to the layout";

    EXPECT_EQ(SetDisplayResolution(dummy0, Resolution{1280, 1024, 75.02}), 1);
    expectMode(xrandr().output("DUMMY0"), 1280, 1024, 75.02);

    EXPECT_TRUE(SetDisplayResolutionNew(dummy0, Resolution{1600, 1200, 65}));
    expectMode(xrandr().output("DUMMY0"), 1600, 1200, 65.00);

    const ResolutionEntry current = GetDisplayCurResolutionNew(dummy0);
    EXPECT_EQ(current.width, 1600);
    EXPECT_EQ(current.refreshRate, 65);
}

// The state read with a switch answers the queries after it, until others change something:
// the query right after another client's change, every time, already shows it.
TEST_F(ResolutionSwitching, QueriesAfterASwitchShowItAndWhatOthersChangeLater) {
    const DisplayId dummy0 = idOf("DUMMY0");
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(SetDisplayResolutionEx(dummy0, Resolution{1024, 768, 70.07}));
        EXPECT_EQ(GetDisplayResolution(dummy0).width, 1024);
        xrandr({"--output", "DUMMY0", "--mode", "1280x1024", "--rate", "75"});
        EXPECT_EQ(GetDisplayResolution(dummy0).width, 1280);
    }
}

TEST_F(ResolutionSwitching, ARequestNoModeMatchesChangesNothing) {
    const DisplayId dummy0 = idOf("DUMMY0");
    EXPECT_FALSE(SetDisplayResolutionEx(dummy0, Resolution{1024, 768, 50}));
    EXPECT_EQ(SetDisplayResolution(dummy0, Resolution{1000, 700, 60}), 0);
    EXPECT_FALSE(SetDisplayResolutionNew(dummy0, Resolution{1024, 768, 40}));
    expectMode(xrandr().output("DUMMY0"), 2048, 1536, 60);
}

// The screen grows before the CRTCs change, and the display to the right moves along, so the
// two stay side by side.
TEST_F(ResolutionSwitching, GrowingADisplayMovesItsRightNeighbourAndGrowsTheScreen) {
    xrandr({"--output", "DUMMY0", "--mode", "1024x768"});
    addDisplay("DUMMY1", {"800x600"});
    ASSERT_EQ(xrandr().output("DUMMY1").x, 1024);

    EXPECT_TRUE(SetDisplayResolutionEx(idOf("DUMMY0"), Resolution{2048, 1536, 60}));
    const auto state = xrandr();
    expectMode(state.output("DUMMY0"), 2048, 1536, 60);
    EXPECT_EQ(state.output("DUMMY1").x, 2048);
    EXPECT_EQ(state.screenWidth, 2048 + 800);
    EXPECT_EQ(state.screenHeight, 1536);
}

// The dummy's video memory holds no screen over 65,536,000 pixels: turning on a display right
// of a tall layout is refused, and the layout stays as it was.
TEST_F(ResolutionSwitching, ALayoutTheServerRefusesLeavesEverythingAsItWas) {
    addDisplay("DUMMY2", {"2048x1536"});
    xrandr({"--output", "DUMMY2", "--off"});  // connected, not shown
    addDisplay("DUMMY1", {"1024x768"}, {"--pos", "0x16000"});
    const auto before = xrandr();
    ASSERT_EQ(before.screenHeight, 16768);

    EXPECT_FALSE(SetDisplayResolutionEx(idOf("DUMMY2"), Resolution{2048, 1536, 60}));
    const auto after = xrandr();
    EXPECT_FALSE(after.output("DUMMY2").shown);
    EXPECT_EQ(after.screenWidth, before.screenWidth);
    EXPECT_EQ(after.screenHeight, before.screenHeight);
    EXPECT_EQ(after.output("DUMMY1").y, 16000);
}

TEST_F(ResolutionSwitching, ADisplayThatIsOffIsTurnedOnRightOfTheOthers) {
    const DisplayId dummy1 = addDisplay("DUMMY1", {"1024x768", "800x600"});
    xrandr({"--output", "DUMMY1", "--off"});
    EXPECT_TRUE(SetDisplayResolutionEx(dummy1, Resolution{800, 600, 60.32}));
    const auto state = xrandr();
    expectMode(state.output("DUMMY1"), 800, 600, 60.32);
    EXPECT_EQ(state.output("DUMMY1").x, 2048);
    EXPECT_EQ(state.output("DUMMY1").y, 0);
}

}  // namespace
