// Special keys and the idle time on a real headless sway: our keys reach a window of ours (the
// test client prints what it receives) beside wtype's, and the idle time grows without input
// and falls back to 0 after a key.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "SwayTest.h"

namespace {

using tovra::wlrtest::stderrLinesOf;
using tovra::wlrtest::SwayTest;

using Input = SwayTest;

TEST_F(Input, SpecialKeysReachTheFocusedWindowBesideWtypesKeys) {
    auto client = sway().startPeer({std::getenv("TOVRA_TEST_CLIENT")});
    // Our first key brings the seat its keyboard; the window gets the focus with it.
    SendSpecialKey(TOVRA_KEYTYPE_UP_ARROW, true);
    SendSpecialKey(TOVRA_KEYTYPE_UP_ARROW, false);
    ASSERT_TRUE(client.waitFor("focus"));

    struct Case {
        int code;
        const char* keysym;
    };
    for (const Case& key : {Case{TOVRA_KEYTYPE_SOUND_UP, "XF86AudioRaiseVolume"},
                            Case{TOVRA_KEYTYPE_PLAY, "XF86AudioPlay"},
                            Case{TOVRA_KEYTYPE_ILLUMINATION_TOGGLE, "XF86KbdLightOnOff"}}) {
        SendSpecialKey(key.code, true);
        SendSpecialKey(key.code, false);
        EXPECT_TRUE(client.waitFor(std::string("key ") + key.keysym + " pressed")) << key.keysym;
        EXPECT_EQ(client.nextLine().value_or("(none)"),
                  std::string("key ") + key.keysym + " released");
    }

    // The lock key locks, as a keyboard's does: the client sees the Caps Lock modifier locked,
    // and unlocked by the next press.
    SendSpecialKey(TOVRA_KEYTYPE_CAPS_LOCK, true);
    SendSpecialKey(TOVRA_KEYTYPE_CAPS_LOCK, false);
    EXPECT_TRUE(client.waitFor("key Caps_Lock pressed"));
    EXPECT_TRUE(client.waitFor("caps locked"));
    SendSpecialKey(TOVRA_KEYTYPE_CAPS_LOCK, true);
    SendSpecialKey(TOVRA_KEYTYPE_CAPS_LOCK, false);
    EXPECT_TRUE(client.waitFor("caps unlocked"));

    const auto typed = sway().run({"wtype", "-k", "XF86AudioMute"});
    ASSERT_EQ(typed.status, 0) << typed.error;
    EXPECT_TRUE(client.waitFor("key XF86AudioMute pressed"));
    SendSpecialKey(TOVRA_KEYTYPE_NEXT, true);
    EXPECT_TRUE(client.waitFor("key XF86AudioNext pressed")) << "ours still after wtype's";
}

TEST_F(Input, AKeyWithoutAKeysymLogsOneLineAndSendsNothing) {
    const auto lines = stderrLinesOf([] { SendSpecialKey(TOVRA_KEYTYPE_CONTRAST_UP, true); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("special key 11 has no keysym"), std::string::npos) << lines[0];
}

TEST_F(Input, IdleTimeGrowsWithoutInputAndEndsWithAKey) {
    GetSystemHoldTime();  // the clock starts with its first reading
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    const int idle = GetSystemHoldTime();
    EXPECT_GE(idle, 2);
    EXPECT_LE(idle, 3);
    SendSpecialKey(TOVRA_KEYTYPE_UP_ARROW, true);
    SendSpecialKey(TOVRA_KEYTYPE_UP_ARROW, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(GetSystemHoldTime(), 0);
}

TEST_F(Input, ScriptsAreNotAvailable) {
    const auto lines = stderrLinesOf([] { RunAppleScript("return 1"); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("scripts are not available on this desktop"), std::string::npos)
        << lines[0];
}

TEST_F(Input, NoCompositorPostsNothingAndTheHostStaysAlive) {
    sway().stop();
    const auto lines = stderrLinesOf([] {
        SendSpecialKey(TOVRA_KEYTYPE_MUTE, true);
        EXPECT_EQ(GetSystemHoldTime(), 0);
    });
    EXPECT_FALSE(lines.empty());
}

}  // namespace
