// Mirroring and extending against the virtual desktop.
#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "VirtualDesktopTest.h"

namespace {

using nlohmann::json;
using ::testing::ElementsAre;

// Loads a desktop of numbered displays, then mirrors or extends it, either one display at a time
// with SetDisplayMirrorOfDisplay or all secondary displays at once with SetDisplayModeType, where
// 0 mirrors and 1 extends. The outcome is read back from three places: the transactions the
// virtual desktop recorded, the mirror master of each display, and the screen rectangles. Log
// lines and injected faults show how the walk over the displays reports and survives failures.
class Arrangement : public VirtualDesktopTest {
  protected:
    // Displays by identifier, all online unless listed as offline.
    static json desktopOf(const std::vector<std::uint32_t>& ids, std::uint32_t main,
                          const std::vector<std::uint32_t>& offline = {}) {
        json displays = json::array();
        double x = 0;
        for (std::uint32_t id : ids) {
            json display = displayWithModes(id, {{1920, 1080, 60}});
            display["main"] = id == main;
            // Displays stand side by side in list order, 1920 apart: {3, 1, 4} gives x = 0, 1920
            // and 3840. The main display therefore sits at the origin only when it is listed
            // first.
            display["origin"] = {x, 0};
            display["online"] = std::find(offline.begin(), offline.end(), id) == offline.end();
            displays.push_back(display);
            x += 1920;
        }
        return {{"displays", displays}};
    }

    // Each transaction: one mirror operation of display onto master, completed permanently.
    static void expectMirrorTransactions(
        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& expected) {
        const json recorded = transactions();
        // Must stop the helper on a mismatch, as the loop below indexes the recorded list by the
        // expected length.
        ASSERT_EQ(recorded.size(), expected.size()) << recorded.dump();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const json& transaction = recorded[i];
            EXPECT_EQ(transaction["begin_status"], 0);
            EXPECT_TRUE(transaction["completed"]);
            EXPECT_EQ(transaction["option"], 2);
            ASSERT_EQ(transaction["operations"].size(), 1u) << transaction.dump();
            const json& operation = transaction["operations"][0];
            EXPECT_EQ(operation["op"], "mirror");
            EXPECT_EQ(operation["display"], expected[i].first) << "transaction " << i;
            EXPECT_EQ(operation["master"], expected[i].second) << "transaction " << i;
        }
    }

    static std::vector<ScreenRect> screenRects() {
        ScreenRect* rects = nullptr;
        // A null pointer makes the call allocate the array, which then belongs to this caller; the
        // entries are copied out before it is freed.
        const int count = GetScreenRects(&rects);
        std::vector<ScreenRect> list(rects, rects + count);
        std::free(rects);
        return list;
    }
};

