// Standby on Plasma asks logind to suspend: here a mocked logind (python3-dbusmock's template) on a
// private bus in KWin's folder, never the machine's bus, so nothing is ever suspended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "KWinTest.h"

namespace {

using tovra::kdetest::KWinTest;

using KdeSleep = KWinTest;

TEST_F(KdeSleep, StandbyAsksLogindThroughTheSystemBus) {
    // Set before anything runs: whatever fails below, no program of ours finds the machine's bus.
    const std::string address = "unix:path=" + (kwin().runtimeDirectory() / "system-bus").string();
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    const auto bus = kwin().startPeer({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       "--address=" + address, "--print-address=1"});
    ASSERT_EQ(bus->readLine().rfind(address + ",", 0), 0u) << "the private bus did not start";
    const auto logind =
        kwin().startPeer({"/usr/bin/python3", "-m", "dbusmock", "--template", "logind"});
    bool owned = false;
    for (int attempt = 0; attempt < 200 && !owned; ++attempt) {
        owned = kwin()
                    .runPeer({"dbus-send", "--bus=" + address, "--print-reply",
                              "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.login1"})
                    .output.find("boolean true") != std::string::npos;
        if (!owned) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_TRUE(owned) << "the mocked logind did not start";

    const auto slept = kwin().runPeer({TOVRA_HOST, "sleep"});
    EXPECT_EQ(slept.status, 0) << slept.error;
    EXPECT_NE(slept.error.find("KDE: logind accepted the request to suspend"), std::string::npos)
        << slept.error;
    const auto calls = kwin().runPeer({"dbus-send", "--bus=" + address, "--print-reply",
                                       "--dest=org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.DBus.Mock.GetCalls"});
    EXPECT_NE(calls.output.find("\"Suspend\""), std::string::npos) << calls.output;
}

}  // namespace
