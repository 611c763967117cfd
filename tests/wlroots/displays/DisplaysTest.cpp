// Displays on a real headless sway: queries, switching, the private mode table, rotation and
// arrangement, each checked against sway's own account of its outputs (swaymsg -t get_outputs).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "SwayTest.h"

namespace {

using tovra::wlrtest::stderrLinesOf;
using tovra::wlrtest::SwayTest;

using Displays = SwayTest;

// The entries are copied out before the list is released, so callers own plain values and have
// nothing to free. A display without a list gives an empty vector.
std::vector<Resolution> modesOf(DisplayId display) {
    std::vector<Resolution> modes;
    ModeList list = GetAllDisplayModes(display);
    if (list == nullptr) {
        return modes;
    }
    for (std::int64_t i = 0; i < GetModesCount(list); ++i) {
        modes.push_back(GetDisplayResolutionFromMode(list, static_cast<int>(i)));
    }
    ReleaseModes(list);
    return modes;
}

// A negative count from a failed call is taken as zero, which makes the range empty even when the
// pointer is still null; freeing null does nothing.
std::vector<ScreenRect> screens() {
    ScreenRect* rects = nullptr;
    const int count = GetScreenRects(&rects);
    std::vector<ScreenRect> frames(rects, rects + std::max(count, 0));
    std::free(rects);
    return frames;
}

// Two heads of 1280x720 stand side by side. Ids are looked up by output name, and the frames are
// compared with sway's own rectangles, the head at the origin first.
TEST_F(Displays, TheHeadsAreTheDisplaysWithTheirModesAndFrames) {
    const DisplayId first = idOf("HEADLESS-1");
    const DisplayId second = idOf("HEADLESS-2");
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(GetMainDisplayID(), first) << "the head at the layout's origin";

    const Resolution current = GetDisplayResolution(second);
    EXPECT_EQ(current.width, 1280);
    EXPECT_EQ(current.height, 720);
    // The rate is compared with a tolerance, as it need not come out as exactly 60.
    EXPECT_NEAR(current.refreshRate, 60, 0.01);
    const std::vector<Resolution> modes = modesOf(second);
    ASSERT_FALSE(modes.empty());
    EXPECT_TRUE(std::any_of(modes.begin(), modes.end(), [&](const Resolution& mode) {
        return mode.width == 1280 && mode.height == 720;
    })) << "the current mode is always listed";
    EXPECT_EQ(GetDisplayRotation(second), 0);

    const std::vector<ScreenRect> frames = screens();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].x, 0);
    EXPECT_EQ(frames[0].width, 1280);
    EXPECT_EQ(frames[1].x, std::stod(field("HEADLESS-2", "/rect/x")));
    EXPECT_EQ(frames[1].height, 720);

    // A head's id is its name's: the same after sway moved it around.
    swaymsg({"output", "HEADLESS-2", "position", "0", "720"});
    EXPECT_EQ(idOf("HEADLESS-2"), second);
}

// Scale 2 halves what is measured in logical pixels and leaves the mode alone: the 1280x720 mode
// still reports a width of 1280, while its frame is 640x360.
TEST_F(Displays, PointSizesAndFramesAreLogicalPixels) {
    swaymsg({"output", "HEADLESS-1", "scale", "2"});
    const DisplayId first = idOf("HEADLESS-1");
    ModeList list = GetAllDisplayModes(first);
    ASSERT_NE(list, nullptr);
    ReleaseModes(list);
    EXPECT_EQ(GetDisplayResolution(first).width, 1280) << "the pixel size stays the mode's";
    const DisplaySize largest = GetMaxSupportedResolution(first);
    EXPECT_EQ(largest.width, 1920) << "the largest custom size, 3840x2160, at scale 2";
    EXPECT_EQ(largest.height, 1080);
    const std::vector<ScreenRect> frames = screens();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].width, 640);
    EXPECT_EQ(frames[0].height, 360);
}

