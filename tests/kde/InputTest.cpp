// Special keys through KWin's fake input, the idle time from its idle notifier, and the scripts
// Plasma lacks, on a real KWin.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "KWinTest.h"

namespace {

using tovra::kdetest::KWinOptions;
using tovra::kdetest::KWinTest;
using tovra::kdetest::stderrLinesOf;

using Clock = std::chrono::steady_clock;

// Asks until the answer holds or the limit passes.
template <class Check>
bool eventually(Check check, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (check()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return check();
}

using KdeInput = KWinTest;

// KWin offers fake input only to clients of its own user, so keys go out from the tovra host run
// as that user (the library in another process of the session, as in a real host).
tovra::kdetest::PeerResult hostKey(const tovra::kdetest::KWin& kwin, const std::string& key) {
    return kwin.runPeer({TOVRA_HOST, "key", key});
}

TEST_F(KdeInput, SpecialKeysReachTheFocusedWindowAsLinuxKeys) {
    const auto peer = kwin().startPeer({TOVRA_KDE_KEY_PEER});
    ASSERT_EQ(peer->readLine(), "focused");
    const std::pair<const char*, int> keys[] = {{"mute", 113}, {"sound-up", 115}, {"play", 164}};
    for (const auto& [name, code] : keys) {
        const auto posted = hostKey(kwin(), name);
        EXPECT_EQ(posted.status, 0) << name << ": " << posted.error;
        EXPECT_EQ(peer->readLine(), "key " + std::to_string(code) + " 1") << name;
        EXPECT_EQ(peer->readLine(), "key " + std::to_string(code) + " 0") << name;
    }
}

TEST_F(KdeInput, AKeyWithoutALinuxCodeIsReportedAndNotPosted) {
    const auto peer = kwin().startPeer({TOVRA_KDE_KEY_PEER});
    ASSERT_EQ(peer->readLine(), "focused");
    const auto posted = hostKey(kwin(), "contrast-up");
    EXPECT_NE(posted.error.find("KDE: special key 11 has no Linux key code"), std::string::npos)
        << posted.error;
    EXPECT_EQ(peer->readLine(std::chrono::milliseconds(500)), "") << "nothing reached the window";
}

TEST_F(KdeInput, WithoutFakeInputKeysAreRefusedNamingWhatToInstall) {
    KWinOptions checked;
    checked.fakeInputForEveryone = false;
    startKWin(checked);
    const auto posted = hostKey(kwin(), "mute");
    EXPECT_NE(posted.error.find("X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input"),
              std::string::npos)
        << posted.error;
}

// Nothing touches the virtual outputs' input but our keys: the idle time grows from the start,
// and a key that fake input posts counts as input.
TEST_F(KdeInput, IdleTimeGrowsWithoutInputAndAKeyResetsIt) {
    const auto peer = kwin().startPeer({TOVRA_KDE_KEY_PEER});
    ASSERT_EQ(peer->readLine(), "focused");
    GetSystemHoldTime();  // the first call starts watching
    const auto watched = Clock::now();
    ASSERT_TRUE(eventually([] { return GetSystemHoldTime() >= 2; }, std::chrono::seconds(6)));
    // KWin's idle timer may fire a little early (a coarse Qt timer, within 5%).
    EXPECT_GE(Clock::now() - watched, std::chrono::milliseconds(1900));

    const auto posted = hostKey(kwin(), "mute");
    ASSERT_EQ(peer->readLine(), "key 113 1") << posted.status << posted.error;
    EXPECT_TRUE(eventually([] { return GetSystemHoldTime() == 0; }));
}

TEST_F(KdeInput, ScriptsAreNotAvailable) {
    const auto lines = stderrLinesOf([] { RunAppleScript("beep"); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("AppleScript error: scripts are not available on this desktop"),
              std::string::npos)
        << lines[0];
}

}  // namespace
