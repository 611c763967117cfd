// The read side of the displays on a real Xorg dummy server, checked against what xrandr shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "DummyServerTest.h"

namespace {

using ::testing::ElementsAre;
using tovra::x11test::DummyServerTest;
using tovra::x11test::stderrLinesOf;
using tovra::x11test::XrandrOutput;

using DisplayQueries = DummyServerTest;

// GetAllDisplayModes hands its list out as a plain void pointer, so the owner keeps that type and
// casts back only to release it. A unique_ptr skips its deleter for null, so ReleaseModes is not
// called for a failed query.
struct ModeListOwner {
    void operator()(void* modes) const { ReleaseModes(static_cast<ModeList>(modes)); }
};
using OwnedModes = std::unique_ptr<void, ModeListOwner>;

// Each step starts from the layout the step before left, so their order matters.
TEST_F(DisplayQueries, MainDisplayIsPrimaryThenTheOneAtTheOriginThenTheFirstShown) {
    const DisplayId dummy0 = idOf("DUMMY0");
    const DisplayId dummy1 = addDisplay("DUMMY1", {"1024x768"});
    const DisplayId dummy2 = addDisplay("DUMMY2", {"800x600"}, {"--right-of", "DUMMY1"});
    EXPECT_EQ(GetMainDisplayID(), dummy0);

    xrandr({"--output", "DUMMY1", "--primary"});
    EXPECT_EQ(GetMainDisplayID(), dummy1);

    // A primary output that is not shown does not count; DUMMY2 then sits at the origin.
    xrandr({"--output", "DUMMY1", "--off", "--output", "DUMMY0", "--pos", "800x0", "--output",
            "DUMMY2", "--pos", "0x0"});
    EXPECT_EQ(GetMainDisplayID(), dummy2);

    // DUMMY0 still starts at x = 800 and is 2048 wide, so 2848 puts DUMMY2 at its right edge and
    // leaves the origin uncovered.
    xrandr({"--output", "DUMMY2", "--pos", "2848x0"});
    EXPECT_EQ(GetMainDisplayID(), dummy0) << "none at the origin: the first shown";

    xrandr({"--output", "DUMMY0", "--off", "--output", "DUMMY2", "--off"});
    EXPECT_EQ(GetMainDisplayID(), 0u) << "nothing shown";
}

// Refresh as the mode's timings give it, so a check of the rate is a check of the formula.
TEST_F(DisplayQueries, ModeListIsTheOutputsModesInServerOrder) {
    // The numbers after the name are the pixel clock in MHz, four horizontal and four vertical
    // timings. The rate needs only the clock and the last of each four, the totals.
    xrandr({"--newmode", "progressive", "65", "1024", "1048", "1184", "1344", "768", "771", "777",
            "806"});
    xrandr({"--newmode", "interlaced", "74.25", "1920", "2008", "2052", "2200", "1080", "1084",
            "1094", "1125", "interlace"});
    xrandr({"--newmode", "doublescan", "25.175", "320", "336", "384", "400", "240", "245", "246",
            "262", "doublescan"});
    // The rate checks below find these three modes by their place at the end of the list, so they
    // must be added in this order.
    xrandr({"--addmode", "DUMMY0", "progressive"});
    xrandr({"--addmode", "DUMMY0", "interlaced"});
    xrandr({"--addmode", "DUMMY0", "doublescan"});
    const XrandrOutput dummy0 = xrandr().output("DUMMY0");

    const OwnedModes modes(GetAllDisplayModes(dummy0.id));
    ASSERT_NE(modes, nullptr);
    const auto list = static_cast<ModeList>(modes.get());
    // Stops the test on a different count, since the loop indexes both lists by the same i.
    ASSERT_EQ(GetModesCount(list), static_cast<ModeCount>(dummy0.modes.size()));
    for (std::size_t i = 0; i < dummy0.modes.size(); ++i) {
        const Resolution mode = GetDisplayResolutionFromMode(list, static_cast<int>(i));
        EXPECT_EQ(mode.width, dummy0.modes[i].width) << i;
        EXPECT_EQ(mode.height, dummy0.modes[i].height) << i;
    }
    const auto last = static_cast<int>(dummy0.modes.size()) - 1;
    // An interlaced frame is sent as two fields, which doubles the rate: 74.25e6 / (2200 * 1125)
    // is 30, so 60 Hz.
    EXPECT_DOUBLE_EQ(GetDisplayResolutionFromMode(list, last - 1).refreshRate,
                     74.25e6 / (2200.0 * 1125.0) * 2);
    // Doublescan draws each line twice, which halves the rate: about 240.2 becomes 120.1 Hz.
    EXPECT_DOUBLE_EQ(GetDisplayResolutionFromMode(list, last).refreshRate,
                     25.175e6 / (400.0 * 262.0) / 2);
    EXPECT_DOUBLE_EQ(GetDisplayResolutionFromMode(list, last - 2).refreshRate,
                     65e6 / (1344.0 * 806.0));
}

TEST_F(DisplayQueries, CurrentModeLargestSizeAndRotationOfAShownDisplay) {
    xrandr({"--output", "DUMMY0", "--mode", "1280x1024", "--rate", "75"});
    const XrandrOutput dummy0 = xrandr().output("DUMMY0");
    const Resolution current = GetDisplayResolution(dummy0.id);
    EXPECT_EQ(current.width, 1280);
    EXPECT_EQ(current.height, 1024);
    // xrandr prints rates to two decimals, so its figure can be off by half of the last one.
    EXPECT_NEAR(current.refreshRate, dummy0.currentMode()->refresh, 0.005);

    // The current mode is 1280x1024 here, so an answer of 2048x1536 can only come from the list of
    // modes.
    const DisplaySize largest = GetMaxSupportedResolution(dummy0.id);
    EXPECT_EQ(largest.width, 2048);
    EXPECT_EQ(largest.height, 1536);
    EXPECT_EQ(GetDisplayRotation(dummy0.id), 0);
}

TEST_F(DisplayQueries, ConnectedDisplayThatIsOffHasModesButNoCurrentMode) {
    const DisplayId dummy1 = addDisplay("DUMMY1", {"1024x768", "800x600"});
    xrandr({"--output", "DUMMY1", "--off"});
    const Resolution current = GetDisplayResolution(dummy1);
    EXPECT_EQ(current.width, 0);
    EXPECT_EQ(current.height, 0);
    const OwnedModes modes(GetAllDisplayModes(dummy1));
    ASSERT_NE(modes, nullptr);
    // Compared with xrandr's count and not with 2, because a dummy output also lists the standard
    // modes besides those asked for.
    EXPECT_EQ(GetModesCount(static_cast<ModeList>(modes.get())),
              static_cast<ModeCount>(xrandr().output("DUMMY1").modes.size()));
    EXPECT_EQ(GetDisplayRotation(dummy1), 0);
}

// XIDs that are not a connected output: protocol errors the library must turn into failure
// results, without a crash or a line of the server's errors.
TEST_F(DisplayQueries, WhatIsNotAConnectedOutputGivesFailureResults) {
    const auto state = xrandr();
    const DisplayId disconnected = state.output("DUMMY7").id;
    const DisplayId mode = state.output("DUMMY0").currentMode()->id;
    // In turn: no id at all, an output with nothing connected, an id that exists but names a mode,
    // and the largest value an X resource id can have.
    for (const DisplayId display : {0u, disconnected, mode, 0x1fffffffu}) {
        SCOPED_TRACE(display);
        const std::vector<std::string> lines = stderrLinesOf([display] {
            EXPECT_EQ(GetAllDisplayModes(display), nullptr);
            const Resolution current = GetDisplayResolution(display);
            EXPECT_EQ(current.width, 0);
            EXPECT_EQ(current.refreshRate, 0);
            EXPECT_EQ(GetMaxSupportedResolution(display).width, 0);
            EXPECT_EQ(GetDisplayRotation(display), 0);
            // Starts at a value no failure would give, so that the 0 below proves the call wrote
            // the count.
            int count = 77;
            void* entries = GetDisplayAllResolutionsNew(display, &count);
            EXPECT_EQ(count, 0);
            std::free(entries);
            // Both setters get a size DUMMY0 could show, so the width check after the loop would
            // notice one that fell back to the main display.
            EXPECT_FALSE(SetDisplayResolutionEx(display, Resolution{1024, 768, 60}));
            EXPECT_FALSE(SetDisplayResolutionNew(display, Resolution{1024, 768, 60}));
        });
        for (const std::string& line : lines) {
            // Other lines on stderr are accepted; only the text that Xlib's default error handler
            // prints fails the test.
            EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("X Error")));
        }
    }
    EXPECT_EQ(xrandr().output("DUMMY0").width, 2048) << "nothing changed";
}

