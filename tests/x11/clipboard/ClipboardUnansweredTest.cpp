// No usable X server behind $DISPLAY: a socket that accepts and never answers, a server that was
// stopped (SIGSTOP) with our connections open, and no server at all. Every call gives its failure
// result within its deadline, and an outage logs each of its lines once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "ClipboardPeers.h"
#include "TovraAppKit/TovraAppKit.h"
#include "XServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using tovra::x11test::pasteWithXclip;
using tovra::x11test::XServer;

// The library's deadlines (two seconds to set a connection up, one for a reply), with room for a
// loaded machine; a hang is far more.
constexpr auto kBounded = std::chrono::milliseconds(3500);
// A write starts the owner program, whose own wait for the server has three seconds.
constexpr auto kBoundedWrite = std::chrono::milliseconds(4500);

// A listening socket under the display's abstract name that never accepts: the kernel completes
// the connection, nobody answers.
class SilentDisplay {
  public:
    SilentDisplay() : display_(tovra::x11test::rarelyUsedDisplay()) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const std::string path = "/tmp/.X11-unix/X" + display_.substr(1);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 64) != 0) {
            ADD_FAILURE() << "no silent socket for " << display_;
        }
    }
    ~SilentDisplay() { close(fd_); }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;
    const std::string& display() const { return display_; }

  private:
    std::string display_;
    int fd_ = -1;
};

struct Call {
    const char* name;
    std::function<void()> call;
    Clock::duration bound;
};

const std::vector<Call>& everyCall() {
    static const char* const kFiles[] = {"/tmp/unanswered"};
    static const std::vector<Call> calls = {
        {"GetClipboardText", [] { EXPECT_EQ(GetClipboardText(), nullptr); }, kBounded},
        {"GetClipboardFiles", [] { EXPECT_EQ(GetClipboardFiles(), nullptr); }, kBounded},
        {"Clipboard_Init", [] { Clipboard_Init(); }, kBounded},
        {"Clipboard_HasChanged", [] { Clipboard_HasChanged(); }, kBounded},
        {"SetClipboardText", [] { SetClipboardText("unanswered"); }, kBoundedWrite},
        {"SetClipboardFiles", [] { SetClipboardFiles(kFiles, 1); }, kBoundedWrite},
        {"ClearClipboard", [] { ClearClipboard(); }, kBounded},
    };
    return calls;
}

void expectEveryCallBounded() {
    for (const Call& c : everyCall()) {
        const Clock::time_point start = Clock::now();
        c.call();
        EXPECT_LT(Clock::now() - start, c.bound) << c.name;
    }
}

// The library's own lines, without the file lines that SetClipboardFiles must write.
std::vector<std::string> clipboardLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (const auto at = line.find("X11 clipboard: "); at != std::string::npos) {
            lines.push_back(line.substr(at));
        }
    }
    return lines;
}

// In this order: an outage lasts until an exchange works, and each test starts a new one.
TEST(X11ClipboardUnanswered, AnOutageLogsEachOfItsLinesOnce) {
    setenv("DISPLAY", tovra::x11test::rarelyUsedDisplay().c_str(), 1);
    testing::internal::CaptureStderr();
    // Alternating failures, as several polling threads make them.
    for (int i = 0; i < 50; ++i) {
        GetClipboardText();
        GetClipboardFiles();
        SetClipboardText("nowhere");
    }
    const std::vector<std::string> lines = clipboardLines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(lines.size(), std::set<std::string>(lines.begin(), lines.end()).size());
    EXPECT_LE(lines.size(), 3u);
    EXPECT_FALSE(lines.empty());
}

TEST(X11ClipboardUnanswered, AStoppedServerCostsEachCallItsDeadline) {
    XServer server = XServer::xorgDummy();
    server.useAsDisplay();
    // Our connections are open and used before the server stops.
    SetClipboardText("before the stop");
    ASSERT_STREQ(GetClipboardText(), "before the stop");
    Clipboard_Init();
    kill(server.pid(), SIGSTOP);
    expectEveryCallBounded();
    kill(server.pid(), SIGCONT);
    // Served again once the server runs: nothing of ours was left waiting for it.
    SetClipboardText("after the stop");
    EXPECT_EQ(pasteWithXclip(server.display()), "after the stop");
}

TEST(X11ClipboardUnanswered, ASocketThatNeverAnswersCostsEachCallItsDeadline) {
    const SilentDisplay silent;
    setenv("DISPLAY", silent.display().c_str(), 1);
    testing::internal::CaptureStderr();
    expectEveryCallBounded();
    const std::vector<std::string> lines = clipboardLines(testing::internal::GetCapturedStderr());
    EXPECT_THAT(lines, testing::Contains(testing::HasSubstr("the server did not answer within")));
}

}  // namespace
