// How a transaction's changes become Mutter's whole layout, on states with monitors of several
// modes, which headless Mutter's virtual monitors (one mode each) cannot show.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DisplayLayout.h"

namespace {

using tovra::gnome::DisplayId;
using tovra::gnome::LayoutChange;
using tovra::gnome::LogicalMonitor;
using tovra::gnome::Monitor;
using tovra::gnome::MonitorIdentity;
using tovra::gnome::MonitorMode;
using tovra::gnome::MonitorState;
using tovra::gnome::planLayout;
using tovra::gnome::PlannedLogical;

// The id is built from the size with a fixed "@60", so equal sizes on two monitors share one id,
// and mode(1024, 768) is the "1024x768@60" that the tests below ask for.
MonitorMode mode(int width, int height, bool current = false) {
    MonitorMode made;
    made.id = std::to_string(width) + "x" + std::to_string(height) + "@60";
    made.width = width;
    made.height = height;
    made.refresh = 60;
    made.supportedScales = {1.0, 2.0};
    made.current = current;
    return made;
}

// DP-1 (1920x1080 shown; also 1280x720, 1024x768) at the left, primary; HDMI-1 (1280x720 shown;
// also 1024x768) at its right.
MonitorState twoMonitors() {
    MonitorState state;
    // At scale 1.0 a logical monitor is as wide as its mode, so the x positions in these tests can
    // be read straight from the mode widths.
    state.layoutMode = tovra::gnome::kLogicalLayout;
    state.monitors = {{{"DP-1", "V", "P", "1"},
                       0,
                       {mode(1920, 1080, true), mode(1280, 720), mode(1024, 768)},
                       ""},
                      {{"HDMI-1", "V", "Q", "2"}, 0, {mode(1280, 720, true), mode(1024, 768)}, ""}};
    // The zeros given above as ids are placeholders. This call has to come before any idOf(), or
    // both monitors would be looked up as display 0.
    tovra::gnome::assignDisplayIds(state.monitors);
    // Logical monitors refer to monitors by identity, not by id or index. The second one's x of
    // 1920 is DP-1's width, so a change to DP-1's current mode here needs the same change there.
    state.logicalMonitors = {{0, 0, 1.0, 0, true, {state.monitors[0].identity}},
                             {1920, 0, 1.0, 0, false, {state.monitors[1].identity}}};
    return state;
}

DisplayId idOf(const MonitorState& state, const std::string& connector) {
    for (const Monitor& monitor : state.monitors) {
        if (monitor.identity.connector == connector) {
            return monitor.id;
        }
    }
    // Zero is no neutral answer: as a Mirror change's master it asks for extending. A misspelt
    // connector therefore alters what a test requests instead of stopping it.
    return 0;
}

// "x,y:connector=mode+connector=mode*" per logical monitor, "*" marking the primary.
std::vector<std::string> text(const std::vector<PlannedLogical>& layout) {
    std::vector<std::string> lines;
    for (const PlannedLogical& logical : layout) {
        std::string line = std::to_string(logical.x) + "," + std::to_string(logical.y) + ":";
        for (const auto& monitor : logical.monitors) {
            // The line ends in ':' just before its first monitor, because mode ids end in "@60".
            // That is how the "+" is left out there.
            line += (line.back() == ':' ? "" : "+") + monitor.connector + "=" + monitor.modeId;
        }
        // The transform is written only when it isn't zero and stands before the primary's mark,
        // as in "0,0:DP-1=1920x1080@60 t1*".
        line += logical.transform != 0 ? " t" + std::to_string(logical.transform) : "";
        lines.push_back(line + (logical.primary ? "*" : ""));
    }
    return lines;
}

TEST(LayoutPlan, MirroringTakesTheMastersSizeOrTheLargestCommonOneOrRefuses) {
    MonitorState state = twoMonitors();
    const DisplayId dp = idOf(state, "DP-1");
    const DisplayId hdmi = idOf(state, "HDMI-1");

    // HDMI-1 lacks 1920x1080: the largest size both have is 1280x720.
    auto planned = planLayout(state, {{LayoutChange::Kind::Mirror, hdmi, {}, dp}});
    // The common sizes are 1280x720 and 1024x768, and the first has more pixels (921,600 against
    // 786,432). Two logical monitors become one, with the master listed first.
    EXPECT_EQ(text(planned.logicalMonitors),
              std::vector<std::string>{"0,0:DP-1=1280x720@60+HDMI-1=1280x720@60*"});

    // DP-1 mirroring HDMI-1 keeps the master's 1280x720, which DP-1 has.
    planned = planLayout(state, {{LayoutChange::Kind::Mirror, dp, {}, hdmi}});
    EXPECT_EQ(text(planned.logicalMonitors),
              std::vector<std::string>{"0,0:HDMI-1=1280x720@60+DP-1=1280x720@60*"})
        << "the primary follows into the master's logical monitor";

    // Index 1 is HDMI-1. Replacing its modes leaves its id and identity alone, so hdmi still names
    // it, but 800x600 is a size DP-1 doesn't have.
    state.monitors[1].modes = {mode(800, 600, true)};
    planned = planLayout(state, {{LayoutChange::Kind::Mirror, hdmi, {}, dp}});
    // A refusal yields no layout at all, not a partial one, and the reason names the master.
    EXPECT_TRUE(planned.logicalMonitors.empty());
    EXPECT_NE(planned.refusal.find("shares none with DP-1"), std::string::npos) << planned.refusal;
}

TEST(LayoutPlan, ChangesOfSizeLayTheRowOutAgainAndOthersKeepTheirPlaces) {
    const MonitorState state = twoMonitors();
    const DisplayId dp = idOf(state, "DP-1");
    const DisplayId hdmi = idOf(state, "HDMI-1");
    struct Case {
        const char* what;
        // Each change lists its kind, the display, a mode id, the master to mirror (0 to extend)
        // and, for a rotation, the transform.
        std::vector<LayoutChange> changes;
        std::vector<std::string> expected;
    };
    // HDMI-1's x is the sum to check: DP-1 is 1024 wide in the smaller mode and 1080 wide once
    // 1920x1080 is turned. In the last case mirroring has already taken DP-1 down to 1280x720 and
    // extending doesn't restore 1920x1080, so HDMI-1 lands at 1280.
    const std::vector<Case> cases = {
        {"a smaller mode moves the monitor at its right",
         {{LayoutChange::Kind::Mode, dp, "1024x768@60", 0}},
         {"0,0:DP-1=1024x768@60*", "1024,0:HDMI-1=1280x720@60"}},
        {"a turned monitor is as wide as it was high",
         {{LayoutChange::Kind::Rotation, dp, {}, 0, 1}},
         {"0,0:DP-1=1920x1080@60 t1*", "1080,0:HDMI-1=1280x720@60"}},
        {"the same size changes no place",
         {{LayoutChange::Kind::Mode, hdmi, "1280x720@60", 0}},
         {"0,0:DP-1=1920x1080@60*", "1920,0:HDMI-1=1280x720@60"}},
        {"extending a display on its own leaves it where it is",
         {{LayoutChange::Kind::Mirror, hdmi, {}, 0}},
         {"0,0:DP-1=1920x1080@60*", "1920,0:HDMI-1=1280x720@60"}},
        {"mirroring then extending in one transaction puts it back at the right",
         {{LayoutChange::Kind::Mirror, hdmi, {}, dp}, {LayoutChange::Kind::Mirror, hdmi, {}, 0}},
         {"0,0:DP-1=1280x720@60*", "1280,0:HDMI-1=1280x720@60"}},
    };
    for (const Case& c : cases) {
        // The state is const, so every case starts from the same two monitors and their order in
        // the table doesn't matter.
        const auto planned = planLayout(state, c.changes);
        EXPECT_TRUE(planned.refusal.empty()) << c.what << ": " << planned.refusal;
        EXPECT_EQ(text(planned.logicalMonitors), c.expected) << c.what;
    }
}

TEST(LayoutPlan, AModeTheMonitorLacksOrAnUnknownDisplayIsRefused) {
    const MonitorState state = twoMonitors();
    const DisplayId hdmi = idOf(state, "HDMI-1");
    // DP-1 does have 1920x1080@60, so this also shows that a mode is looked up on the display
    // being changed and not among all monitors.
    EXPECT_NE(planLayout(state, {{LayoutChange::Kind::Mode, hdmi, "1920x1080@60", 0}})
                  .refusal.find("HDMI-1 has no mode 1920x1080@60"),
              std::string::npos);
    // The mode id is one both monitors have, which leaves the display id as the reason for
    // refusing. Assigned ids start at 1, as the next test checks.
    EXPECT_NE(planLayout(state, {{LayoutChange::Kind::Mode, 0, "1280x720@60", 0}})
                  .refusal.find("no monitor has display id 0"),
              std::string::npos);
}

TEST(LayoutPlan, DisplayIdsAreSmallDistinctAndFollowTheMonitors) {
    std::vector<Monitor> monitors;
    // These monitors differ in their connector alone; the other three identity fields are equal.
    // Distinct ids therefore can't come from those three.
    for (int i = 0; i < 40; ++i) {
        monitors.push_back({{"DP-" + std::to_string(i), "V", "P", "S"}, 0, {}, ""});
    }
    tovra::gnome::assignDisplayIds(monitors);
    std::vector<DisplayId> seen;
    for (const Monitor& monitor : monitors) {
        EXPECT_GE(monitor.id, 1u);
        EXPECT_LE(monitor.id, tovra::gnome::kLargestDisplayId);
        // Counted before the id is added to seen, otherwise each monitor would find itself.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), monitor.id), 0) << monitor.id;
        seen.push_back(monitor.id);
    }
    std::vector<Monitor> reordered(monitors.rbegin(), monitors.rend());
    tovra::gnome::assignDisplayIds(reordered);
    // DP-0 is first in the original list and last in the reversed one, so both sides are the same
    // monitor.
    EXPECT_EQ(reordered.back().id, monitors.front().id) << "not the order Mutter lists them in";
}

}  // namespace
