// Rotation and extending on a real KWin, arranged with our own output-management client and
// checked with wayland-info; mirroring, which KWin's output management cannot do, is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "KWinTest.h"

namespace {

using tovra::kdetest::anyLineHas;
using tovra::kdetest::arrangeOutputs;
using tovra::kdetest::KWinTest;
using tovra::kdetest::stderrLinesOf;

using KdeArrangement = KWinTest;

// Virtual-0 is 1280x720 at the left edge. Turned by 90 degrees it is 720 wide, so its right
// neighbour has to move from x 1280 to 720 to leave no gap, and back again when the turn is
// undone.
TEST_F(KdeArrangement, ARotationTurnsTheDisplayAndMovesTheRowAlong) {
    const DisplayId left = idOf("Virtual-0");
    const auto lines = stderrLinesOf([left] { EXPECT_TRUE(SetDisplayRotation(left, 90)); });
    EXPECT_FALSE(anyLineHas(lines, "Waited")) << "confirmed before the first second";
    auto outputs = shown();
    EXPECT_EQ(outputs.at("Virtual-0").transform, "90°");
    EXPECT_EQ(outputs.at("Virtual-1").x, 720) << "the display right of it moved along";
    EXPECT_EQ(GetDisplayRotation(left), 90);
    const Resolution pixels = GetDisplayResolution(left);
    EXPECT_EQ(pixels.width, 1280) << "the mode stays as it is; the desktop turns";
    // The frame is measured on the turned desktop, so its sides are swapped, while the resolution
    // above keeps the mode's 1280.
    TovraDesktopFrame frame{};
    ASSERT_TRUE(TovraDesktop_DisplayFrame(left, &frame));
    EXPECT_EQ(frame.width, 720);
    EXPECT_EQ(frame.height, 1280);

    EXPECT_TRUE(SetDisplayRotation(left, 0));
    outputs = shown();
    EXPECT_EQ(outputs.at("Virtual-0").transform, "normal");
    EXPECT_EQ(outputs.at("Virtual-1").x, 1280);
}

TEST_F(KdeArrangement, ExtendingSetsDisplaysApartAndLeavesThoseApartAlone) {
    // Puts Virtual-1 on top of Virtual-0, the state that extending has to undo.
    arrangeOutputs(kwin(), {{"Virtual-1", tovra::kdetest::placedAt(0, 0)}});
    ScreenRect* rects = nullptr;
    EXPECT_EQ(GetScreenRects(&rects), 1) << "two displays at one place show one screen";
    std::free(rects);

    EXPECT_TRUE(SetDisplayModeType(1));
    EXPECT_EQ(shown().at("Virtual-1").x, 1280);

    // The offset of 300 is the probe: a display that was needlessly placed again in the row would
    // be likely to lose it, while x alone would look the same.
    arrangeOutputs(kwin(), {{"Virtual-1", tovra::kdetest::placedAt(1280, 300)}});
    // Identifier 0 as the second argument names no display to mirror, so this call asks for
    // extending, here for a single display.
    SetDisplayMirrorOfDisplay(idOf("Virtual-1"), 0);
    const auto outputs = shown();
    EXPECT_EQ(outputs.at("Virtual-1").x, 1280);
    EXPECT_EQ(outputs.at("Virtual-1").y, 300) << "apart already, so it stays";
}

TEST_F(KdeArrangement, ExtendingTurnsADisplayThatIsOffOnRightOfTheOthers) {
    // Taken while the display is still on, to compare at the end: turning it off and on must not
    // change its identifier.
    const DisplayId right = idOf("Virtual-1");
    arrangeOutputs(kwin(), {{"Virtual-1", tovra::kdetest::turnedOff()}});
    ASSERT_EQ(shown().count("Virtual-1"), 0u) << "KWin shows no wl_output for it";
    EXPECT_EQ(TovraDesktop_OnlineDisplays(nullptr, 0), 2u) << "still online";

    EXPECT_TRUE(SetDisplayModeType(1));
    const auto outputs = shown();
    // Asserted before at(), which throws for a name that is not there.
    ASSERT_EQ(outputs.count("Virtual-1"), 1u);
    EXPECT_EQ(outputs.at("Virtual-1").x, 1280);
    EXPECT_EQ(idOf("Virtual-1"), right);
}

TEST_F(KdeArrangement, MirroringIsRefusedWithTheReasonAndChangesNothing) {
    const auto lines = stderrLinesOf([] {
        EXPECT_FALSE(SetDisplayModeType(0));
        // No result is checked for this call, so the unchanged position below is what shows that
        // it did nothing.
        SetDisplayMirrorOfDisplay(idOf("Virtual-1"), idOf("Virtual-0"));
    });
    EXPECT_TRUE(anyLineHas(lines, "mirroring is not available on KWin")) << lines.size();
    EXPECT_EQ(shown().at("Virtual-1").x, 1280);
}

TEST_F(KdeArrangement, AnOrientationKWinCannotTakeIsNotRequested) {
    const DisplayId left = idOf("Virtual-0");
    // Wayland's output transforms know quarter turns only, so 45 has no counterpart to send.
    const auto lines = stderrLinesOf([left] { EXPECT_FALSE(SetDisplayRotation(left, 45)); });
    EXPECT_TRUE(anyLineHas(lines, "Unable to confirm if screen"));
    EXPECT_EQ(shown().at("Virtual-0").transform, "normal");
}

// KWin dies while the module waits for its answer to a configuration: the call returns at once
// with nothing applied, and the next calls give the failure results.
TEST_F(KdeArrangement, AKWinKilledWhileAConfigurationWaitsEndsTheWait) {
    // The displays must overlap first: for displays already apart, extending changes nothing, and
    // there would be no configuration to wait for.
    arrangeOutputs(kwin(), {{"Virtual-1", tovra::kdetest::placedAt(0, 0)}});
    // Looked up before the freeze, while KWin still answers.
    const DisplayId right = idOf("Virtual-1");
    kwin_->freeze();
    // The kill has to come from another thread, as this one is blocked in the call below. The
    // thread starts before the clock is read, so the measured wait can be a little under 300 ms;
    // the lower bound of 250 allows for that.
    std::thread killer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kwin_->kill();
    });
    const auto started = std::chrono::steady_clock::now();
    const auto lines = stderrLinesOf([right] { SetDisplayMirrorOfDisplay(right, 0); });
    const auto waited = std::chrono::steady_clock::now() - started;
    // Joined before the checks, since destroying a thread that is still joinable ends the program.
    killer.join();
    EXPECT_GE(waited, std::chrono::milliseconds(250)) << "it did wait for KWin";
    EXPECT_LT(waited, std::chrono::seconds(5)) << "and not for its deadline";
    EXPECT_TRUE(anyLineHas(lines, "is not usable: the connection broke")) << lines.size();
    // 0 is the failure result for an identifier; the call returns it with KWin gone and does not
    // block.
    EXPECT_EQ(GetMainDisplayID(), 0u);
}

}  // namespace