// HEADLESS-2 starts at x 1280, the right edge of HEADLESS-1. When that one shrinks to 1024 wide,
// its neighbour must move to 1024, or a gap would open between them.
TEST_F(Displays, SwitchingSetsTheModeAndKeepsTheRow) {
    const DisplayId first = idOf("HEADLESS-1");
    ASSERT_TRUE(SetDisplayResolutionEx(first, {1024, 768, 60}));
    EXPECT_EQ(field("HEADLESS-1", "/current_mode/width"), "1024");
    EXPECT_EQ(field("HEADLESS-1", "/current_mode/height"), "768");
    EXPECT_EQ(field("HEADLESS-2", "/rect/x"), "1024") << "the display on its right moved along";
    EXPECT_EQ(GetDisplayResolution(first).width, 1024) << "our own answer follows at once";

    // This entry point reports success as the number 1, the one above as a truth value.
    EXPECT_EQ(SetDisplayResolution(first, {1920, 1080, 60}), 1);
    EXPECT_EQ(field("HEADLESS-1", "/current_mode/width"), "1920");

    const auto lines = stderrLinesOf([&] {
        // No listed mode is 1000x700, so the request has to fail with one line on stderr and leave
        // the 1920 mode in place.
        EXPECT_FALSE(SetDisplayResolutionEx(first, {1000, 700, 60}));
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("设置分辨率失败"), std::string::npos) << lines[0];
    EXPECT_EQ(field("HEADLESS-1", "/current_mode/width"), "1920") << "a size not listed is refused";
}

TEST_F(Displays, TheModeTableDescribesTheListedModesAndSwitches) {
    const DisplayId second = idOf("HEADLESS-2");
    // Starting at -1 tells a count that was never written from an empty table.
    int count = -1;
    ResolutionEntry* entries = GetDisplayAllResolutionsNew(second, &count);
    ASSERT_NE(entries, nullptr);
    const std::vector<Resolution> modes = modesOf(second);
    ASSERT_EQ(count, static_cast<int>(modes.size()));
    // Table and mode list must agree index by index, not just in content, and the table gives the
    // rate as a round 60.
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(entries[i].width, modes[static_cast<std::size_t>(i)].width) << i;
        EXPECT_EQ(entries[i].height, modes[static_cast<std::size_t>(i)].height) << i;
        EXPECT_EQ(entries[i].refreshRate, 60) << i;
    }
    std::free(entries);

    ASSERT_TRUE(SetDisplayResolutionNew(second, {800, 600, 60}));
    EXPECT_EQ(field("HEADLESS-2", "/current_mode/width"), "800");
    const ResolutionEntry current = GetDisplayCurResolutionNew(second);
    EXPECT_EQ(current.width, 800);
    EXPECT_EQ(current.height, 600);
}

// What other clients see of an output's transform: wl_output's, as wayland-info prints it.
std::string wlOutputTransform(const tovra::wlrtest::Sway& sway, const std::string& output) {
    const std::string info = sway.run({"wayland-info"}).output;
    // The line break in the search text keeps HEADLESS-1 from matching HEADLESS-10. The search for
    // the transform starts at the name, so an earlier output's transform is not picked up.
    const std::size_t named = info.find("name: " + output + "\n");
    const std::size_t transform = info.find("output_transform: ", named);
    // When the name is missing, the second search starts at npos and finds nothing either, so
    // checking both afterwards is enough.
    if (named == std::string::npos || transform == std::string::npos) {
        return {};
    }
    const std::size_t start = transform + std::string("output_transform: ").size();
    // The value ends at a comma or at the line's end, whichever comes first.
    return info.substr(start, info.find_first_of(",\n", start) - start);
}

