// Arming faults through the control API, and the call counts the fault matrix is built from.
#include <new>
#include <stdexcept>

#include "VirtualDesktopTest.h"

namespace {

using nlohmann::json;

// The tests arm faults on operations by name, call the library, and check what reaches the caller
// and what was counted. A call counts even when a fault ends it; clearing the faults keeps the
// counts, and a reset empties them.
class FaultInjection : public VirtualDesktopTest {};

TEST_F(FaultInjection, ReleasesRefuseThrowingFaultsAndAreStillCounted) {
    const char* const releases[] = {"releaseModeList", "releaseDisplayMode", "releaseDisplayObject",
                                    "releaseEvent",    "releaseScript",      "releaseImage",
                                    "releaseBitmap"};
    for (const char* release : releases) {
        for (TovraVDFault fault : {TOVRA_VD_FAULT_PLATFORM_EXCEPTION,
                                   TOVRA_VD_FAULT_OTHER_EXCEPTION, TOVRA_VD_FAULT_ALLOCATION}) {
            // The last two arguments are the calls to skip and the times to fire; 0 and -1 ask for
            // the fault on every call.
            EXPECT_FALSE(TovraVD_InjectFault(release, fault, 0, 0, -1)) << release << fault;
            EXPECT_EQ(std::string(TovraVD_LastError()),
                      std::string(release) + " cannot throw: a release cannot fail");
        }
        // Faults that do not throw are harmless there.
        EXPECT_TRUE(TovraVD_InjectFault(release, TOVRA_VD_FAULT_NO_RESULT, 0, 0, -1)) << release;
        EXPECT_STREQ(TovraVD_LastError(), "");
    }
    // Nothing that would throw was armed: the releases run and count.
    ReleaseModes(GetAllDisplayModes(1));
    // The no-result faults are still armed for every call here, so the counts of 1 also show that
    // they do not suppress a release.
    GetDisplayResolution(1);
    EXPECT_EQ(TovraVD_OperationCallCount("releaseModeList"), 1);
    EXPECT_EQ(TovraVD_OperationCallCount("releaseDisplayMode"), 1);
    EXPECT_EQ(TovraVD_ModeListReleases(0), 1);
    EXPECT_EQ(TovraVD_ModeReleases(0), 1);

    EXPECT_FALSE(TovraVD_InjectFault(nullptr, TOVRA_VD_FAULT_NO_RESULT, 0, 0, 1));
    EXPECT_STREQ(TovraVD_LastError(), "no operation given");
}

TEST_F(FaultInjection, AllocationFailureReachesTheHostAsStdBadAlloc) {
    ASSERT_TRUE(TovraVD_InjectFault("mainDisplayId", TOVRA_VD_FAULT_ALLOCATION, 0, 0, 1));
    EXPECT_THROW(GetMainDisplayID(), std::bad_alloc);
    // The fault was armed for one call and is used up, so the next call answers normally.
    EXPECT_EQ(GetMainDisplayID(), 1u);
}

TEST_F(FaultInjection, CallsCountWhetherOrNotAFaultFiresUntilTheReset) {
    // One call is skipped, so the second reading throws. With the reading after the faults are
    // cleared, that makes three counted calls.
    TovraVD_InjectFault("displayRotation", TOVRA_VD_FAULT_OTHER_EXCEPTION, 0, 1, 1);
    GetDisplayRotation(1);
    EXPECT_THROW(GetDisplayRotation(1), std::runtime_error);
    TovraVD_ClearFaults();
    GetDisplayRotation(2);
    EXPECT_EQ(TovraVD_OperationCallCount("displayRotation"), 3);
    EXPECT_EQ(TovraVD_OperationCallCount("modeCount"), 0);
    EXPECT_EQ(TovraVD_OperationCallCount(nullptr), 0);
    EXPECT_EQ(json::parse(TovraVD_OperationCalls()), (json{{"displayRotation", 3}}));

    TovraVD_Reset();
    EXPECT_EQ(json::parse(TovraVD_OperationCalls()), json::object());
}

}  // namespace