TEST_F(DisplayQueries, ScreenFramesOnePerRectangleMainFirst) {
    addDisplay("DUMMY1", {"1024x768"});
    // DUMMY2 covers exactly DUMMY1's rectangle, so three shown displays give two frames.
    addDisplay("DUMMY2", {"1024x768"}, {"--same-as", "DUMMY1"});
    xrandr({"--output", "DUMMY1", "--primary"});

    ScreenRect* rects = nullptr;
    const int count = GetScreenRects(&rects);
    // Takes the array before the first assertion that can leave the test, so it is freed on that
    // path too.
    const std::unique_ptr<ScreenRect, decltype(&std::free)> owned(rects, &std::free);
    ASSERT_EQ(count, 2);
    const auto frame = [](const ScreenRect& r) {
        return std::vector<double>{r.x, r.y, r.width, r.height};
    };
    // DUMMY1 is primary, so its frame comes first although DUMMY0 is the one at the origin.
    EXPECT_THAT(frame(rects[0]), ElementsAre(2048, 0, 1024, 768));
    EXPECT_THAT(frame(rects[1]), ElementsAre(0, 0, 2048, 1536));
}

TEST_F(DisplayQueries, ModeTableDescribesEachModeByItsXid) {
    const XrandrOutput dummy0 = xrandr().output("DUMMY0");
    int count = 0;
    ResolutionEntry* entries = GetDisplayAllResolutionsNew(dummy0.id, &count);
    const std::unique_ptr<ResolutionEntry, decltype(&std::free)> owned(entries, &std::free);
    ASSERT_EQ(count, static_cast<int>(dummy0.modes.size()));
    ASSERT_NE(entries, nullptr);
    for (int i = 0; i < count; ++i) {
        const auto& mode = dummy0.modes[static_cast<std::size_t>(i)];
        EXPECT_EQ(entries[i].width, mode.width) << i;
        EXPECT_EQ(entries[i].height, mode.height) << i;
        // The table holds whole rates, unlike the mode list: 60.004 becomes 60.
        EXPECT_EQ(entries[i].refreshRate, std::round(mode.refresh)) << i;
        EXPECT_EQ(entries[i].extraFloat, 1.0F) << i;
    }
    const ResolutionEntry current = GetDisplayCurResolutionNew(dummy0.id);
    EXPECT_EQ(current.width, 2048);
    EXPECT_EQ(current.height, 1536);
    EXPECT_EQ(current.refreshRate, 60);
}

}  // namespace
