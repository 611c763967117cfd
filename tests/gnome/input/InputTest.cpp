// Idle time, special keys, sleep and scripts on a real headless Mutter.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "MutterTest.h"

namespace {

using tovra::gnometest::gdbusCall;
using tovra::gnometest::MutterTest;
using tovra::gnometest::stderrLinesOf;

using Input = MutterTest;

// Asks Mutter directly, past the library, for the idle time. The reply looks like "(uint64
// 1100,)": the number starts 7 characters after the start of "uint64 ", and stoull stops at the
// comma.
std::uint64_t mutterIdleMilliseconds(const tovra::gnometest::MutterSession& session) {
    const std::string reply =
        gdbusCall(session, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                  "org.gnome.Mutter.IdleMonitor.GetIdletime");
    return std::stoull(reply.substr(reply.find("uint64 ") + 7));
}

TEST_F(Input, TheIdleTimeIsMuttersAndASpecialKeyIsInputThatEndsIt) {
    // A little over a second, because GetSystemHoldTime counts whole seconds and has to reach 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_GE(GetSystemHoldTime(), 1);
    EXPECT_GE(mutterIdleMilliseconds(session()), 1000u);

    const auto lines = stderrLinesOf([] {
        SendSpecialKey(TOVRA_KEYTYPE_SOUND_UP, true);
        SendSpecialKey(TOVRA_KEYTYPE_SOUND_UP, false);
    });
    EXPECT_TRUE(lines.empty()) << lines.front();
    // Without the key the idle time would be 1100 ms or more by now, so a value below 1000 shows
    // that it started again.
    EXPECT_LT(mutterIdleMilliseconds(session()), 1000u) << "Mutter took the key as user input";
    EXPECT_EQ(GetSystemHoldTime(), 0);
}

// The focused window of a client of ours receives the key as the keysym the table names.
TEST_F(Input, TheFocusedWindowGetsTheKeysKeysym) {
    const std::filesystem::path printed = session().runtimeFolder() / "background-peer.out";
    const auto printedText = [&printed] {
        std::ifstream in(printed);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    SendSpecialKey(TOVRA_KEYTYPE_DOWN_ARROW, true);  // the seat's keyboard, for the client
    SendSpecialKey(TOVRA_KEYTYPE_DOWN_ARROW, false);
    const pid_t client = tovra::gnometest::startPeer(session(), {TOVRA_KEY_CLIENT});
    // Searches everything printed so far, not just what is new, and looks once more after the
    // deadline. The text may span several lines.
    const auto waitFor = [&printedText](const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (printedText().find(line) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return printedText().find(line) != std::string::npos;
    };
    // Keys go to the window that has the focus, so none is sent for checking before the client
    // reports it.
    EXPECT_TRUE(waitFor("focused\n")) << printedText();
    SendSpecialKey(TOVRA_KEYTYPE_SOUND_UP, true);
    SendSpecialKey(TOVRA_KEYTYPE_SOUND_UP, false);
    SendSpecialKey(TOVRA_KEYTYPE_PLAY, true);
    // One search for all three lines, so they must come in this order with nothing between them.
    // Play has not been released yet, and the expected text ends with its press.
    EXPECT_TRUE(
        waitFor("key XF86AudioRaiseVolume down\nkey XF86AudioRaiseVolume up\n"
                "key XF86AudioPlay down\n"))
        << printedText();
    // Lets go of Play while the client still runs, so that no key stays held down in the session.
    SendSpecialKey(TOVRA_KEYTYPE_PLAY, false);
    kill(client, SIGTERM);
    waitpid(client, nullptr, 0);
}

TEST_F(Input, AKeyWithoutAKeysymPostsNothingAndSaysSo) {
    // This key type has no entry to translate into a keysym, so the call ends with one line that
    // says so.
    const auto lines = stderrLinesOf([] { SendSpecialKey(TOVRA_KEYTYPE_CONTRAST_UP, true); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("has no keysym"), std::string::npos) << lines[0];
}

TEST_F(Input, ScriptsAreNotAvailable) {
    const auto lines = stderrLinesOf([] { RunAppleScript("beep"); });
    // RunAppleScript reports the refusal only through this line, so the test has no result to
    // check.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("scripts are not available on this desktop"), std::string::npos)
        << lines[0];
}

TEST_F(Input, SleepWithoutLogindFailsAndSaysWhy) {
    // The system bus is one that does not exist: nothing can be suspended.
    setenv("DBUS_SYSTEM_BUS_ADDRESS",
           ("unix:path=" + (session().runtimeFolder() / "no-system-bus").string()).c_str(), 1);
    int status = 0;
    const auto lines = stderrLinesOf([&status] { status = Standby(); });
    // A wait status keeps the exit code in its second byte: 1 * 256 = 256.
    EXPECT_EQ(status, 256) << "what system() reports for a command that exited with 1";
    // More than one line may be written on the way, and only the last has to name logind.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("GNOME: logind did not suspend"), std::string::npos)
        << lines.back();
}

}  // namespace
