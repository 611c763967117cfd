// Switching through the public mode list, both forms, against the virtual desktop. Every test
// ends by checking that each copied mode list was released exactly once.
#include <cmath>
#include <limits>
#include <stdexcept>

#include "VirtualDesktopTest.h"

namespace {

using nlohmann::json;
using ::testing::ElementsAre;

// Fails equality and also any "less than" test on a difference, so in this file a NaN in either
// the size or the rate must match no mode.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The two forms side by side; failureLine is each form's line when no mode matches a request of
// 1280x800 at 60 Hz.
struct Form {
    const char* name;
    // Takes both forms behind one signature, with true for a mode that was applied, so a single
    // test body can drive either.
    bool (*set)(DisplayId, Resolution);
    const char* failureLine;
};

void PrintTo(const Form& tested, std::ostream* out) {
    *out << tested.name;
}

bool viaEx(DisplayId display, Resolution request) {
    return SetDisplayResolutionEx(display, request);
}

// The plain form answers with an int. Values other than 0 and 1 are reported as failures here, so
// that mapping 1 to true loses nothing unnoticed.
bool viaPlain(DisplayId display, Resolution request) {
    const int result = SetDisplayResolution(display, request);
    EXPECT_TRUE(result == 0 || result == 1) << result;
    return result == 1;
}

// Ex's line for "no match" has the same text as kSwitchFailedLine, so its log alone does not tell
// the two outcomes apart. The plain form has a separate line for each.
const Form kEx{"Ex", viaEx, "设置分辨率失败: 1280.000000x800.000000 @ 60.000000Hz"};
const Form kPlain{"Plain", viaPlain,
                  "未找到匹配的分辨率 1280.000000x800.000000,刷新率：60.000000Hz"};
// Tests that load no desktop of their own rely on display 1 offering this mode by default.
constexpr Resolution k1280x800At60{1280, 800, 60};
// Both forms log it when a matching mode did not take.
constexpr const char* kSwitchFailedLine = "设置分辨率失败: 1280.000000x800.000000 @ 60.000000Hz";

class ResolutionSwitching : public VirtualDesktopTest {
  protected:
    // The check comes before the base fixture tears anything down. GoogleTest also runs it after a
    // fatal assertion, so tests that stop early are covered as well.
    void TearDown() override {
        expectModeListsReleasedOnce();
        VirtualDesktopTest::TearDown();
    }