TEST_F(Arrangement, MirroringItselfOrNoDisplayOpensNoTransaction) {
    load(desktopOf({5, 6}, 5));
    SetDisplayMirrorOfDisplay(5, 5);
    // Display 0 stands for no display as the first argument. As the second it ends mirroring,
    // which does open a transaction, as the next test shows for (2, 0).
    SetDisplayMirrorOfDisplay(0, 5);
    SetDisplayMirrorOfDisplay(0, 0);
    EXPECT_EQ(TovraVD_TransactionCount(), 0);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(Arrangement, MirrorTakesTheMastersFrameAndEndingItPlacesTheDisplayRight) {
    // The default desktop: display 1 (1440x900 points) with display 2 to its right.
    SetDisplayMirrorOfDisplay(2, 1);
    expectMirrorTransactions({{2, 1}});
    EXPECT_EQ(TovraVD_MirrorMaster(2), 1u);
    std::vector<ScreenRect> screens = screenRects();
    // A mirroring display keeps its entry in the screen list; only its frame changes to that of
    // its master.
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[1].x, 0);
    EXPECT_EQ(screens[1].width, 1440);
    EXPECT_EQ(screens[1].height, 900);

    // Ending the mirroring gives display 2 its own width of 1920 back and puts it at x = 1440, the
    // right edge of display 1.
    SetDisplayMirrorOfDisplay(2, 0);
    expectMirrorTransactions({{2, 1}, {2, 0}});
    EXPECT_EQ(TovraVD_MirrorMaster(2), 0u);
    screens = screenRects();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[1].x, 1440);
    EXPECT_EQ(screens[1].y, 0);
    EXPECT_EQ(screens[1].width, 1920);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(Arrangement, MirrorGivesEachSecondaryDisplayItsOwnTransaction) {
    // The main display sits in the middle of the list: it is skipped by identity.
    load(desktopOf({3, 1, 4}, 1));
    // Secondary displays are taken in list order, so 3 comes before 4 although the main display
    // stands between them.
    EXPECT_TRUE(SetDisplayModeType(0));
    expectMirrorTransactions({{3, 1}, {4, 1}});
    EXPECT_EQ(TovraVD_MirrorMaster(3), 1u);
    EXPECT_EQ(TovraVD_MirrorMaster(4), 1u);
    EXPECT_EQ(TovraVD_MirrorMaster(1), 0u);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(Arrangement, RefusedTransactionFailsTheWalkWhichStillArrangesTheOthers) {
    // A refused beginning leaves no configuration: configure and complete reach the platform
    // without one, are refused, and nothing throws.
    for (const char* operation :
         {"beginConfiguration", "configureMirrorOfDisplay", "completeConfiguration"}) {
        SCOPED_TRACE(operation);
        load(desktopOf({1, 2, 3}, 1));
        // The last two arguments are the calls to let through and the calls to fail. With 0 and 1
        // the fault hits display 2 only, so display 3 is still mirrored while the whole call
        // reports failure.
        TovraVD_InjectFault(operation, TOVRA_VD_FAULT_STATUS, 1000, 0, 1);
        EXPECT_FALSE(SetDisplayModeType(0));
        // The refused transaction is counted along with the one that succeeded, even when its
        // beginning was what failed.
        EXPECT_EQ(TovraVD_TransactionCount(), 2);
        EXPECT_EQ(TovraVD_MirrorMaster(2), 0u);
        EXPECT_EQ(TovraVD_MirrorMaster(3), 1u);
        EXPECT_TRUE(logLines().empty());

        // Extending reads the statuses the same way; the last display is refused this time.
        TovraVD_InjectFault(operation, TOVRA_VD_FAULT_STATUS, 1000, 1, 1);
        EXPECT_FALSE(SetDisplayModeType(1));
        EXPECT_EQ(TovraVD_MirrorMaster(3), 1u);
        // The fault was good for one call, so repeating the request now ends the mirroring that
        // display 3 had kept.
        EXPECT_TRUE(SetDisplayModeType(1));
        EXPECT_EQ(TovraVD_MirrorMaster(3), 0u);
    }
}

TEST_F(Arrangement, ExtendEndsMirroringOfEverySecondaryDisplay) {
    load(desktopOf({1, 2, 3}, 1));
    ASSERT_TRUE(SetDisplayModeType(0));
    EXPECT_TRUE(SetDisplayModeType(1));
    // The record runs on over both calls: two transactions that mirror, then two with master 0
    // that end it.
    expectMirrorTransactions({{2, 1}, {3, 1}, {2, 0}, {3, 0}});
    EXPECT_EQ(TovraVD_MirrorMaster(2), 0u);
    EXPECT_EQ(TovraVD_MirrorMaster(3), 0u);
    // Each display that stops mirroring is placed right of those already extended.
    const std::vector<ScreenRect> screens = screenRects();
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[0].x, 0);
    EXPECT_EQ(screens[1].x, 1920);
    // Display 2 ends at 1920 + 1920 = 3840, which is where display 3 goes.
    EXPECT_EQ(screens[2].x, 3840);
}

