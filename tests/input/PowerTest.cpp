// Sleep, the idle time and the input section of a scenario, against the virtual desktop.
#include <climits>
#include <string>

#include "VirtualDesktopTest.h"

namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Power : public VirtualDesktopTest {};

TEST_F(Power, StandbyRunsTheSleepCommandAndReturnsItsRawStatus) {
    // Exit 0, exit 1 and exit 127 as wait statuses, a killed child, a shell that did not start.
    for (int status : {0, 0x100, 0x7F00, 9, -1}) {
        SCOPED_TRACE(testing::Message() << "status " << status);
        TovraVD_Reset();
        TovraVD_SetShellStatus(status);
        EXPECT_EQ(Standby(), status);
        ASSERT_EQ(TovraVD_ShellCommandCount(), 1);
        EXPECT_STREQ(TovraVD_ShellCommand(0), "pmset sleepnow");
    }
    EXPECT_THAT(logLines(), IsEmpty());
}

TEST_F(Power, HoldTimeIsWholeIdleSecondsTruncatedTowardZero) {
    const std::pair<long, int> cases[] = {
        {0, 0},
        {999, 0},
        {1000, 1},
        {2900, 2},
        {59'999, 59},
        {86'400'000, 86'400},
        {-2900, -2},                   // input stamped ahead of the clock: toward zero, not down
        {3'000'000'000'000, INT_MAX},  // beyond int: held to the range, not undefined
    };
    for (const auto& [idleMs, seconds] : cases) {
        TovraVD_SetIdleMilliseconds(idleMs);
        EXPECT_EQ(GetSystemHoldTime(), seconds) << idleMs << " ms idle";
    }
    // Hardware input combined, any input event type.
    const json queries = json::parse(TovraVD_IdleQueries());
    ASSERT_FALSE(queries.empty());
    EXPECT_EQ(queries[0], json({{"source_state", 1}, {"event_type", 0xFFFFFFFFu}}));
}

TEST_F(Power, IdleTimeGrowsWithTheClockAndAKeyResetsIt) {
    TovraVD_SetIdleMilliseconds(0);
    TovraVD_AdvanceClock(2900);
    EXPECT_EQ(GetSystemHoldTime(), 2);
    SendSpecialKey(7, true);
    EXPECT_EQ(GetSystemHoldTime(), 0);
    TovraVD_AdvanceClock(1500);
    EXPECT_EQ(GetSystemHoldTime(), 1);

    // A key that never reached the stream is no input.
    TovraVD_SetLowLevelEventsAvailable(false);
    SendSpecialKey(7, false);
    EXPECT_EQ(GetSystemHoldTime(), 1);
}

TEST_F(Power, ScenarioSectionSetsTheInputSideAndSurvivesADescription) {
    load({{"input",
           {{"idle_ms", 2900},
            {"low_level_form", false},
            {"script_outcome", "run_error"},
            {"script_error", "boom"},
            {"shell_status", 256}}}});
    const std::string described = TovraVD_DescribeDesktop();
    ASSERT_TRUE(TovraVD_LoadScenario(described.c_str())) << TovraVD_LastError();
    EXPECT_EQ(GetSystemHoldTime(), 2);
    EXPECT_EQ(Standby(), 256);
    SendSpecialKey(16, true);
    EXPECT_EQ(TovraVD_PostedEventCount(), 0);
    RunAppleScript("beep");
    EXPECT_THAT(logLines(), ElementsAre("AppleScript error: boom"));

    EXPECT_FALSE(TovraVD_LoadScenario(R"({"input": {"script_outcome": "maybe"}})"));
}

}  // namespace