// Rotation is checked three ways: as clients see it, as sway reports it and as our own query
// answers.
TEST_F(Displays, RotationTurnsTheOutputAndShowsAtOnce) {
    const DisplayId second = idOf("HEADLESS-2");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(SetDisplayRotation(second, 90));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "confirmed before a second passed";
    // Our degrees are wl_output's (counter-clockwise); sway names its transforms clockwise.
    EXPECT_EQ(wlOutputTransform(sway(), "HEADLESS-2"), "90°");
    // A quarter turn counter-clockwise is 360 - 90 = 270 degrees clockwise.
    EXPECT_EQ(field("HEADLESS-2", "/transform"), "270");
    // The 1280x720 output stands on its side, so its rectangle is 720 wide.
    EXPECT_EQ(field("HEADLESS-2", "/rect/width"), "720");
    EXPECT_EQ(GetDisplayRotation(second), 90);

    // A sideways display switches to the mode whose pixel size is the request turned.
    ASSERT_TRUE(SetDisplayResolutionEx(second, {768, 1024, 60}));
    // The request of 768x1024 describes the turned picture. The mode behind it is 1024x768, and
    // turned by 90 degrees it fills a rectangle 1024 high.
    EXPECT_EQ(field("HEADLESS-2", "/current_mode/width"), "1024");
    EXPECT_EQ(field("HEADLESS-2", "/rect/height"), "1024");

    EXPECT_TRUE(SetDisplayRotation(second, 0));
    EXPECT_EQ(field("HEADLESS-2", "/transform"), "normal");
}

// Both ways of asking for a mirror must be refused with one line each and no change to the layout.
// Extending succeeds in either case below, but moves a display only when the two share a place.
TEST_F(Displays, MirroringIsUnavailableAndExtendingSetsSharedDisplaysApart) {
    const DisplayId first = idOf("HEADLESS-1");
    const DisplayId second = idOf("HEADLESS-2");
    auto lines = stderrLinesOf([&] { SetDisplayMirrorOfDisplay(second, first); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no request for mirroring"), std::string::npos) << lines[0];
    lines = stderrLinesOf([] { EXPECT_FALSE(SetDisplayModeType(0)); });
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(field("HEADLESS-2", "/rect/x"), "1280") << "nothing moved";

    EXPECT_TRUE(SetDisplayModeType(1));
    EXPECT_EQ(field("HEADLESS-2", "/rect/x"), "1280") << "a display apart stays where it is";

    // Placed by hand at the same place (sway places an output without a position itself).
    swaymsg({"output", "HEADLESS-1", "position", "0", "0"});
    swaymsg({"output", "HEADLESS-2", "position", "0", "0"});
    // Both outputs must really lie at the origin here, otherwise the extension that follows would
    // have nothing to separate.
    ASSERT_EQ(field("HEADLESS-2", "/rect/x"), "0");
    EXPECT_TRUE(SetDisplayModeType(1));
    // The second display lands at the first one's right edge, 0 + 1280, with the tops level.
    EXPECT_EQ(field("HEADLESS-2", "/rect/x"), "1280");
    EXPECT_EQ(field("HEADLESS-2", "/rect/y"), "0");
}

// sway 1.7's headless outputs cannot be disabled (their commit fails), so only coming is shown.
TEST_F(Displays, AnOutputThatComesIsSeenOnTheNextCall) {
    // Room for eight ids is more than the three outputs need, so the returned count is not cut
    // short by the array.
    std::uint32_t ids[8] = {};
    ASSERT_EQ(TovraDesktop_OnlineDisplays(ids, 8), 2u);
    // The calls before this one already hold a view of two outputs; the next call must pick up the
    // third without being told to refresh.
    swaymsg({"create_output"});
    ASSERT_EQ(TovraDesktop_OnlineDisplays(ids, 8), 3u);
    const DisplayId third = idOf("HEADLESS-3");
    ASSERT_NE(third, 0u);
    EXPECT_EQ(GetDisplayResolution(third).height,
              std::stod(field("HEADLESS-3", "/current_mode/height")));
    const std::vector<ScreenRect> frames = screens();
    ASSERT_EQ(frames.size(), 3u);
    // The new output comes last in the frames, at the place sway chose for it.
    EXPECT_EQ(frames[2].x, std::stod(field("HEADLESS-3", "/rect/x")));
}

TEST_F(Displays, ACompositorThatWentAwayGivesFailuresAndOneLineUntilItIsBack) {
    // A successful call first makes sure that there is a connection to lose.
    ASSERT_NE(GetMainDisplayID(), 0u);
    sway().stop();
    const auto lines = stderrLinesOf([] {
        EXPECT_EQ(GetMainDisplayID(), 0u);
        EXPECT_EQ(GetAllDisplayModes(GetMainDisplayID()), nullptr);
        EXPECT_FALSE(SetDisplayModeType(1));
        EXPECT_EQ(screens().size(), 0u);
    });
    // Five calls fail in the block above, counting both requests for the main display, yet the
    // missing compositor is reported once. Only lines with that text are counted, since a call may
    // add a failure line of its own.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("no compositor") != std::string::npos;
                            }),
              1);

    // The new sway must also be made the session, as the set-up did for the first. No other call
    // is needed before the display queries work again.
    sway_.emplace(tovra::wlrtest::Sway::start());
    sway().useAsSession();
    EXPECT_NE(GetMainDisplayID(), 0u) << "the next call after it is back reconnects";
}

