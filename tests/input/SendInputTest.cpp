// Special keys posted into the event stream and scripts run from source, against the virtual
// desktop.
#include <climits>
#include <cstdint>
#include <string>

#include "VirtualDesktopTest.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SpecialKeys : public VirtualDesktopTest {};

struct KeyCase {
    int keyCode;
    bool keyDown;
    // Kept unsigned so that the sign-extended values can be written as plain hex; the event's own
    // field is cast to match.
    std::uint64_t data1;  // the 64-bit field's bits
};

TEST_F(SpecialKeys, OneSystemDefinedEventPerCallWithEveryField) {
    // The low 16 bits of the key code go into bits 16 to 31, above 0x0A00 for down or 0x0B00 for
    // up: key 16 going up gives 0x0010'0B00. The result is widened as a signed 32-bit number, so
    // codes whose bit 15 is set, such as 0x8000, fill the upper half with ones. INT_MIN has
    // sixteen zero low bits and so matches key 0.
    const KeyCase cases[] = {
        {0, true, 0x0000'0A00},
        {16, false, 0x0010'0B00},
        {0x7FFF, true, 0x7FFF'0A00},
        {0x8000, true, 0xFFFF'FFFF'8000'0A00},   // bit 31 set: sign-extended
        {0xFFFF, false, 0xFFFF'FFFF'FFFF'0B00},  //
        {0x1'2345, true, 0x2345'0A00},           // only the low 16 bits count
        {0x1'8000, false, 0xFFFF'FFFF'8000'0B00},
        {-1, true, 0xFFFF'FFFF'FFFF'0A00},
        {INT_MIN, true, 0x0000'0A00},
        {INT_MAX, false, 0xFFFF'FFFF'FFFF'0B00},
    };
    for (const KeyCase& key : cases) {
        SCOPED_TRACE(testing::Message() << "key code " << key.keyCode << " down " << key.keyDown);
        // Clears the events and counts of the previous key, so that index 0 and the counts of 1
        // below belong to this one.
        TovraVD_Reset();
        SendSpecialKey(key.keyCode, key.keyDown);
        ASSERT_EQ(TovraVD_PostedEventCount(), 1);
        TovraVDEvent event{};
        ASSERT_TRUE(TovraVD_PostedEvent(0, &event));
        EXPECT_EQ(event.type, 14u);
        EXPECT_EQ(event.x, 0);
        EXPECT_EQ(event.y, 0);
        // The flags repeat the key state that data1 carries in its low 16 bits.
        EXPECT_EQ(event.modifierFlags, key.keyDown ? 0xA00u : 0xB00u);
        EXPECT_EQ(event.timestamp, 0);
        EXPECT_EQ(event.windowNumber, 0);
        EXPECT_FALSE(event.hasContext);
        EXPECT_EQ(event.subtype, 8);
        EXPECT_EQ(static_cast<std::uint64_t>(event.data1), key.data1);
        EXPECT_EQ(event.data2, -1);
        EXPECT_EQ(event.tapLocation, 0);
        // Asserted first because the release count is read by index. One release per copy means
        // neither a leak nor a double release.
        ASSERT_EQ(TovraVD_EventCopies(), 1);
        EXPECT_EQ(TovraVD_EventReleases(0), 1);
        EXPECT_THAT(logLines(), IsEmpty());
    }
}

TEST_F(SpecialKeys, EventWithoutLowLevelFormIsDroppedSilentlyAndReleased) {
    TovraVD_SetLowLevelEventsAvailable(false);
    SendSpecialKey(16, true);
    // Switched back on so that the second drop comes from the injected fault alone. The two calls
    // reach the missing form by different routes.
    TovraVD_SetLowLevelEventsAvailable(true);
    TovraVD_InjectFault("lowLevelForm", TOVRA_VD_FAULT_NO_RESULT, 0, 0, 1);
    SendSpecialKey(16, false);
    EXPECT_EQ(TovraVD_PostedEventCount(), 0);
    // Both events were created although neither was posted, so each still has to be released.
    ASSERT_EQ(TovraVD_EventCopies(), 2);
    EXPECT_EQ(TovraVD_EventReleases(0), 1);
    EXPECT_EQ(TovraVD_EventReleases(1), 1);
    EXPECT_THAT(logLines(), IsEmpty());

    // No event at all: nothing to post and nothing to release.
    TovraVD_InjectFault("createOtherEvent", TOVRA_VD_FAULT_NO_RESULT, 0, 0, 1);
    SendSpecialKey(16, true);
    EXPECT_EQ(TovraVD_PostedEventCount(), 0);
    // Still the two from before: a creation without a result adds no copy.
    EXPECT_EQ(TovraVD_EventCopies(), 2);
}

TEST_F(SpecialKeys, ExceptionWhilePostingPassesToTheHostAfterTheEventIsReleased) {
    for (TovraVDFault fault : {TOVRA_VD_FAULT_PLATFORM_EXCEPTION, TOVRA_VD_FAULT_OTHER_EXCEPTION}) {
        TovraVD_Reset();
        TovraVD_InjectFault("postEvent", fault, 0, 0, 1);
        // Any type is accepted because the loop injects two kinds of exception, and both must
        // leave SendSpecialKey.
        EXPECT_ANY_THROW(SendSpecialKey(0, true));
        ASSERT_EQ(TovraVD_EventCopies(), 1);
        // The release has to happen while the exception unwinds, as SendSpecialKey doesn't return
        // normally here.
        EXPECT_EQ(TovraVD_EventReleases(0), 1);
        EXPECT_EQ(TovraVD_PostedEventCount(), 0);
    }
}

class Scripts : public VirtualDesktopTest {};

TEST_F(Scripts, SourceIsRunOnceAsGivenAndItsResultDiscarded) {
    // Quotes, non-ASCII text and a line break would each show a source that was altered on its
    // way, and "return 42" gives the script a result to discard.
    const std::string source = "display dialog \"你好\" & (1 + 2)\nreturn 42";
    RunAppleScript(source.c_str());
    ASSERT_EQ(TovraVD_ScriptCount(), 1);
    EXPECT_EQ(TovraVD_ScriptSource(0), source);
    EXPECT_EQ(TovraVD_ScriptExecutions(0), 1);
    EXPECT_EQ(TovraVD_ScriptReleases(0), 1);
    EXPECT_THAT(logLines(), IsEmpty());
}

TEST_F(Scripts, FailureLogsItsErrorInformationOnceAndReturns) {
    struct Case {
        TovraVDScriptOutcome outcome;
        const char* errorInformation;  // null: the platform's usual text
    };
    const Case cases[] = {
        {TOVRA_VD_SCRIPT_COMPILE_ERROR, nullptr},
        {TOVRA_VD_SCRIPT_RUN_ERROR, nullptr},
        {TOVRA_VD_SCRIPT_COMPILE_ERROR, "{NSAppleScriptErrorNumber = -2741;}"},
        {TOVRA_VD_SCRIPT_RUN_ERROR, "100% failed: %s %@ %d"},  // not a format
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(testing::Message() << "outcome " << failure.outcome);
        TovraVD_Reset();
        TovraVD_SetScriptOutcome(failure.outcome, failure.errorInformation);
        // Read after the outcome is set and before the script runs. The cases with null thus
        // compare with whatever text the desktop supplies, with no copy of it here.
        const std::string information = TovraVD_ScriptErrorInformation();
        // With an empty text the expected line would shrink to its bare prefix and prove little.
        ASSERT_FALSE(information.empty());
        RunAppleScript("tell application \"Finder\" to frobnicate");
        // Exactly one line, with the text unchanged: "100% failed: %s %@ %d" must keep its percent
        // signs, which it wouldn't if it were used as a format string.
        EXPECT_THAT(logLines(), ElementsAre("AppleScript error: " + information));
        // One execution is expected for compile errors too, so they surface through running the
        // script and not in a separate step before it.
        EXPECT_EQ(TovraVD_ScriptExecutions(0), 1);
        EXPECT_EQ(TovraVD_ScriptReleases(0), 1);
    }
}

TEST_F(Scripts, NullSourceTouchesNothing) {
    for (const char* operation : {"createScript", "executeScript", "releaseScript"}) {
        // The faults act as tripwires: a call to any of these operations would raise an exception,
        // including calls that the script count doesn't show.
        TovraVD_InjectFault(operation, TOVRA_VD_FAULT_OTHER_EXCEPTION, 0, 0, -1);
    }
    RunAppleScript(nullptr);
    EXPECT_EQ(TovraVD_ScriptCount(), 0);
    EXPECT_THAT(logLines(), IsEmpty());
}

TEST_F(Scripts, SourceThatIsNotUtf8ConvertsToNoScript) {
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is a plain "(" and not a continuation byte,
    // so the text is malformed.
    RunAppleScript("beep \xC3\x28");
    EXPECT_EQ(TovraVD_ScriptCount(), 0);
    EXPECT_THAT(logLines(), IsEmpty());
}

TEST_F(Scripts, NoScriptObjectMeansNothingRunsAndNothingIsLogged) {
    // With this outcome a script that did run would log an error, so the empty log below shows
    // that none ran.
    TovraVD_SetScriptOutcome(TOVRA_VD_SCRIPT_COMPILE_ERROR, nullptr);
    TovraVD_InjectFault("createScript", TOVRA_VD_FAULT_NO_RESULT, 0, 0, 1);
    RunAppleScript("beep");
    EXPECT_EQ(TovraVD_ScriptCount(), 0);
    EXPECT_THAT(logLines(), IsEmpty());
}

TEST_F(Scripts, ExceptionWhileRunningPassesToTheHostAfterTheScriptIsReleased) {
    for (TovraVDFault fault : {TOVRA_VD_FAULT_PLATFORM_EXCEPTION, TOVRA_VD_FAULT_OTHER_EXCEPTION}) {
        TovraVD_Reset();
        TovraVD_InjectFault("executeScript", fault, 0, 0, 1);
        EXPECT_ANY_THROW(RunAppleScript("beep"));
        ASSERT_EQ(TovraVD_ScriptCount(), 1);
        EXPECT_EQ(TovraVD_ScriptReleases(0), 1);
        // An exception goes to the host as it is and isn't also logged as an AppleScript error.
        EXPECT_THAT(logLines(), IsEmpty());
    }
}

}  // namespace
