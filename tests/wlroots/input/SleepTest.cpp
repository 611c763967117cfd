// Standby on the wlroots desktop asks logind to suspend, as on X11: here a mocked logind
// (python3-dbusmock's template) on a private bus that the test starts, never the machine's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SwayTest.h"

namespace {

namespace fs = std::filesystem;
using tovra::wlrtest::stderrLinesOf;
using tovra::wlrtest::Sway;

constexpr char kPython[] = "/usr/bin/python3";  // the Debian Python that has dbusmock
constexpr int kCommandFailedStatus = 256;       // system() of a command that exited with 1

class Sleep : public tovra::wlrtest::SwayTest {
  protected:
    void SetUp() override {
        SwayTest::SetUp();
        const fs::path directory = sway().runtimeFolder().parent_path() / "bus";
        fs::create_directory(directory);
        address_ = "unix:path=" + (directory / "socket").string();
        // From here on sd-bus can only find the private bus: the machine's is never reached.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        bus_.emplace(sway().startPeer({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       "--address=" + address_, "--print-address=1"}));
        logind_.emplace(sway().startPeer({kPython, "-m", "dbusmock", "--template", "logind"},
                                         {"DBUS_SYSTEM_BUS_ADDRESS=" + address_}, false));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (busCall({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.login1"})
                   .find("boolean true") == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no mocked logind";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void TearDown() override {
        logind_.reset();
        bus_.reset();
        SwayTest::TearDown();
    }

    std::string busCall(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"dbus-send", "--bus=" + address_, "--print-reply"});
        return sway().run(arguments).output;
    }
    // Replaces a method of the mocked manager: name, in and out signatures, Python code.
    void mock(const std::vector<std::string>& method) {
        ASSERT_NE(busCall({"--dest=org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.DBus.Mock.AddMethod",
                           "string:org.freedesktop.login1.Manager", "string:" + method[0],
                           "string:" + method[1], "string:" + method[2], "string:" + method[3]}),
                  "");
    }

    std::string address_;
    std::optional<Sway::Background> bus_, logind_;
};

bool endsWith(const std::vector<std::string>& lines, const std::string& end) {
    return lines.size() == 1 && lines[0].ends_with(end);
}

TEST_F(Sleep, StandbyIsLogindsAnswerInTheModulesWords) {
    mock({"CanSuspend", "", "s", "ret = 'yes'"});
    mock({"Suspend", "b", "", ""});
    auto lines = stderrLinesOf([] { EXPECT_EQ(::Standby(), 0); });
    EXPECT_TRUE(endsWith(lines, "wlroots: logind accepted the request to suspend"))
        << testing::PrintToString(lines);

    mock({"CanSuspend", "", "s", "ret = 'no'"});
    lines = stderrLinesOf([] { EXPECT_EQ(::Standby(), kCommandFailedStatus); });
    EXPECT_TRUE(endsWith(lines, "wlroots: logind did not suspend: not allowed (CanSuspend: no)"))
        << testing::PrintToString(lines);
}

}  // namespace