    // The full record of one successful switch on display 1. Comparing it whole means that an
    // additional operation, another option or an unfinished configuration fails the test.
    static json appliedTransaction(int modeIndex) {
        return {{"begin_status", 0},
                {"operations", {{{"op", "mode"}, {"display", 1}, {"mode_index", modeIndex}}}},
                {"completed", true},
                {"option", 2},
                {"status", 0}};
    }
};

class BothForms : public ResolutionSwitching, public ::testing::WithParamInterface<Form> {};

std::string formName(const ::testing::TestParamInfo<Form>& info) {
    return info.param.name;
}

// ---- Matching, shared by both forms ----

struct MatchCase {
    const char* name;
    // Width, height and refresh rate of each mode; the position in the vector is the mode index
    // that applied refers to.
    std::vector<std::tuple<int, int, double>> modes;
    double rotation;
    Resolution request;
    int applied;  // index of the mode applied, -1: none
};

void PrintTo(const MatchCase& tested, std::ostream* out) {
    *out << tested.name;
}

// The rate must differ by less than 1 Hz: 59.94 matches 60, while 59 and 61, exactly 1 away, do
// not. The first match wins over the nearest: 60.4 at index 1 is taken although 59.8 at index 2
// lies closer to 60. At 90 and 270 degrees a request for 1920x1080 looks for a 1080x1920 mode. A
// rate of -0.5 is not refused and lies within 1 Hz of a mode at 0.
const MatchCase kMatchCases[] = {
    {"ExactSize", {{1920, 1080, 60}, {1280, 720, 60}}, 0, {1280, 720, 60}, 1},
    {"Rotated180IsUpright", {{1080, 1920, 60}, {1920, 1080, 60}}, 180, {1920, 1080, 60}, 1},
    {"Rotated90TakesTheRequestSwapped",
     {{1920, 1080, 60}, {1080, 1920, 60}},
     90,
     {1920, 1080, 60},
     1},
    {"Rotated270TakesTheRequestSwapped",
     {{1920, 1080, 60}, {1080, 1920, 60}},
     270,
     {1920, 1080, 60},
     1},
    {"LessThanOneHertzApartMatches", {{1920, 1080, 59.94}}, 0, {1920, 1080, 60}, 0},
    {"OneHertzApartDoesNotMatch", {{1920, 1080, 59}, {1920, 1080, 61}}, 0, {1920, 1080, 60}, -1},
    {"ZeroHertzRequestMatchesZeroHertzMode",
     {{1920, 1080, 60}, {1920, 1080, 0}},
     0,
     {1920, 1080, 0},
     1},
    {"NegativeRefreshIsNotRefused", {{1920, 1080, 0}}, 0, {1920, 1080, -0.5}, 0},
    {"FirstOfTwoMatchesWins",
     {{1280, 720, 60}, {1920, 1080, 60.4}, {1920, 1080, 59.8}},
     0,
     {1920, 1080, 60},
     1},
    {"WidthNotANumberMatchesNothing", {{1920, 1080, 60}}, 0, {kNaN, 1080, 60}, -1},
    {"RefreshNotANumberMatchesNothing", {{1920, 1080, 60}}, 0, {1920, 1080, kNaN}, -1},
    {"EmptyList", {}, 0, {1920, 1080, 60}, -1},
};

class Matching : public ResolutionSwitching,
                 public ::testing::WithParamInterface<std::tuple<Form, MatchCase>> {};

TEST_P(Matching, AppliesTheFirstMatchingModeOrNothing) {
    const auto& [form, match] = GetParam();
    load({{"displays", {displayWithModes(1, match.modes, match.rotation)}}});
    // Read after load, since loading replaces the display and with it the current mode. The
    // failure branch compares against this value.
    const int before = TovraVD_CurrentModeIndex(1);

    const bool applied = form.set(1, match.request);

    // One copy is expected whether or not a mode matches; an empty list is still a list that has
    // to be released.
    EXPECT_EQ(TovraVD_ModeListCopies(), 1);
    if (match.applied >= 0) {
        EXPECT_TRUE(applied);
        EXPECT_EQ(transactions(), json::array({appliedTransaction(match.applied)}));
        EXPECT_EQ(TovraVD_CurrentModeIndex(1), match.applied);
        EXPECT_TRUE(logLines().empty());
    } else {
        EXPECT_FALSE(applied);
        EXPECT_EQ(TovraVD_TransactionCount(), 0);
        EXPECT_EQ(TovraVD_CurrentModeIndex(1), before);
        // Only the number of lines is checked, because Form::failureLine is written for 1280x800
        // at 60 Hz and these requests differ.
        EXPECT_EQ(logLines().size(), 1u);  // the form's failure line
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Matching,
                         ::testing::Combine(::testing::Values(kEx, kPlain),
                                            ::testing::ValuesIn(kMatchCases)),
                         [](const auto& tested) {
                             // Gives names such as Ex_ExactSize. GoogleTest accepts only letters,
                             // digits and underscores and requires each name to be unique, so a
                             // form or case name must keep to that.
                             return std::string(std::get<0>(tested.param).name) + "_" +
                                    std::get<1>(tested.param).name;
                         });

TEST_P(BothForms, AppliedModeIsWhatTheDisplayShowsNext) {
    ASSERT_TRUE(GetParam().set(1, k1280x800At60));
    TovraVD_ClearLog();
    const Resolution now = GetDisplayResolution(1);
    EXPECT_EQ(now.width, 1280);
    EXPECT_EQ(now.height, 800);
    EXPECT_EQ(now.refreshRate, 60);
}

TEST_P(BothForms, NoModeListEndsBeforeTheScan) {
    // The fault lasts for one call. The second request therefore fails because display 42 does not
    // exist, not because of the injection.
    TovraVD_InjectFault("copyAllDisplayModes", TOVRA_VD_FAULT_NO_RESULT, 0, 0, 1);
    EXPECT_FALSE(GetParam().set(1, k1280x800At60));
    EXPECT_FALSE(GetParam().set(42, k1280x800At60));  // no such display
    EXPECT_THAT(logLines(), ElementsAre("无法获取显示模式", "无法获取显示模式"));
    // A copy that gave no list is not counted, so there is nothing to release on tear-down.
    EXPECT_EQ(TovraVD_ModeListCopies(), 0);
    EXPECT_EQ(TovraVD_TransactionCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, BothForms, ::testing::Values(kEx, kPlain), formName);

// A step of the transaction that the platform refuses: the switch did not take.
class RefusedStep : public ResolutionSwitching,
                    public ::testing::WithParamInterface<std::tuple<Form, const char*>> {};

TEST_P(RefusedStep, IsNoSuccessEndsTheScanAndLogsTheSwitchingFailure) {
    const auto& [form, operation] = GetParam();
    // Both modes match, the second being 0.5 Hz off. As the fault strikes only once, a second
    // attempt would succeed and appear as a second transaction.
    load({{"displays", {displayWithModes(1, {{1280, 800, 60}, {1280, 800, 59.5}})}}});
    TovraVD_InjectFault(operation, TOVRA_VD_FAULT_STATUS, 1001, 0, 1);
    EXPECT_FALSE(form.set(1, k1280x800At60));
    ASSERT_EQ(TovraVD_TransactionCount(), 1);     // the second match is not tried
    EXPECT_TRUE(transactions()[0]["completed"]);  // a begun configuration is never left open
    EXPECT_EQ(transactions()[0]["option"], 2);
    EXPECT_EQ(TovraVD_CurrentModeIndex(1), 0);
    // The same single line for both forms: the plain form must not add its "no match" line,
    // because a match was found and the switch itself failed.
    EXPECT_THAT(logLines(), ElementsAre(kSwitchFailedLine));
}

INSTANTIATE_TEST_SUITE_P(Steps, RefusedStep,
                         ::testing::Combine(::testing::Values(kEx, kPlain),
                                            ::testing::Values("configureDisplayWithMode",
                                                              "completeConfiguration")),
                         [](const auto& tested) {
                             return std::string(std::get<0>(tested.param).name) + "_" +
                                    std::get<1>(tested.param);
                         });

// ---- Where the forms differ ----

TEST_F(ResolutionSwitching, RotationOffTheRightAnglesIsSidewaysForExAndMatchesNothingPlain) {
    load({{"displays", {displayWithModes(1, {{1920, 1080, 60}, {1080, 1920, 60}}, 45)}}});
    // The plain form goes first because it must leave no transaction behind; the one recorded
    // afterwards is then certainly Ex's. At 45 degrees Ex swaps the request and so picks index 1,
    // the 1080x1920 mode, over the upright one at index 0.
    EXPECT_EQ(SetDisplayResolution(1, {1920, 1080, 60}), 0);
    EXPECT_EQ(TovraVD_TransactionCount(), 0);
    EXPECT_TRUE(SetDisplayResolutionEx(1, {1920, 1080, 60}));
    EXPECT_EQ(transactions(), json::array({appliedTransaction(1)}));
}

TEST_F(ResolutionSwitching, FailureLinesPrintTheRequestWithSixDecimals) {
    EXPECT_FALSE(SetDisplayResolutionEx(1, {1234, 567, 60.25}));
    // NaN gets past Ex's check of the request, as the logged line is the switching failure and not
    // the one for an invalid request. It then matches no mode and prints as "nan" without
    // decimals.
    EXPECT_FALSE(SetDisplayResolutionEx(1, {kNaN, 1080, 60}));
    EXPECT_EQ(SetDisplayResolution(1, {1234, 567, 60.25}), 0);
    EXPECT_THAT(logLines(),
                ElementsAre("设置分辨率失败: 1234.000000x567.000000 @ 60.250000Hz",
                            "设置分辨率失败: nanx1080.000000 @ 60.000000Hz",
                            "未找到匹配的分辨率 1234.000000x567.000000,刷新率：60.250000Hz"));
}

class InvalidRequest : public ResolutionSwitching,
                       public ::testing::WithParamInterface<std::pair<DisplayId, Resolution>> {};

TEST_P(InvalidRequest, ExRefusesItWithoutTouchingAnyDisplayService) {
    // Any display service reached would throw out of the call.
    for (const char* operation : {"copyAllDisplayModes", "displayRotation", "beginConfiguration"}) {
        TovraVD_InjectFault(operation, TOVRA_VD_FAULT_OTHER_EXCEPTION, 0, 0, -1);
    }
    EXPECT_FALSE(SetDisplayResolutionEx(GetParam().first, GetParam().second));
    EXPECT_THAT(logLines(), ElementsAre("无效的显示器ID或分辨率"));
}

// Covers a zero display and widths or heights that are zero or negative, including negative zero,
// which equals 0, and negative infinity. The refresh rate has no case here, since even a negative
// one is accepted.
INSTANTIATE_TEST_SUITE_P(
    Requests, InvalidRequest,
    ::testing::Values(std::pair{DisplayId{0}, Resolution{1280, 800, 60}},
                      std::pair{DisplayId{1}, Resolution{0, 800, 60}},
                      std::pair{DisplayId{1}, Resolution{1280, -800, 60}},
                      std::pair{DisplayId{1}, Resolution{-0.0, 800, 60}},
                      std::pair{DisplayId{1},
                                Resolution{-std::numeric_limits<double>::infinity(), 800, 60}}));

TEST_F(ResolutionSwitching, PlainFormValidatesNothing) {
    // Display 0 is passed on to the platform and fails only for want of a mode list, whereas the
    // zero width on the next line goes through a whole scan.
    EXPECT_EQ(SetDisplayResolution(0, k1280x800At60), 0);
    EXPECT_EQ(SetDisplayResolution(1, {0, 800, 60}), 0);
    EXPECT_THAT(logLines(),
                ElementsAre("无法获取显示模式",
                            "未找到匹配的分辨率 0.000000x800.000000,刷新率：60.000000Hz"));
    EXPECT_EQ(TovraVD_ModeListCopies(), 1);  // display 1 was scanned
}

struct BeginFailure {
    const char* name;
    // Handed on to the fault injection: how many beginnings succeed first, then how many fail,
    // with -1 for each one after that.
    int callsToSkip, times;
    std::vector<int> beginStatuses;  // per transaction, in order
    int applied;                     // -1: nothing
};

void PrintTo(const BeginFailure& tested, std::ostream* out) {
    *out << tested.name;
}

class ExBeginFailure : public ResolutionSwitching,
                       public ::testing::WithParamInterface<BeginFailure> {};

TEST_P(ExBeginFailure, MovesOnToTheNextMatch) {
    // Modes 0 and 2 match and mode 1 does not. If the first beginning fails, the statuses are 1000
    // then 0, and mode 2 is applied. If each one fails, there are two transactions with status
    // 1000, none for mode 1, and nothing is applied.
    load({{"displays",
           {displayWithModes(1, {{1280, 800, 60}, {1024, 640, 60}, {1280, 800, 59.5}})}}});
    TovraVD_InjectFault("beginConfiguration", TOVRA_VD_FAULT_STATUS, 1000, GetParam().callsToSkip,
                        GetParam().times);

    EXPECT_EQ(SetDisplayResolutionEx(1, k1280x800At60), GetParam().applied >= 0);

    const json recorded = transactions();
    // Fatal, because the loop uses the position in one list to index the other.
    ASSERT_EQ(recorded.size(), GetParam().beginStatuses.size());
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        EXPECT_EQ(recorded[i]["begin_status"], GetParam().beginStatuses[i]) << i;
        // A configuration that did not begin is never configured.
        EXPECT_EQ(recorded[i]["operations"].empty(), GetParam().beginStatuses[i] != 0) << i;
    }
    if (GetParam().applied >= 0) {
        EXPECT_EQ(recorded.back(), appliedTransaction(GetParam().applied));
        EXPECT_TRUE(logLines().empty());
    } else {
        EXPECT_EQ(TovraVD_CurrentModeIndex(1), 0);
        // With each beginning refused, Ex runs out of modes and reports the same line as when none
        // matched.
        EXPECT_THAT(logLines(), ElementsAre(kEx.failureLine));
    }
}

INSTANTIATE_TEST_SUITE_P(Transactions, ExBeginFailure,
                         ::testing::Values(BeginFailure{"First", 0, 1, {1000, 0}, 2},
                                           BeginFailure{"Every", 0, -1, {1000, 1000}, -1}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The fault that sends Ex on to its next match ends the plain form's scan. It strikes once, so a
// second attempt would have applied the 59.5 Hz mode; the single transaction shows that none was
// made.
TEST_F(ResolutionSwitching, PlainFormDoesNotReadTheBeginningAndReportsTheFailedSwitch) {
    load({{"displays", {displayWithModes(1, {{1280, 800, 60}, {1280, 800, 59.5}})}}});
    TovraVD_InjectFault("beginConfiguration", TOVRA_VD_FAULT_STATUS, 1000, 0, 1);
    EXPECT_EQ(SetDisplayResolution(1, k1280x800At60), 0);
    ASSERT_EQ(TovraVD_TransactionCount(), 1);  // no second attempt
    EXPECT_EQ(transactions()[0]["begin_status"], 1000);
    EXPECT_THAT(logLines(), ElementsAre(kSwitchFailedLine));
}

TEST_F(ResolutionSwitching, ExReadsTheRotationBeforeTheCountAndPlainTheOtherWayRound) {
    // Whichever is read first decides which exception ends the call.
    TovraVD_InjectFault("displayRotation", TOVRA_VD_FAULT_PLATFORM_EXCEPTION, 0, 0, -1);
    TovraVD_InjectFault("modeCount", TOVRA_VD_FAULT_OTHER_EXCEPTION, 0, 0, -1);
    // False without an exception means the rotation was read first and its platform exception
    // caught. Had the count come first, the other kind would have escaped.
    EXPECT_FALSE(SetDisplayResolutionEx(1, k1280x800At60));
    // The throw means the plain form reaches the count first; reading the rotation first would
    // have returned 0 instead.
    EXPECT_THROW(SetDisplayResolution(1, k1280x800At60), std::runtime_error);
}

// ---- Exceptions from every operation of the scan and the switch ----

const char* const kScanOperations[] = {"displayRotation",
                                       "modeCount",
                                       "modeAt",
                                       "modePixelWidth",
                                       "modePixelHeight",
                                       "modeRefreshRate",
                                       "beginConfiguration",
                                       "configureDisplayWithMode",
                                       "completeConfiguration"};

class ScanException : public ResolutionSwitching,
                      public ::testing::WithParamInterface<std::tuple<Form, const char*>> {};

TEST_P(ScanException, PlatformExceptionIsCaughtLoggedAndEndsAsNoMatch) {
    const auto& [form, operation] = GetParam();
    TovraVD_InjectFault(operation, TOVRA_VD_FAULT_PLATFORM_EXCEPTION, 0, 0, -1);
    // Preset to true so that a call that does not assign it cannot pass as a refusal.
    bool applied = true;
    EXPECT_NO_THROW(applied = form.set(1, k1280x800At60));
    EXPECT_FALSE(applied);
    // Two lines in this order: the guard logs the exception, then control falls through to the
    // ordinary "no match" ending. The plain form thus reports no match even when the exception
    // came from switching to a matching mode.
    EXPECT_THAT(
        logLines(),
        ElementsAre(std::string("设置分辨率异常: injected platform exception in ") + operation,
                    form.failureLine));
    // Holds for completeConfiguration too: a switch whose last step throws leaves the display on
    // its earlier mode.
    EXPECT_EQ(TovraVD_CurrentModeIndex(1), 0);
    EXPECT_EQ(TovraVD_ModeListCopies(), 1);
}

TEST_P(ScanException, OtherExceptionPassesThroughWithTheListReleased) {
    const auto& [form, operation] = GetParam();
    TovraVD_InjectFault(operation, TOVRA_VD_FAULT_OTHER_EXCEPTION, 0, 0, -1);
    // The exception passes through the whole function, so the mode list has to be released during
    // unwinding; a release placed only at the normal exits would be skipped.
    EXPECT_THROW(form.set(1, k1280x800At60), std::runtime_error);
    EXPECT_TRUE(logLines().empty());
    EXPECT_EQ(TovraVD_ModeListCopies(), 1);  // released once: checked on tear-down
}

INSTANTIATE_TEST_SUITE_P(Operations, ScanException,
                         ::testing::Combine(::testing::Values(kEx, kPlain),
                                            ::testing::ValuesIn(kScanOperations)),
                         [](const auto& tested) {
                             return std::string(std::get<0>(tested.param).name) + "_" +
                                    std::get<1>(tested.param);
                         });

}  // namespace
