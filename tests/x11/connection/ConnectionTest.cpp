// The connection's failure paths: no $DISPLAY, a server that refuses us, and a server that went
// away and came back. Each gives the failure results, one log line naming the display and the
// reason, and never ends or holds up the host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "DummyServerTest.h"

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

// A server that wants a cookie we do not have turns the connection away.
TEST(Connection, AServerThatRefusesUsGivesFailureResults) {
    const std::string cookies = ::testing::TempDir() + "tovra-x11-cookies";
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

}  // namespace
