// Rotation with confirmation against the virtual desktop, whose clock moves only when the library
// sleeps: a 10-second wait takes no real time.
#include <stdexcept>
#include <string>

#include "VirtualDesktopTest.h"

namespace {

// Each test sets up the simulated desktop, calls SetDisplayRotation and compares its answer with
// what the desktop recorded: printed text, requests, pauses, elapsed virtual time or releases. The
// helpers build the expected messages and check the pauses and releases. Elapsed time is measured
// from start_, so a test that resets the desktop or sets the clock must read start_ again before
// the call whose wait it measures.
class Rotation : public VirtualDesktopTest {
  protected:
    void SetUp() override {
        VirtualDesktopTest::SetUp();
        // Read after the base set-up, so that nothing the base does to the clock counts as
        // waiting.
        start_ = TovraVD_ClockMilliseconds();
    }

    // Both ends are included: waitingLines(2, 1, 2) gives the lines for seconds 1 and 2 of screen
    // 2. If first is greater than last, the result is empty.
    static std::string waitingLines(int display, unsigned first, unsigned last) {
        std::string lines;
        for (unsigned seconds = first; seconds <= last; ++seconds) {
            lines += "Waited " + std::to_string(seconds) + " of 10 seconds for screen " +
                     std::to_string(display) + " to complete rotating\n";
        }
        return lines;
    }

    static std::string output() { return TovraVD_StandardOutput(); }
    static std::string errors() { return TovraVD_StandardError(); }
    std::int64_t waitedMilliseconds() const { return TovraVD_ClockMilliseconds() - start_; }

    // The wait pauses briefly between polls instead of spinning.
    static void expectShortPauses(int count) {
        // A wrong count lets the loop go on, but the first pause of a wrong length ends the
        // helper, so a wait of 1000 pauses gives one failure instead of 1000.
        EXPECT_EQ(TovraVD_SleepCount(), count);
        for (int i = 0; i < TovraVD_SleepCount(); ++i) {
            ASSERT_EQ(TovraVD_SleepMilliseconds(i), 10) << "sleep " << i;
        }
    }

    // A release count of 0 is a leak and 2 a double release. With no copies the loop checks
    // nothing, so a test that depends on an object having been obtained asserts the copy count
    // itself.
    static void expectDisplayObjectsReleased() {
        for (int copy = 0; copy < TovraVD_DisplayObjectCopies(); ++copy) {
            EXPECT_EQ(TovraVD_DisplayObjectReleases(copy), 1) << "display object " << copy;
        }
        EXPECT_EQ(TovraVD_OutstandingObjects(), 0);
    }

