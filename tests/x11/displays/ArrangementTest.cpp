// Mirroring and extending on a real Xorg dummy server, checked with xrandr.
#include <gtest/gtest.h>

#include "DummyServerTest.h"

namespace {

using tovra::x11test::DummyServerTest;
using tovra::x11test::stderrLinesOf;

using Arrangement = DummyServerTest;

TEST_F(Arrangement, MirrorPutsEverySecondaryOnTheMainDisplayAndExtendSetsThemApart) {
    addDisplay("DUMMY1", {"1024x768", "2048x1536"});
    addDisplay("DUMMY2", {"2048x1536"}, {"--right-of", "DUMMY1"});

    EXPECT_TRUE(SetDisplayModeType(0));
    auto state = xrandr();
    for (const char* name : {"DUMMY1", "DUMMY2"}) {
        const auto& output = state.output(name);
        EXPECT_EQ(output.x, 0) << name;
        EXPECT_EQ(output.y, 0) << name;
        EXPECT_EQ(output.width, 2048) << name;
        EXPECT_EQ(output.height, 1536) << name;
    }
    EXPECT_EQ(state.screenWidth, 2048) << "the screen shrinks to the mirrored layout";
    ScreenRect* rects = nullptr;
    EXPECT_EQ(GetScreenRects(&rects), 1);
    std::free(rects);

    EXPECT_TRUE(SetDisplayModeType(1));
    state = xrandr();
    EXPECT_EQ(state.output("DUMMY0").x, 0);
    EXPECT_EQ(state.output("DUMMY1").x, 2048);
    EXPECT_EQ(state.output("DUMMY2").x, 4096);
    EXPECT_EQ(state.screenWidth, 6144);

    EXPECT_TRUE(SetDisplayModeType(1));
    EXPECT_EQ(xrandr().output("DUMMY2").x, 4096) << "displays apart stay where they are";
}

TEST_F(Arrangement, MirrorOfAMasterWhoseSizeTheDisplayLacksChangesNothing) {
    xrandr({"--newmode", "odd", "65", "1111", "1148", "1284", "1444", "777", "780", "786", "806"});
    xrandr({"--addmode", "DUMMY0", "odd"});
    xrandr({"--output", "DUMMY0", "--mode", "odd"});
    const DisplayId dummy1 = addDisplay("DUMMY1", {"1024x768"});
    SetDisplayMirrorOfDisplay(dummy1, idOf("DUMMY0"));
    EXPECT_EQ(xrandr().output("DUMMY1").x, 1111);
}

// A transaction that no query precedes plans from what xrandr changed since our last call, not
// from the state kept from that call.
TEST_F(Arrangement, ATransactionPlansFromWhatOthersChangedSinceOurLastCall) {
    const DisplayId dummy1 = addDisplay("DUMMY1", {"2048x1536"});
    xrandr({"--output", "DUMMY1", "--same-as", "DUMMY0"});
    ASSERT_EQ(GetMainDisplayID(), idOf("DUMMY0"));
    xrandr({"--output", "DUMMY1", "--pos", "2048x300"});

    SetDisplayMirrorOfDisplay(dummy1, 0);
    const auto output = xrandr().output("DUMMY1");
    EXPECT_EQ(output.x, 2048);
    EXPECT_EQ(output.y, 300) << "apart already, so it stays";
}

TEST_F(Arrangement, OneConnectedOutputAmongSixteenIsOneDisplay) {
    const auto lines = stderrLinesOf([] { EXPECT_FALSE(SetDisplayModeType(0)); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("显示器数量: 1"), std::string::npos) << lines[0];
}

}  // namespace
