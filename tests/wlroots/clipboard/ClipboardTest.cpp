// The clipboard on a real headless sway through data-control, both ways, checked with
// wl-clipboard (wl-copy, wl-paste): text and file lists, copies that outlive the host, the
// watcher, a source that never sends, and a compositor that went away.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "SwayTest.h"

namespace {

using tovra::wlrtest::PeerResult;
using tovra::wlrtest::stderrLinesOf;
using tovra::wlrtest::Sway;

// One sway for the program: the watcher's thread keeps its connection across the tests.
class Clipboard : public ::testing::Test {
  protected:
    // The compositor starts before the first test and is made the session there, so the calls
    // under test and the wl-clipboard tools meet at the same one.
    static void SetUpTestSuite() {
        sway_.emplace(Sway::start());
        sway_->useAsSession();
    }
    static void TearDownTestSuite() { sway_.reset(); }
    // Clearing first keeps a test from reading the text that the one before it left behind.
    void SetUp() override {
        ASSERT_TRUE(sway_ && sway_->running());
        ClearClipboard();
    }

    // Without --no-newline wl-paste may end text with a line break of its own, and the exact
    // comparisons would fail.
    static PeerResult paste(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> command = {"wl-paste", "--no-newline"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return sway_->run(command);
    }
    // A failed assertion here returns only from this helper; the test is marked as failed but goes
    // on.
    static void copy(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"wl-copy"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const PeerResult result = sway_->run(command);
        ASSERT_EQ(result.status, 0) << result.error;
    }
    // Whether the watcher reports a change within a second (it counts on a thread of its own).
    static bool changeSeen() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // Asking takes the report: once this loop has returned true, the same change is not
        // reported again. A caller that expects a single change can therefore ask once more and
        // must get false.
        while (std::chrono::steady_clock::now() < deadline) {
            if (Clipboard_HasChanged()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Empty until the suite's set-up fills it, so no compositor is started while the program's
    // static objects are made.
    static std::optional<Sway> sway_;
};

std::optional<Sway> Clipboard::sway_;

// Building a std::string from null is undefined, so a null answer becomes a visible word that
// fails the comparison.
std::string text(const char* value) {
    return value != nullptr ? value : "(null)";
}

// The first half reads what wl-copy offers; the second has wl-paste read our text and list the
// types offered with it, a MIME type and the older X11 name.
TEST_F(Clipboard, TextGoesBothWays) {
    copy({"héllo 文字"});
    EXPECT_EQ(text(GetClipboardText()), "héllo 文字");

    SetClipboardText("written by us ✓");
    const PeerResult pasted = paste();
    EXPECT_EQ(pasted.output, "written by us ✓") << pasted.error;
    const std::string types = paste({"--list-types"}).output;
    EXPECT_NE(types.find("text/plain;charset=utf-8"), std::string::npos) << types;
    EXPECT_NE(types.find("UTF8_STRING"), std::string::npos) << types;

    ClearClipboard();
    EXPECT_NE(paste().status, 0) << "cleared: nothing to paste";
    EXPECT_EQ(GetClipboardText(), nullptr);
}

// Reading drops the comment line, decodes %20 to a space and joins the paths with a line feed,
// with none at the end. Writing does the reverse: the space is encoded and each URI, the last
// included, ends in CR LF.
TEST_F(Clipboard, FileListsGoBothWaysAsUriLists) {
    copy({"--type", "text/uri-list",
          "file:///tmp/a%20b.txt\r\n# a comment\r\nfile:///etc/hosts\r\n"});
    EXPECT_EQ(text(GetClipboardFiles()), "/tmp/a b.txt\n/etc/hosts");

    const char* paths[] = {"/tmp/x y", "/etc/hostname"};
    SetClipboardFiles(paths, 2);
    const PeerResult list = paste({"--type", "text/uri-list"});
    EXPECT_EQ(list.output, "file:///tmp/x%20y\r\nfile:///etc/hostname\r\n") << list.error;
    // The same copy also offers the bare paths as plain text, for programs that do not take a URI
    // list.
    EXPECT_EQ(paste({"--type", "text/plain"}).output, "/tmp/x y\n/etc/hostname");
    EXPECT_EQ(text(GetClipboardFiles()), "/tmp/x y\n/etc/hostname");
}

// The host runs as a separate process and has ended with status 0 before the first paste, so the
// text cannot be coming from that process any more.
TEST_F(Clipboard, OurCopyIsServedAfterTheHostHasExited) {
    const PeerResult host = sway_->run({std::getenv("TOVRA_HOST_PATH"), "clip", "set", "kept"},
                                       std::chrono::seconds(10), {"TOVRA_DESKTOP=wlroots"});
    ASSERT_EQ(host.status, 0) << host.error;
    EXPECT_EQ(paste().output, "kept");
    EXPECT_EQ(paste().output, "kept") << "served as often as asked";
    // A copy by someone else must take the clipboard over from whatever still serves ours.
    copy({"replaced"});
    EXPECT_EQ(paste().output, "replaced");
}

TEST_F(Clipboard, TheWatcherCountsEveryoneElsesChangesAndOurOwn) {
    // The clear in SetUp lies before this call and must not show up as a change after it.
    Clipboard_Init();
    EXPECT_FALSE(Clipboard_HasChanged());
    copy({"from a peer"});
    // A peer's copy is noticed on the watcher's thread some time after wl-copy returns, so this
    // waits. The checks after our own writes below ask once without waiting.
    EXPECT_TRUE(changeSeen());
    EXPECT_FALSE(Clipboard_HasChanged()) << "one change, one report";
    EXPECT_EQ(text(Clipboard_GetText()), "from a peer");

    SetClipboardText("ours");
    EXPECT_TRUE(Clipboard_HasChanged()) << "our own change is counted before the call returns";
    EXPECT_FALSE(Clipboard_HasChanged());
    (void)GetClipboardText();
    EXPECT_FALSE(Clipboard_HasChanged()) << "a read changes nothing";

    const char* paths[] = {"/tmp/one", "/etc/hosts"};
    SetClipboardFiles(paths, 2);
    EXPECT_TRUE(Clipboard_HasChanged());
    const char* const* files = Clipboard_GetFiles();
    // The list ends with a null pointer instead of carrying a count. Each entry is asserted before
    // its text is compared, as a short list would end early.
    ASSERT_NE(files, nullptr);
    ASSERT_NE(files[0], nullptr);
    EXPECT_STREQ(files[0], "/tmp/one");
    ASSERT_NE(files[1], nullptr);
    EXPECT_STREQ(files[1], "/etc/hosts");
    EXPECT_EQ(files[2], nullptr);
}

// The peer owns the clipboard but sends no data, so both reads have to give up by themselves. The
// three seconds cover the two together, and the write afterwards shows that the clipboard still
// works.
TEST_F(Clipboard, ASourceThatNeverSendsGivesNothingWithinTheDeadline) {
    const Sway::Background stalled = sway_->startPeer({std::getenv("TOVRA_STALLED_SOURCE")});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetClipboardText(), nullptr);
    EXPECT_EQ(GetClipboardFiles(), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    SetClipboardText("after the stall");
    EXPECT_EQ(paste().output, "after the stall");
}

TEST_F(Clipboard, ACompositorThatStopsAnsweringHoldsAReadOnlyToItsDeadline) {
    copy({"before the stop"});
    // SIGSTOP freezes the compositor but leaves its socket open, so the read sees no hang-up and
    // only its deadline can end it.
    ASSERT_EQ(kill(sway_->pid(), SIGSTOP), 0);
    const auto start = std::chrono::steady_clock::now();
    const auto lines = stderrLinesOf([] { EXPECT_EQ(GetClipboardText(), nullptr); });
    const auto waited = std::chrono::steady_clock::now() - start;
    // The compositor must run again before the last check, which reads from it.
    kill(sway_->pid(), SIGCONT);
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(text(GetClipboardText()), "before the stop") << "the next read reconnects";
}

// Last: it stops the program's sway.
TEST_F(Clipboard, ZNoCompositorGivesFailuresAndTheHostStaysAlive) {
    // The suite's set-up is not repeated, and SetUp demands a running sway, so a test placed after
    // this one would fail there. GoogleTest runs a suite's tests in the order they are defined
    // unless told to shuffle.
    sway_->stop();
    const auto lines = stderrLinesOf([] {
        EXPECT_EQ(GetClipboardText(), nullptr);
        SetClipboardText("nowhere");
        // The failed write must not be answered from a copy kept on our side.
        EXPECT_EQ(GetClipboardText(), nullptr);
    });
    EXPECT_FALSE(lines.empty());
}

}  // namespace
