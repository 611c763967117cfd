// Mirroring and extending on a real Xorg dummy server, checked with xrandr.
#include <gtest/gtest.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

// Modes of sizes that the dummy driver does not list, so that only the outputs they are added
// to offer them.
void addOddModes(const std::string& display) {
    using tovra::x11test::runXrandr;
    runXrandr(display, {"--newmode", "1000x700odd", "58", "1000", "1032", "1136", "1272", "700",
                        "703", "713", "731"});
    runXrandr(display, {"--newmode", "1111x777odd", "65", "1111", "1148", "1284", "1444", "777",
                        "780", "786", "806"});
    runXrandr(display, {"--addmode", "DUMMY0", "1000x700odd"});
}

struct MirrorCase {
    const char* what;
    std::vector<std::string> secondModes;
    const char* masterMode;         // before
    int masterWidth, masterHeight;  // after
    int secondWidth, secondHeight;
};

class Mirroring : public DummyServerTest, public ::testing::WithParamInterface<MirrorCase> {};

// Mirroring as a user expects it: the master's size when the second display has it, else the
// largest size both have, the master switched to it. (Every dummy output lists the standard
// modes, so two always share a size; MirrorPlanTest has the displays that share none.)
TEST_P(Mirroring, TakesTheMastersSizeElseTheLargestCommonOneElseTheDisplaysOwn) {
    const MirrorCase& row = GetParam();
    addOddModes(display());
    xrandr({"--output", "DUMMY0", "--mode", row.masterMode});
    addDisplay("DUMMY1", row.secondModes);

    EXPECT_TRUE(SetDisplayModeType(0));
    const auto state = xrandr();
    const auto& master = state.output("DUMMY0");
    const auto& mirror = state.output("DUMMY1");
    EXPECT_EQ(master.width, row.masterWidth);
    EXPECT_EQ(master.height, row.masterHeight);
    EXPECT_EQ(mirror.x, master.x);
    EXPECT_EQ(mirror.y, master.y);
    EXPECT_EQ(mirror.width, row.secondWidth);
    EXPECT_EQ(mirror.height, row.secondHeight);
    EXPECT_EQ(state.screenWidth, std::max(row.masterWidth, row.secondWidth));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mirroring,
    ::testing::Values(
        MirrorCase{"MastersSizeShared", {"800x600", "1024x768"}, "1024x768", 1024, 768, 1024, 768},
        MirrorCase{"LargestCommonSize",
                   {"1111x777odd", "800x600"},
                   "1000x700odd",
                   2048,
                   1536,
                   2048,
                   1536}),
    [](const auto& test) { return std::string(test.param.what); });

struct ExtendCase {
    const char* what;
    std::vector<std::string> arrange;  // after DUMMY1 (1024x768) mirrors DUMMY0 (2048x1536)
    int expectedX, expectedY;
};

class Extending : public DummyServerTest, public ::testing::WithParamInterface<ExtendCase> {};

// A mirror ends with the display beside the others whenever it overlaps one, not only when the
// two are equal; a display already apart stays where it is.
TEST_P(Extending, PlacesAnOverlappingDisplayBesideTheOthers) {
    const ExtendCase& row = GetParam();
    addDisplay("DUMMY1", {"1024x768"}, {"--same-as", "DUMMY0"});
    xrandr(row.arrange);

    EXPECT_TRUE(SetDisplayModeType(1));
    const auto state = xrandr();
    EXPECT_EQ(state.output("DUMMY1").x, row.expectedX);
    EXPECT_EQ(state.output("DUMMY1").y, row.expectedY);
    EXPECT_EQ(state.output("DUMMY1").width, 1024);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Extending,
    ::testing::Values(
        ExtendCase{"LargerThanTheMaster", {"--output", "DUMMY0", "--mode", "800x600"}, 800, 0},
        ExtendCase{"PartlyOverTheMaster", {"--output", "DUMMY1", "--pos", "500x300"}, 2048, 0},
        ExtendCase{"ApartBelowTheMaster", {"--output", "DUMMY1", "--pos", "0x1536"}, 0, 1536}),
    [](const auto& test) { return std::string(test.param.what); });

