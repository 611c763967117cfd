// Standby on the wlroots desktop asks logind to suspend, as on X11: here a mocked logind
// (python3-dbusmock's template) on a private bus that the test starts, never the machine's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SwayTest.h"

namespace {

namespace fs = std::filesystem;
using tovra::x11test::ChildProcess;
using tovra::x11test::eventually;
using tovra::x11test::LogCapture;

constexpr char kPython[] = "/usr/bin/python3";  // the Debian Python that has dbusmock
constexpr int kCommandFailedStatus = 256;       // system() of a command that exited with 1

std::string busCall(const std::string& address, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"dbus-send", "--bus=" + address, "--print-reply"});
    ChildProcess call(arguments);
    std::string output;
    while (const auto line = call.readLine(std::chrono::seconds(10))) {
        output += *line + "\n";
    }
    return output;
}

class Sleep : public tovra::wlrtest::SwayTest {
  protected:
    void SetUp() override {
        SwayTest::SetUp();
        directory_ = sway().runtimeFolder().parent_path() / "bus";
        fs::create_directory(directory_);
        address_ = "unix:path=" + (directory_ / "socket").string();
        // From here on sd-bus can only find the private bus: the machine's is never reached.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        bus_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--address=" + address_, "--print-address=1"});
        ASSERT_TRUE(bus_->readLine()) << "the private bus did not start";
        logind_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{kPython, "-m", "dbusmock", "--template", "logind"},
            std::vector<std::string>{"DBUS_SYSTEM_BUS_ADDRESS=" + address_});
        ASSERT_TRUE(eventually(
            [this] {
                return busCall(address_, {"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.NameHasOwner",
                                          "string:org.freedesktop.login1"})
                           .find("boolean true") != std::string::npos;
            },
            std::chrono::seconds(20)));
    }
    void TearDown() override {
        logind_.reset();
        bus_.reset();
        SwayTest::TearDown();
    }

    void mock(const std::vector<std::string>& method) {
        ASSERT_NE(busCall(address_,
                          {"--dest=org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.DBus.Mock.AddMethod",
                           "string:org.freedesktop.login1.Manager", "string:" + method[0],
                           "string:" + method[1], "string:" + method[2], "string:" + method[3]}),
                  "");
    }

    fs::path directory_;
    std::string address_;
    std::unique_ptr<ChildProcess> bus_, logind_;
};

TEST_F(Sleep, StandbyIsLogindsAnswerInTheModulesWords) {
    mock({"CanSuspend", "", "s", "ret = 'yes'"});
    mock({"Suspend", "b", "", ""});
    {
        LogCapture log;
        EXPECT_EQ(::Standby(), 0);
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{"wlroots: logind accepted the request to suspend"});
    }
    mock({"CanSuspend", "", "s", "ret = 'no'"});
    LogCapture log;
    EXPECT_EQ(::Standby(), kCommandFailedStatus);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "wlroots: logind did not suspend: not allowed (CanSuspend: no)"});
}

}  // namespace
