// The X server going away under the clipboard: a read under way gives nothing, a write without a
// server leaves the change count and logs one line, and a server that comes back is used again,
// from the first read on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "ClipboardPeers.h"
#include "StderrLines.h"
#include "TovraAppKit/TovraAppKit.h"
#include "XServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using tovra::testsupport::stderrLinesOf;
using tovra::x11test::copyWithXclip;
using tovra::x11test::pasteWithXclip;
using tovra::x11test::Peer;
using tovra::x11test::XServer;

bool servedByXclip(const std::string& display, const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (pasteWithXclip(display) != text) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(X11ClipboardServerLoss, ReadsAndWritesFailCleanlyAndTheNextServerIsUsed) {
    // A display number that the other test programs' servers are not handed: once this server
    // stops, no other server may come up under its number and take our writes.
    XServer server = XServer::xorgDummyOn(tovra::x11test::rarelyUsedDisplay());
    server.useAsDisplay();
    Peer xclip(server.display(), {"xclip", "-quiet", "-selection", "clipboard", "-i"}, "frozen");
    ASSERT_TRUE(servedByXclip(server.display(), "frozen"));
    xclip.pause();  // the read below waits for an answer that never comes
    Clipboard_Init();

    std::optional<std::string> read = "not read";
    const Clock::time_point start = Clock::now();
    std::thread reader([&] {
        const char* text = GetClipboardText();
        read = text != nullptr ? std::optional<std::string>(text) : std::nullopt;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.stop();
    reader.join();
    EXPECT_EQ(read, std::nullopt);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));

    // The owner's end and the server's, which the watcher's thread may tell a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Clipboard_HasChanged();
    testing::internal::CaptureStderr();
    SetClipboardText("nowhere to go");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, testing::MatchesRegex("[^\n]*X11 clipboard: [^\n]*\n"));
    EXPECT_FALSE(Clipboard_HasChanged());

    XServer next = XServer::xorgDummy();
    next.useAsDisplay();
    SetClipboardText("back again");
    EXPECT_EQ(pasteWithXclip(next.display()), "back again");
    EXPECT_STREQ(GetClipboardText(), "back again");
}

// The connection kept from the server before would break only when it is used: the first read
// on the new server opens a fresh one first, and says nothing.
TEST(X11ClipboardServerLoss, TheFirstReadAfterARestartReadsTheNewServer) {
    {
        const XServer before = XServer::xorgDummy();
        before.useAsDisplay();
        copyWithXclip(before.display(), "before");
        ASSERT_STREQ(GetClipboardText(), "before");
    }
    const XServer after = XServer::xorgDummy();
    after.useAsDisplay();
    copyWithXclip(after.display(), "after");
    const std::vector<std::string> lines =
        stderrLinesOf([] { EXPECT_STREQ(GetClipboardText(), "after"); });
    EXPECT_TRUE(lines.empty()) << lines.front();
}

}  // namespace