// The case users meet: a mirror, the main display switched to a smaller size, then extending.
TEST_F(Arrangement, MirrorSwitchThenExtendLeavesNoDisplayOverlapping) {
    const DisplayId main = idOf("DUMMY0");
    addDisplay("DUMMY1", {"1024x768", "800x600"});
    ASSERT_TRUE(SetDisplayModeType(0));
    ASSERT_TRUE(SetDisplayResolutionEx(main, Resolution{800, 600, 60.32}));
    EXPECT_TRUE(SetDisplayModeType(1));
    const auto state = xrandr();
    const auto& second = state.output("DUMMY1");
    EXPECT_GE(second.x, state.output("DUMMY0").width);
    EXPECT_EQ(state.screenWidth, second.x + second.width);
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

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// Another client that moves one output's CRTC as fast as XCB allows: its change reaches the
// library's event listener right behind the mark of the query before it, which xrandr, a whole
// process, is too slow to do.
class FastMover {
  public:
    FastMover(const std::string& display, DisplayId output)
        : c_(xcb_connect(display.c_str(), nullptr), &xcb_disconnect),
          output_(static_cast<xcb_randr_output_t>(output)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data;
        const Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
            xcb_randr_get_screen_resources_current_reply(
                c_.get(), xcb_randr_get_screen_resources_current(c_.get(), screen->root), nullptr));
        if (!resources) {
            throw std::runtime_error("no RandR resources");
        }
        configTimestamp_ = resources->config_timestamp;
        const Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            c_.get(), xcb_randr_get_output_info(c_.get(), output_, configTimestamp_), nullptr));
        if (!info) {
            throw std::runtime_error("no such output");
        }
        crtc_ = info->crtc;
        mode_ = crtcInfo()->mode;
    }

    // Returns once the server has made the change.
    bool moveTo(int x, int y) {
        const auto cookie = xcb_randr_set_crtc_config(
            c_.get(), crtc_, XCB_CURRENT_TIME, configTimestamp_, static_cast<std::int16_t>(x),
            static_cast<std::int16_t>(y), mode_, XCB_RANDR_ROTATION_ROTATE_0, 1, &output_);
        const Reply<xcb_randr_set_crtc_config_reply_t> reply(
            xcb_randr_set_crtc_config_reply(c_.get(), cookie, nullptr));
        return reply && reply->status == XCB_RANDR_SET_CONFIG_SUCCESS;
    }

    std::pair<int, int> position() {
        const Reply<xcb_randr_get_crtc_info_reply_t> crtc = crtcInfo();
        return {crtc->x, crtc->y};
    }

  private:
    Reply<xcb_randr_get_crtc_info_reply_t> crtcInfo() {
        Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
            c_.get(), xcb_randr_get_crtc_info(c_.get(), crtc_, configTimestamp_), nullptr));
        if (!crtc) {
            throw std::runtime_error("no CRTC shows the output");
        }
        return crtc;
    }

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c_;
    xcb_randr_output_t output_;
    xcb_timestamp_t configTimestamp_ = 0;
    xcb_randr_crtc_t crtc_ = 0;
    xcb_randr_mode_t mode_ = 0;
};

// The same rule when the other client's change comes a moment after our query, many times over:
// a transaction that planned from the state its query kept would move the display beside the
// main one, to 2048x0.
TEST_F(Arrangement, ATransactionRightAfterAnotherClientsChangePlansFromIt) {
    const DisplayId dummy1 = addDisplay("DUMMY1", {"1024x768"});
    const DisplayId main = idOf("DUMMY0");
    FastMover mover(display(), dummy1);
    for (int round = 0; round < 100; ++round) {
        ASSERT_TRUE(mover.moveTo(0, 0));
        ASSERT_EQ(GetMainDisplayID(), main);
        ASSERT_TRUE(mover.moveTo(2048, 300));
        SetDisplayMirrorOfDisplay(dummy1, 0);
        ASSERT_EQ(mover.position(), std::make_pair(2048, 300)) << "round " << round;
    }
}

TEST_F(Arrangement, OneConnectedOutputAmongSixteenIsOneDisplay) {
    const auto lines = stderrLinesOf([] { EXPECT_FALSE(SetDisplayModeType(0)); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("显示器数量: 1"), std::string::npos) << lines[0];
}

}  // namespace
