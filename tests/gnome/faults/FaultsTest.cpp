// A compositor or bus that goes away, or a bus that never answers: failure results within the
// call's deadline, one log line per outage, and the library working again once Mutter is back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "MutterTest.h"

namespace {

using tovra::gnometest::MutterSession;
using tovra::gnometest::MutterTest;
using tovra::gnometest::stderrLinesOf;
using Clock = std::chrono::steady_clock;

using Faults = MutterTest;

TEST_F(Faults, MutterGoneGivesFailureResultsWithOneLineAndABusBackIsUsedAgain) {
    ASSERT_NE(GetMainDisplayID(), 0u);
    session().stopMutter();
    const auto lines = stderrLinesOf([] {
        EXPECT_EQ(GetMainDisplayID(), 0u);
        EXPECT_EQ(GetAllDisplayModes(1), nullptr);
        ScreenRect* rects = nullptr;
        EXPECT_EQ(GetScreenRects(&rects), 0);
        std::free(rects);
        EXPECT_EQ(GetSystemHoldTime(), 0);
    });
    ASSERT_EQ(lines.size(), 1u) << "one line for the outage, not one per call";
    EXPECT_NE(lines[0].find("GNOME: the session bus is not answering"), std::string::npos)
        << lines[0];

    session_.reset();  // bus and all
    session_.emplace(MutterSession::start());
    session_->useAsSession();
    EXPECT_NE(GetMainDisplayID(), 0u) << "a new connection to the new bus";
}

TEST_F(Faults, NoBusAtAllGivesFailureResultsWithOneLine) {
    ASSERT_NE(GetMainDisplayID(), 0u);
    setenv("DBUS_SESSION_BUS_ADDRESS",
           ("unix:path=" + (session().runtimeFolder() / "no-bus").string()).c_str(), 1);
    session().stop();
    const auto lines = stderrLinesOf([] {
        EXPECT_EQ(GetMainDisplayID(), 0u);
        EXPECT_EQ(GetDisplayRotation(1), 0);
        EXPECT_EQ(GetSystemHoldTime(), 0);
        SendSpecialKey(TOVRA_KEYTYPE_MUTE, true);
    });
    ASSERT_EQ(lines.size(), 1u) << lines.back();
    EXPECT_NE(lines[0].find("cannot connect to the session bus"), std::string::npos) << lines[0];
}

// A compositor that hangs (stopped, as one stuck in a long frame) while the bus answers: the call
// ends at its deadline, and once Mutter goes on the next call is answered.
TEST_F(Faults, AHungMutterHoldsACallNoLongerThanItsDeadline) {
    ASSERT_NE(GetMainDisplayID(), 0u);
    ASSERT_EQ(kill(session().mutterPid(), SIGSTOP), 0);
    const auto started = Clock::now();
    const auto lines = stderrLinesOf([] { EXPECT_EQ(GetMainDisplayID(), 0u); });
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(lines.size(), 1u);
    ASSERT_EQ(kill(session().mutterPid(), SIGCONT), 0);
    EXPECT_NE(GetMainDisplayID(), 0u);
}

// A socket that takes connections and never says a word: each call ends at its deadline.
TEST_F(Faults, ABusThatNeverAnswersHoldsACallNoLongerThanItsDeadline) {
    ASSERT_NE(GetMainDisplayID(), 0u) << "a connection to this test's bus is kept";
    const std::string path = (session().runtimeFolder() / "silent-bus").string();
    const int silent = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    session().stop();  // the kept connection breaks; the next one reaches the silent socket
    const auto started = Clock::now();
    const auto lines = stderrLinesOf([] { EXPECT_EQ(GetMainDisplayID(), 0u); });
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(lines.size(), 1u);
    close(silent);
}

}  // namespace
