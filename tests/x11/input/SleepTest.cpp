// Standby asks logind to suspend: here a mocked logind (python3-dbusmock's template) on a private
// bus that the test starts, never the machine's own bus, so nothing is ever suspended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "SilentSocket.h"
#include "TovraAppKit/TovraAppKit.h"

namespace {

namespace fs = std::filesystem;
using tovra::testsupport::SilentSocket;
using tovra::x11test::ChildProcess;
using tovra::x11test::eventually;
using tovra::x11test::LogCapture;

constexpr char kPython[] = "/usr/bin/python3";  // the Debian Python that has dbusmock
constexpr int kCommandFailedStatus = 256;       // system() of a command that exited with 1

// Runs dbus-send on the private bus and gives its output; empty when it failed.
std::string busCall(const std::string& address, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"dbus-send", "--bus=" + address, "--print-reply"});
    ChildProcess call(arguments);
    std::string output;
    while (const auto line = call.readLine(std::chrono::seconds(10))) {
        output += *line + "\n";
    }
    return output;
}

class Standby : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "tovra-bus-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        address_ = "unix:path=" + (directory_ / "bus").string();
        // From here on the library's sd-bus can only find the private bus (or none while it
        // starts): whatever fails below, the machine's bus is never reached.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        bus_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--address=" + address_, "--print-address=1"});
        ASSERT_TRUE(bus_->readLine()) << "the private bus did not start";
        logind_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{kPython, "-m", "dbusmock", "--template", "logind"},
            std::vector<std::string>{"DBUS_SYSTEM_BUS_ADDRESS=" + address_});
        ASSERT_TRUE(eventually(
            [] {
                return busCall(address_, {"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.NameHasOwner",
                                          "string:org.freedesktop.login1"})
                           .find("boolean true") != std::string::npos;
            },
            std::chrono::seconds(20)));
    }
    static void TearDownTestSuite() {
        logind_.reset();
        bus_.reset();
        fs::remove_all(directory_);
    }

    void SetUp() override {
        mock({"CanSuspend", "", "s", "ret = 'yes'"});
        mock({"Suspend", "b", "", ""});
        busCall(address_, {"--dest=org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.DBus.Mock.ClearCalls"});
    }

    // Replaces a method of the mocked manager: name, in and out signatures, Python code.
    static void mock(const std::vector<std::string>& method) {
        ASSERT_NE(busCall(address_,
                          {"--dest=org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.DBus.Mock.AddMethod",
                           "string:org.freedesktop.login1.Manager", "string:" + method[0],
                           "string:" + method[1], "string:" + method[2], "string:" + method[3]}),
                  "");
    }

    // Standby with the system bus at address instead of the mocked logind's: its result and the
    // lines it logged.
    static std::pair<int, std::vector<std::string>> standbyOnBus(const std::string& address) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        LogCapture log;
        const int status = ::Standby();
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        return {status, log.lines()};
    }

    // The calls of the mocked logind so far, as dbus-send prints them.
    static std::string calls() {
        return busCall(address_, {"--dest=org.freedesktop.login1", "/org/freedesktop/login1",
                                  "org.freedesktop.DBus.Mock.GetCalls"});
    }

    static fs::path directory_;
    static std::string address_;
    static std::unique_ptr<ChildProcess> bus_, logind_;
};

fs::path Standby::directory_;
std::string Standby::address_;
std::unique_ptr<ChildProcess> Standby::bus_, Standby::logind_;

TEST_F(Standby, AcceptedSuspendIsZero) {
    LogCapture log;
    EXPECT_EQ(::Standby(), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"X11: logind accepted the request to suspend"});
    const std::string made = calls();
    EXPECT_NE(made.find("\"CanSuspend\""), std::string::npos) << made;
    // Suspend(false): never an interactive authorisation.
    const std::size_t suspend = made.find("\"Suspend\"");
    ASSERT_NE(suspend, std::string::npos) << made;
    EXPECT_NE(made.find("boolean false", suspend), std::string::npos) << made;
}

TEST_F(Standby, RefusalsGiveTheFailedCommandStatusAndLogindsAnswer) {
    struct Case {
        std::vector<std::string> canSuspend, suspend;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"CanSuspend", "", "s", "ret = 'no'"},
         {"Suspend", "b", "", ""},
         "X11: logind did not suspend: not allowed (CanSuspend: no)"},
        {{"CanSuspend", "", "s", "ret = 'challenge'"},
         {"Suspend", "b", "", ""},
         "X11: logind did not suspend: not allowed (CanSuspend: challenge)"},
        {{"CanSuspend", "", "s", "ret = 'yes'"},
         {"Suspend", "b", "",
          "raise dbus.exceptions.DBusException('Operation not permitted', "
          "name='org.freedesktop.DBus.Error.AccessDenied')"},
         "X11: logind did not suspend: refused (org.freedesktop.DBus.Error.AccessDenied: "
         "Operation not permitted)"},
    };
    for (const Case& c : cases) {
        mock(c.canSuspend);
        mock(c.suspend);
        LogCapture log;
        EXPECT_EQ(::Standby(), kCommandFailedStatus) << c.line;
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
    }
}

TEST_F(Standby, NoBusIsAFailedCommand) {
    const auto [status, lines] = standbyOnBus("unix:path=" + (directory_ / "no-such-bus").string());
    EXPECT_EQ(status, kCommandFailedStatus);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("X11: logind did not suspend: no system bus (")) << lines[0];
}

// The header promises an answer within the bus calls' deadline, not D-Bus's own 25 or 90 s.
TEST_F(Standby, ABusThatNeverAnswersIsARefusal) {
    const fs::path path = directory_ / "silent-bus";
    // It accepts connections and never says a word, not even to authenticate.
    const SilentSocket silent(path);
    ASSERT_TRUE(silent.listening()) << path;
    const auto [status, lines] = standbyOnBus("unix:path=" + path.string());
    EXPECT_EQ(status, kCommandFailedStatus);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("X11: logind did not suspend: ")) << lines[0];
}

}  // namespace