    std::int64_t start_ = 0;
};

TEST_F(Rotation, RotationAlreadyInPlaceIsConfirmedAtOnce) {
    // The first reading already matches, so no pause is taken and no message printed, yet the
    // request is still made.
    TovraVD_SetRotation(2, 90);
    EXPECT_TRUE(SetDisplayRotation(2, 90));
    EXPECT_EQ(output(), "");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(TovraVD_SleepCount(), 0);
    EXPECT_EQ(TovraVD_RotationRequests(), std::string(R"([{"degrees":90,"display":2}])"));
    ASSERT_EQ(TovraVD_DisplayObjectCopies(), 1);
    expectDisplayObjectsReleased();
}

TEST_F(Rotation, RotationThatShowsAfterThreeSecondsReportsEachWholeSecond) {
    // Three seconds in pauses of 10 ms make 300 sleeps. Only seconds 1 and 2 are announced,
    // because at second 3 the rotation is seen before a line for it is printed.
    TovraVD_SetRotationDelay(2, 3);
    EXPECT_TRUE(SetDisplayRotation(2, 90));
    EXPECT_EQ(output(), waitingLines(2, 1, 2));
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(TovraVD_Rotation(2), 90);
    EXPECT_EQ(waitedMilliseconds(), 3000);
    expectShortPauses(300);
    expectDisplayObjectsReleased();
    EXPECT_TRUE(logLines().empty());
}

TEST_F(Rotation, RotationThatNeverShowsGivesUpAfterTenSeconds) {
    // With a delay of -1 the rotation does not show at all. The wait runs its full 10 seconds,
    // 1000 pauses of 10 ms, and second 10 gets its line too.
    TovraVD_SetRotationDelay(2, -1);
    EXPECT_FALSE(SetDisplayRotation(2, 270));
    EXPECT_EQ(output(), waitingLines(2, 1, 10));
    EXPECT_EQ(errors(), "Unable to confirm if screen 2 successfully rotated to degree:270\n");
    EXPECT_EQ(waitedMilliseconds(), 10000);
    expectShortPauses(1000);
    // The request stays made; only the confirmation is missing.
    EXPECT_EQ(TovraVD_RotationRequests(), std::string(R"([{"degrees":270,"display":2}])"));
    EXPECT_EQ(TovraVD_Rotation(2), 0);
    expectDisplayObjectsReleased();
}

TEST_F(Rotation, RotationShowingAtTheLimitIsReadBeforeGivingUp) {
    // The rotation shows just when the wait would end. The lines stop at 9 because the reading at
    // second 10 succeeds.
    TovraVD_SetRotationDelay(1, 10);
    EXPECT_TRUE(SetDisplayRotation(1, 180));
    EXPECT_EQ(output(), waitingLines(1, 1, 9));
    EXPECT_EQ(errors(), "");
}

TEST_F(Rotation, WholeSecondsFollowTheClockNotThePollCount) {
    // Starting 5 ms before a whole second, the first second is reached on the first pause.
    TovraVD_SetClockMilliseconds(1'800'000'000'995);
    // The clock has jumped since SetUp, and the jump must not count as waiting.
    start_ = TovraVD_ClockMilliseconds();
    // The whole seconds change 5 ms and 1005 ms after the start, so seconds 1 and 2 are both
    // announced before the rotation shows at 2000 ms. From a start on a whole second, the line for
    // second 2 would be missing.
    TovraVD_SetRotationDelay(2, 2);
    EXPECT_TRUE(SetDisplayRotation(2, 90));
    EXPECT_EQ(output(), waitingLines(2, 1, 2));
    EXPECT_EQ(waitedMilliseconds(), 2000);
}

TEST_F(Rotation, MissingDisplayObjectRequestsNothingButStillWaits) {
    for (bool byFault : {false, true}) {
        SCOPED_TRACE(byFault ? "creation gives no object" : "display has no object");
        // Output and requests are compared as a whole, so the second pass must not see those of
        // the first.
        TovraVD_Reset();
        start_ = TovraVD_ClockMilliseconds();
        if (byFault) {
            TovraVD_InjectFault("createDisplayObject", TOVRA_VD_FAULT_NO_RESULT, 0, 0, 1);
        } else {
            TovraVD_SetDisplayObjectAvailable(2, false);
        }
        EXPECT_FALSE(SetDisplayRotation(2, 90));
        EXPECT_EQ(TovraVD_RotationRequests(), std::string("[]"));
        EXPECT_EQ(output(), waitingLines(2, 1, 10));
        EXPECT_EQ(errors(), "Unable to confirm if screen 2 successfully rotated to degree:90\n");
        EXPECT_EQ(waitedMilliseconds(), 10000);
    }
    // Nothing to request, but the display already shows the rotation.
    TovraVD_SetRotation(2, 90);
    TovraVD_ClearFaults();
    EXPECT_TRUE(SetDisplayRotation(2, 90));
}

TEST_F(Rotation, RotationIsComparedExactly) {
    // 89.5 reads as 90 in whole degrees, yet it is not the requested rotation.
    TovraVD_SetDisplayObjectAvailable(1, false);
    // Without a display object no request is made, so the display stays at 89.5 during the whole
    // wait instead of turning to 90.
    TovraVD_SetRotation(1, 89.5);
    EXPECT_EQ(GetDisplayRotation(1), 90);
    EXPECT_FALSE(SetDisplayRotation(1, 90));
    EXPECT_EQ(errors(), "Unable to confirm if screen 1 successfully rotated to degree:90\n");
}

TEST_F(Rotation, ClockThatStepsBackEndsTheWaitAtOnce) {
    TovraVD_SetRotationDelay(2, -1);
    TovraVD_SetClockStepPerRead(-5000);  // the second reading is five seconds before the first
    EXPECT_FALSE(SetDisplayRotation(2, 90));
    // The elapsed count is unsigned, so minus five seconds reads as 2^64 - 5.
    EXPECT_EQ(output(),
              "Waited 18446744073709551611 of 10 seconds for screen 2 to complete "
              "rotating\n");
    EXPECT_EQ(errors(), "Unable to confirm if screen 2 successfully rotated to degree:90\n");
    // The huge count is past the limit of 10, so the wait ends after one message and before its
    // first pause.
    EXPECT_EQ(TovraVD_SleepCount(), 0);
}

TEST_F(Rotation, ExceptionDuringTheWaitPassesThroughAndReleasesTheDisplayObject) {
    for (TovraVDFault fault : {TOVRA_VD_FAULT_PLATFORM_EXCEPTION, TOVRA_VD_FAULT_OTHER_EXCEPTION}) {
        TovraVD_Reset();
        TovraVD_SetRotationDelay(2, -1);
        // Five readings pass and the sixth throws. The rotation never shows, so the wait is still
        // polling by then.
        TovraVD_InjectFault("displayRotation", fault, 0, 5, 1);
        EXPECT_THROW(SetDisplayRotation(2, 90), std::exception);
        ASSERT_EQ(TovraVD_DisplayObjectCopies(), 1);
        expectDisplayObjectsReleased();
    }
}

}  // namespace
