// Special keys, the idle time and scripts on a real Xorg dummy server: keys posted through XTEST
// reach the fixture client as the expected keysyms, and count as input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TovraAppKit/TovraAppKit.h"
#include "XServer.h"

namespace {

using tovra::x11test::FixtureClient;
using tovra::x11test::LogCapture;
using tovra::x11test::runPeer;
using tovra::x11test::XServer;

class Input : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<XServer>(XServer::xorgDummy());
        server_->useAsDisplay();
        // A keyboard map with the XF86 media and brightness keys.
        ASSERT_EQ(runPeer(server_->display(),
                          {"setxkbmap", "-rules", "evdev", "-model", "pc105", "-layout", "us"})
                      .status,
                  0);
    }
    static void TearDownTestSuite() { server_.reset(); }

    // The key events the fixture reported, up to `count` of them.
    static std::vector<std::string> received(FixtureClient& client, std::size_t count) {
        std::vector<std::string> lines;
        while (lines.size() < count) {
            const auto line = client.process().readLine(std::chrono::seconds(5));
            if (!line) {
                break;
            }
            lines.push_back(*line);
        }
        return lines;
    }

    static std::string keyboardMap() {
        return runPeer(server_->display(), {"xmodmap", "-pke"}).output;
    }

    static std::unique_ptr<XServer> server_;
};

std::unique_ptr<XServer> Input::server_;

struct KeyCase {
    int code;
    const char* keysym;
};

TEST_F(Input, SpecialKeysArriveAsTheirXKeysyms) {
    FixtureClient client({"--keys"});
    const std::vector<KeyCase> cases = {
        {0, "0x1008ff13"},   // volume up: XF86AudioRaiseVolume
        {1, "0x1008ff11"},   // volume down
        {7, "0x1008ff12"},   // mute
        {2, "0x1008ff02"},   // brightness up: XF86MonBrightnessUp
        {16, "0x1008ff14"},  // play
        {17, "0x1008ff17"},  // next
        {18, "0x1008ff16"},  // previous
        {14, "0x1008ff2c"},  // eject
    };
    for (const KeyCase& key : cases) {
        SendSpecialKey(key.code, true);
        SendSpecialKey(key.code, false);
        EXPECT_EQ(received(client, 2),
                  (std::vector<std::string>{std::string("press ") + key.keysym,
                                            std::string("release ") + key.keysym}))
            << "special key " << key.code;
    }
}

TEST_F(Input, KeyWithoutCounterpartOrMissingFromTheMapPostsNothing) {
    // Take XF86Display off the map, as a keyboard without that key would have it.
    ASSERT_EQ(runPeer(server_->display(), {"xmodmap", "-e", "keysym XF86Display = "}).status, 0);
    const std::string mapBefore = keyboardMap();
    FixtureClient client({"--keys"});
    {
        LogCapture log;
        SendSpecialKey(11, true);  // contrast up: no X counterpart
        SendSpecialKey(15, true);  // video mirror: XF86Display, not on the map
        EXPECT_EQ(log.lines(),
                  (std::vector<std::string>{
                      "X11: special key 11 has no X counterpart; nothing posted",
                      "X11: the keyboard map has no key for XF86Display (special key 15); "
                      "nothing posted"}));
    }
    EXPECT_EQ(keyboardMap(), mapBefore);  // the library never adds a key to the map
    // The next key the fixture hears is the one posted after them.
    SendSpecialKey(16, true);
    SendSpecialKey(16, false);
    EXPECT_EQ(received(client, 1), std::vector<std::string>{"press 0x1008ff14"});
}

TEST_F(Input, IdleTimeGrowsWithoutInputAndPostedKeysResetIt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const int idle = GetSystemHoldTime();
    EXPECT_GE(idle, 1);
    // xprintidle reads the same clock, in milliseconds.
    const auto peer = runPeer(server_->display(), {"xprintidle"});
    ASSERT_EQ(peer.status, 0);
    EXPECT_EQ(std::stol(peer.output) / 1000, idle);

    SendSpecialKey(0, true);
    SendSpecialKey(0, false);
    EXPECT_EQ(GetSystemHoldTime(), 0);
}

TEST_F(Input, ScriptsAreNotAvailableAndNothingRuns) {
    LogCapture log;
    RunAppleScript("do shell script \"touch /tmp/tovra-should-not-exist\"");
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "AppleScript error: scripts are not available on this desktop"});
}

}  // namespace