// A compositor that stops answering (stopped, not gone) holds no call past the exchange's
// deadline; once it answers again the next call reconnects.
TEST_F(Displays, ACompositorThatStopsAnsweringHoldsNoCallPastTheDeadline) {
    // The connection must stand before the compositor is frozen, so that the time measured is that
    // of an unanswered exchange and not of a failed connect.
    ASSERT_NE(GetMainDisplayID(), 0u);
    ASSERT_EQ(kill(sway().pid(), SIGSTOP), 0);
    const auto start = std::chrono::steady_clock::now();
    const auto lines = stderrLinesOf([] { EXPECT_EQ(GetMainDisplayID(), 0u); });
    const auto waited = std::chrono::steady_clock::now() - start;
    // It is woken before the checks, because the last one needs an answer and a failed assertion
    // on the way would leave the test early.
    kill(sway().pid(), SIGCONT);
    EXPECT_LT(waited, std::chrono::milliseconds(1500)) << "one exchange's deadline, not two";
    // Asserted, since the next check reads the first line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("did not answer in time"), std::string::npos) << lines[0];
    EXPECT_NE(GetMainDisplayID(), 0u);
}

// Killed while a call waits for its answer: the hang-up ends the wait at once, not its deadline.
TEST_F(Displays, ACompositorKilledMidCallEndsTheCallAtOnce) {
    ASSERT_NE(GetMainDisplayID(), 0u);
    // The pid is read here and copied into the thread, which then does not touch the fixture while
    // the main thread is waiting.
    const pid_t pid = sway().pid();
    ASSERT_EQ(kill(pid, SIGSTOP), 0);  // the call's request waits unanswered ...
    std::thread killer([pid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // SIGKILL ends a process even while it is stopped, so no SIGCONT is needed first.
        kill(pid, SIGKILL);  // ... until the compositor dies under it
    });
    const auto start = std::chrono::steady_clock::now();
    // The main display is asked for inside the call for the modes. With the compositor dead, both
    // must come back empty-handed, the modes as null.
    const auto lines =
        stderrLinesOf([] { EXPECT_EQ(GetAllDisplayModes(GetMainDisplayID()), nullptr); });
    const auto waited = std::chrono::steady_clock::now() - start;
    // The thread is joined before the process is reaped: until then the pid still belongs to this
    // sway, so the signal cannot reach another process. No assertion that could return early
    // stands between the thread's start and this join.
    killer.join();
    sway().stop();  // reaps it
    // The kill comes about 200 ms after the start, which leaves some 700 ms for the hang-up to be
    // noticed.
    EXPECT_LT(waited, std::chrono::milliseconds(900));
    EXPECT_FALSE(lines.empty());
}

}  // namespace
