// The connection's failure paths: no $DISPLAY, a server that refuses us, a server that went
// away and came back, a socket that never answers and a stopped server. Each gives the failure
// results, one log line naming the display and the reason, and never ends or holds up the host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "DummyServerTest.h"
#include "SilentSocket.h"

namespace {

using ::testing::HasSubstr;
using tovra::x11test::queryXrandr;
using tovra::x11test::stderrLinesOf;
using tovra::x11test::XServer;

std::vector<std::string> connectionLines(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.find("X11: display") != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

// What every display family answers without a server.
void expectFailureResults() {
    EXPECT_EQ(GetMainDisplayID(), 0u);
    EXPECT_EQ(GetDisplayResolution(1).width, 0);
    EXPECT_EQ(GetAllDisplayModes(1), nullptr);
    EXPECT_EQ(GetMaxSupportedResolution(1).width, 0);
    ScreenRect* rects = nullptr;
    EXPECT_EQ(GetScreenRects(&rects), 0);
    std::free(rects);
    EXPECT_FALSE(SetDisplayResolutionEx(1, Resolution{1024, 768, 60}));
    EXPECT_EQ(SetDisplayResolution(1, Resolution{1024, 768, 60}), 0);
    EXPECT_FALSE(SetDisplayResolutionNew(1, Resolution{1024, 768, 60}));
    EXPECT_FALSE(SetDisplayModeType(0));
    SetDisplayMirrorOfDisplay(2, 1);
}

TEST(Connection, WithoutDisplayEveryCallFailsAndOneLineSaysWhy) {
    unsetenv("DISPLAY");
    const auto lines = connectionLines(stderrLinesOf(expectFailureResults));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("$DISPLAY is not set"));
}

// Of this process: a suite run beside another must not find its file removed while its server
// reads it (a server without its authority file lets everyone in).
std::string cookieFilePath(const std::string& use) {
    return ::testing::TempDir() + "tovra-x11-cookies-" + use + "-" + std::to_string(getpid());
}

// An authority file with one MIT-MAGIC-COOKIE-1 for any address (family 0xFFFF).
void writeCookieFile(const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    const auto field = [&file](const std::string& bytes) {
        file.put(static_cast<char>(bytes.size() >> 8)).put(static_cast<char>(bytes.size()));
        file << bytes;
    };
    file.put('\xff').put('\xff');
    field("");
    field("");
    field("MIT-MAGIC-COOKIE-1");
    field("0123456789abcdef");
}

// A server that wants a cookie is reached with the one in $XAUTHORITY, and turns us away
// without it.
TEST(Connection, TheAuthorityFilesCookieLetsUsIn) {
    const std::string cookies = cookieFilePath("ok");
    writeCookieFile(cookies);
    XServer server = XServer::xorgDummy({"-auth", cookies});
    setenv("XAUTHORITY", cookies.c_str(), 1);
    server.useAsDisplay();
    // xrandr as the peer, with the same cookie.
    EXPECT_EQ(GetMainDisplayID(), queryXrandr(server.display()).output("DUMMY0").id);
    unsetenv("XAUTHORITY");
    std::remove(cookies.c_str());
}

// A server that wants a cookie we do not have turns the connection away.
TEST(Connection, AServerThatRefusesUsGivesFailureResults) {
    const std::string cookies = cookieFilePath("refused");
    writeCookieFile(cookies);
    XServer server = XServer::xorgDummy({"-auth", cookies});
    setenv("XAUTHORITY", "/nonexistent", 1);
    server.useAsDisplay();
    const auto lines = connectionLines(stderrLinesOf(expectFailureResults));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("\"" + server.display() + "\""));
    unsetenv("XAUTHORITY");
    std::remove(cookies.c_str());
}

// XCB would shut the shared connection down on a request of a missing extension.
TEST(Connection, AServerWithoutRandrShowsNoDisplays) {
    XServer server = XServer::xorgDummy({"-extension", "RANDR"});
    server.useAsDisplay();
    const auto lines = stderrLinesOf(expectFailureResults);
    std::vector<std::string> randrLines;
    for (const std::string& line : lines) {
        if (line.find("X11:") != std::string::npos) {
            randrLines.push_back(line);
        }
    }
    ASSERT_EQ(randrLines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_THAT(randrLines[0], HasSubstr("no RandR 1.3"));
}

TEST(Connection, AServerThatWentAwayIsReachedAgainWhenItIsBack) {
    std::optional<XServer> server(XServer::xorgDummyOn(tovra::x11test::rarelyUsedDisplay()));
    server->useAsDisplay();
    const std::string display = server->display();
    const DisplayId main = queryXrandr(display).output("DUMMY0").id;
    ASSERT_EQ(GetMainDisplayID(), main);

    server.reset();
    const auto lines = connectionLines(stderrLinesOf(expectFailureResults));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("\"" + display + "\""));

    server.emplace(XServer::xorgDummyOn(display));
    EXPECT_EQ(GetMainDisplayID(), queryXrandr(display).output("DUMMY0").id);
    EXPECT_TRUE(SetDisplayResolutionEx(GetMainDisplayID(), Resolution{1024, 768, 60}));
    EXPECT_EQ(queryXrandr(display).output("DUMMY0").width, 1024);
}

int socketDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat status {};
        if (stat(entry.path().c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
            ++count;
        }
    }
    return count;
}

// A connection dropped when its server went away is closed once no call uses it: restarts of the
// server leave no descriptors behind.
TEST(Connection, RestartsOfTheServerLeaveNoSocketsBehind) {
    const std::string display = tovra::x11test::rarelyUsedDisplay();
    std::optional<XServer> server(XServer::xorgDummyOn(display));
    server->useAsDisplay();
    ASSERT_EQ(GetMainDisplayID(), queryXrandr(display).output("DUMMY0").id);
    EXPECT_STREQ(GetRunningAppsList(), "[]");
    const int before = socketDescriptors();
    for (int restart = 0; restart < 5; ++restart) {
        server.reset();
        server.emplace(XServer::xorgDummyOn(display));
        ASSERT_EQ(GetMainDisplayID(), queryXrandr(display).output("DUMMY0").id);
        EXPECT_STREQ(GetRunningAppsList(), "[]");
    }
    EXPECT_LE(socketDescriptors(), before);
}

// A display whose socket accepts connections and never says a word: the set-up must end.
class SilentDisplay {
  public:
    SilentDisplay()
        : display_(tovra::x11test::rarelyUsedDisplay()),
          socket_("/tmp/.X11-unix/X" + display_.substr(1)) {}
    const std::string& display() const { return display_; }
    bool listening() const { return socket_.listening(); }

  private:
    std::string display_;
    tovra::testsupport::SilentSocket socket_;
};

// What the families that wait on the server answer when it does not.
void expectFailuresOfAServerThatDoesNotAnswer() {
    EXPECT_EQ(GetMainDisplayID(), 0u);
    EXPECT_STREQ(GetRunningAppsList(), "[]");
    EXPECT_STREQ(GetActiveApp(), "{}");
    EXPECT_EQ(GetSystemHoldTime(), 0);
    EXPECT_EQ(GetClipboardText(), nullptr);
}

TEST(Connection, ASocketThatNeverAnswersGivesFailureResultsAndOneLine) {
    const SilentDisplay silent;
    ASSERT_TRUE(silent.listening()) << silent.display();
    setenv("DISPLAY", silent.display().c_str(), 1);
    const auto lines = connectionLines(stderrLinesOf(expectFailuresOfAServerThatDoesNotAnswer));
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_THAT(lines[0], HasSubstr("\"" + silent.display() + "\""));
    EXPECT_THAT(lines[0], HasSubstr("did not answer"));
}

// Stopped while we are connected (SIGSTOP), the server answers nothing; once it runs again, it is
// reached again. Always let go on, so that the server can be stopped at the end.
class StoppedServer {
  public:
    explicit StoppedServer(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
    ~StoppedServer() { kill(pid_, SIGCONT); }

  private:
    pid_t pid_;
};

TEST(Connection, AStoppedServerGivesFailureResultsUntilItRunsAgain) {
    XServer server = XServer::xorgDummyOn(tovra::x11test::rarelyUsedDisplay());
    server.useAsDisplay();
    ASSERT_NE(GetMainDisplayID(), 0u);
    ASSERT_STREQ(GetRunningAppsList(), "[]");
    {
        const StoppedServer stopped(server.pid());
        const auto lines = connectionLines(stderrLinesOf([] {
            EXPECT_STREQ(GetRunningAppsList(), "[]");
            EXPECT_STREQ(GetActiveApp(), "{}");
            EXPECT_EQ(GetSystemHoldTime(), 0);
        }));
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        EXPECT_THAT(lines[0], HasSubstr("did not answer"));
    }
    // Reached again (a server that let a deadline pass is asked again after a pause): the idle
    // time as xprintidle reads it, in milliseconds; the server has had no input since it started.
    int idle = 0;
    for (int tries = 0; tries < 100 && idle == 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        idle = GetSystemHoldTime();
    }
    const tovra::x11test::PeerResult peer =
        tovra::x11test::runPeer(server.display(), {"xprintidle"});
    ASSERT_EQ(peer.status, 0);
    EXPECT_GE(idle, 2);
    EXPECT_NEAR(idle, std::stoi(peer.output) / 1000, 1);
}

}  // namespace