TEST_F(Arrangement, FewerThanTwoOnlineDisplaysIsLoggedAndChangesNothing) {
    struct Case {
        json desktop;
        const char* line;
    };
    // An offline display does not count: two displays with one offline log the same number as a
    // single display.
    const std::vector<Case> cases = {
        {desktopOf({1, 2}, 1, {2}), "显示器数量: 1"},
        {desktopOf({1}, 1), "显示器数量: 1"},
        {json{{"displays", json::array()}}, "显示器数量: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop.dump());
        load(c.desktop);
        // Type 7 is unknown, yet it logs the display count like 0 and 1 do, so the count is
        // checked before the type.
        for (int type : {0, 1, 7}) {
            // The three types share one loaded desktop, so without clearing, the lines of earlier
            // types would pile up and break the exact match.
            TovraVD_ClearLog();
            EXPECT_FALSE(SetDisplayModeType(type));
            EXPECT_THAT(logLines(), ElementsAre(c.line));
        }
        EXPECT_EQ(TovraVD_TransactionCount(), 0);
    }
}

TEST_F(Arrangement, OfflineDisplaysAreLeftAlone) {
    load(desktopOf({1, 2, 3}, 1, {2}));
    EXPECT_TRUE(SetDisplayModeType(0));
    expectMirrorTransactions({{3, 1}});
}

TEST_F(Arrangement, OnlyTheFirstTenOnlineDisplaysAreConsidered) {
    const std::vector<std::uint32_t> eleven = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

    // The main display is among the first ten here, which leaves nine to mirror, 2 to 10; display
    // 11 is online but not reached.
    load(desktopOf(eleven, 1));
    EXPECT_TRUE(SetDisplayModeType(0));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (std::uint32_t id = 2; id <= 10; ++id) {
        expected.emplace_back(id, 1);
    }
    expectMirrorTransactions(expected);
    EXPECT_EQ(TovraVD_MirrorMaster(11), 0u);

    // A main display beyond the first ten is not listed, so all ten listed ones mirror it.
    load(desktopOf(eleven, 11));
    EXPECT_TRUE(SetDisplayModeType(0));
    expected.clear();
    for (std::uint32_t id = 1; id <= 10; ++id) {
        expected.emplace_back(id, 11);
    }
    // Only the ten transactions of the second walk are expected, as loading a desktop starts the
    // record afresh.
    expectMirrorTransactions(expected);
}

TEST_F(Arrangement, UnknownTypeIsLoggedPerSecondaryDisplayAndFails) {
    // 2 and -1 are the nearest values on either side of the known types 0 and 1.
    for (int type : {7, -1, 2}) {
        SCOPED_TRACE(type);
        load(desktopOf({1, 2, 3}, 1));
        const std::string line = "SetDisplayModeType type: " + std::to_string(type);
        EXPECT_FALSE(SetDisplayModeType(type));
        // Two secondary displays, two identical lines: the walk goes on after the first unknown
        // type instead of stopping there.
        EXPECT_THAT(logLines(), ElementsAre(line, line));
        EXPECT_EQ(TovraVD_TransactionCount(), 0);
    }
    load(desktopOf({1, 2}, 1));
    EXPECT_FALSE(SetDisplayModeType(7));
    EXPECT_THAT(logLines(), ElementsAre("SetDisplayModeType type: 7"));
}

TEST_F(Arrangement, PlatformExceptionAnywhereInTheWalkIsLoggedAndFails) {
    // Skips let the first secondary display through, so a fault in its transaction's operations
    // fires while the second one is arranged.
    const std::vector<std::pair<const char*, int>> faults = {
        {"onlineDisplayList", 0},        {"mainDisplayId", 0},         {"beginConfiguration", 1},
        {"configureMirrorOfDisplay", 1}, {"completeConfiguration", 1},
    };
    for (const auto& [operation, skip] : faults) {
        SCOPED_TRACE(operation);
        load(desktopOf({1, 2, 3}, 1));
        // With skip 0 the fault strikes before any display is arranged; with skip 1 display 2 is
        // finished and the fault strikes on display 3.
        TovraVD_InjectFault(operation, TOVRA_VD_FAULT_PLATFORM_EXCEPTION, 0, skip, 1);
        EXPECT_FALSE(SetDisplayModeType(0));
        EXPECT_THAT(logLines(),
                    ElementsAre(std::string("SetDisplayModeType 异常: injected platform "
                                            "exception in ") +
                                operation));
        // Unlike a refused status, an exception ends the walk, but what was completed before it
        // stays: display 2 keeps its master when skip is 1.
        EXPECT_EQ(TovraVD_MirrorMaster(3), 0u);
        EXPECT_EQ(TovraVD_MirrorMaster(2), skip == 1 ? 1u : 0u);
    }
}

TEST_F(Arrangement, OtherExceptionsPassThroughTheGuard) {
    for (const char* operation : {"onlineDisplayList", "configureMirrorOfDisplay"}) {
        SCOPED_TRACE(operation);
        load(desktopOf({1, 2, 3}, 1));
        TovraVD_InjectFault(operation, TOVRA_VD_FAULT_OTHER_EXCEPTION, 0, 0, 1);
        // Only platform exceptions become a logged false. Any other kind must reach the caller,
        // and without a log line, so that the two cases cannot be confused.
        EXPECT_THROW(SetDisplayModeType(0), std::runtime_error);
        EXPECT_TRUE(logLines().empty());
    }
}

}  // namespace
