// The clipboard on a real KWin through data-control, checked with wl-clipboard (wl-copy, wl-paste)
// run as KWin's user in its session: text and file lists both ways, a copy served after the host
// has exited, the watcher, the host's $WAYLAND_SOCKET left alone, and a KWin that goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KWinTest.h"

namespace {

using tovra::kdetest::anyLineHas;
using tovra::kdetest::BackgroundPeer;
using tovra::kdetest::KWin;
using tovra::kdetest::KWinOptions;
using tovra::kdetest::PeerResult;
using tovra::kdetest::stderrLinesOf;
using Clock = std::chrono::steady_clock;

// A KWin without its permission bypass: the clipboard needs no desktop file of the host's.
KWinOptions plainKWin() {
    KWinOptions options;
    options.fakeInputForEveryone = false;
    return options;
}

std::string text(const char* value) {
    return value != nullptr ? value : "(null)";
}

// One KWin for the program, as a host has one session: the watcher's thread keeps its connection
// across the tests.
class KdeClipboard : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { startKWin(); }
    static void TearDownTestSuite() {
        copies_.clear();
        kwin_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(kwin_);
        ClearClipboard();
    }
    void TearDown() override { copies_.clear(); }

    static void startKWin() {
        copies_.clear();
        kwin_.reset();
        kwin_ = std::make_unique<KWin>(plainKWin());
        kwin_->useForThisProcess();
    }

    static PeerResult paste(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> command = {"wl-paste", "--no-newline"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return kwin_->runPeer(command);
    }
    // wl-paste finds nothing on the clipboard: on KWin it waits for the selection that an empty
    // clipboard never announces, so it is given a second (full contents come in milliseconds).
    static bool nothingToPaste() {
        const PeerResult pasted =
            kwin_->runPeer({"wl-paste", "--list-types"}, std::chrono::milliseconds(1500));
        return pasted.status != 0 && pasted.output.empty();
    }
    // wl-copy in the foreground, so that it is a process of ours, stopped by its id; it serves
    // until the selection is replaced. Returns once wl-paste gets what it copied.
    static void copy(const std::string& value, const std::vector<std::string>& options = {}) {
        std::vector<std::string> command = {"wl-copy", "--foreground"};
        command.insert(command.end(), options.begin(), options.end());
        command.push_back(value);
        copies_.push_back(kwin_->startPeer(command));
        std::vector<std::string> check = options;  // the type, when one was named
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (paste(check).output != value) {
            ASSERT_LT(Clock::now(), deadline) << "wl-copy did not take the clipboard";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Whether the watcher reports a change in time (it counts on a thread of its own).
    static bool changeSeen(Clock::duration limit = std::chrono::seconds(1)) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (Clipboard_HasChanged()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static std::unique_ptr<KWin> kwin_;
    static std::vector<std::unique_ptr<BackgroundPeer>> copies_;
};

std::unique_ptr<KWin> KdeClipboard::kwin_;
std::vector<std::unique_ptr<BackgroundPeer>> KdeClipboard::copies_;

TEST_F(KdeClipboard, TextGoesBothWaysUnchanged) {
    // Larger than a pipe's buffer, so that the text crosses in several writes.
    const std::string large = [] {
        std::string bytes;
        while (bytes.size() < 100000) {
            bytes += "zeile ✓ " + std::to_string(bytes.size()) + "\n";
        }
        return bytes;
    }();
    for (const std::string& value :
         {std::string("héllo 文字"), std::string("two\nlines\n"), large}) {
        SCOPED_TRACE(value.substr(0, 20));
        copy(value);
        EXPECT_EQ(text(GetClipboardText()), value);

        SetClipboardText(value.c_str());
        const PeerResult pasted = paste();
        EXPECT_EQ(pasted.status, 0) << pasted.error;
        EXPECT_TRUE(pasted.output == value) << "wl-paste got " << pasted.output.size() << " bytes";
    }
    const std::string types = paste({"--list-types"}).output;
    EXPECT_NE(types.find("text/plain;charset=utf-8"), std::string::npos) << types;
    EXPECT_NE(types.find("UTF8_STRING"), std::string::npos) << types;

    SetClipboardText("");
    const PeerResult empty = paste();
    EXPECT_EQ(empty.status, 0) << "empty text is text: " << empty.error;
    EXPECT_EQ(empty.output, "");
    EXPECT_EQ(text(GetClipboardText()), "");

    ClearClipboard();
    EXPECT_TRUE(nothingToPaste());
    EXPECT_EQ(GetClipboardText(), nullptr);
}

TEST_F(KdeClipboard, FileListsGoBothWaysAsUriLists) {
    copy("file:///tmp/a%20b.txt\r\n# a comment\r\nfile:///etc/hosts\r\nhttps://example.org/x\r\n",
         {"--type", "text/uri-list"});
    EXPECT_EQ(text(GetClipboardFiles()), "/tmp/a b.txt\n/etc/hosts") << "the remote URL is no file";

    const char* paths[] = {"/tmp/x y", nullptr, "", "/etc/hostname"};
    SetClipboardFiles(paths, 4);
    const PeerResult list = paste({"--type", "text/uri-list"});
    EXPECT_EQ(list.output, "file:///tmp/x%20y\r\nfile:///etc/hostname\r\n") << list.error;
    EXPECT_EQ(paste({"--type", "text/plain"}).output, "/tmp/x y\n/etc/hostname");
    EXPECT_EQ(text(GetClipboardFiles()), "/tmp/x y\n/etc/hostname");

    SetClipboardFiles(paths, 0);
    EXPECT_TRUE(nothingToPaste()) << "no files: the clipboard is left empty";
}

TEST_F(KdeClipboard, OurCopyIsServedAfterTheHostHasExited) {
    const PeerResult host = kwin_->runPeer({TOVRA_HOST, "clip", "set", "kept"});
    ASSERT_EQ(host.status, 0) << host.error;
    EXPECT_EQ(paste().output, "kept");
    EXPECT_EQ(paste().output, "kept") << "served as often as asked";
    EXPECT_EQ(text(GetClipboardText()), "kept");
    copy("replaced");
    EXPECT_EQ(text(GetClipboardText()), "replaced");
}

TEST_F(KdeClipboard, TheWatcherCountsEveryoneElsesChangesAndOurOwn) {
    Clipboard_Init();
    EXPECT_FALSE(Clipboard_HasChanged());
    copy("from a peer");
    EXPECT_TRUE(changeSeen());
    EXPECT_FALSE(Clipboard_HasChanged()) << "one change, one report";
    EXPECT_EQ(text(Clipboard_GetText()), "from a peer");
    EXPECT_FALSE(Clipboard_HasChanged()) << "a read changes nothing";

    SetClipboardText("one");
    SetClipboardText("two");
    EXPECT_TRUE(Clipboard_HasChanged()) << "our own changes are counted before the calls return";
    EXPECT_FALSE(Clipboard_HasChanged()) << "two changes between polls, one report";

    const char* paths[] = {"/tmp/one", "/etc/hosts"};
    SetClipboardFiles(paths, 2);
    const char* const* files = Clipboard_GetFiles();
    ASSERT_NE(files, nullptr);
    ASSERT_NE(files[0], nullptr);
    EXPECT_STREQ(files[0], "/tmp/one");
    ASSERT_NE(files[1], nullptr);
    EXPECT_STREQ(files[1], "/etc/hosts");
    EXPECT_EQ(files[2], nullptr);
    EXPECT_TRUE(Clipboard_HasChanged()) << "reading the files left the change to report";

    ClearClipboard();
    EXPECT_TRUE(Clipboard_HasChanged()) << "a clear is a change";
}

// A host that was handed a Wayland connection of its own ($WAYLAND_SOCKET) keeps it: the
// clipboard's connections reach KWin by $WAYLAND_DISPLAY, as the module's others do.
TEST_F(KdeClipboard, TheHostsWaylandSocketIsLeftAlone) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const std::string handed = std::to_string(ends[0]);
    // Our connections that still stand would hide a new one: a new KWin makes them all new.
    startKWin();
    setenv("WAYLAND_SOCKET", handed.c_str(), 1);

    SetClipboardText("through our own socket");
    EXPECT_EQ(text(GetClipboardText()), "through our own socket");
    EXPECT_EQ(paste().output, "through our own socket");
    const char* left = std::getenv("WAYLAND_SOCKET");
    EXPECT_EQ(text(left), handed) << "libwayland's connect takes the variable away";
    EXPECT_EQ(fcntl(ends[0], F_GETFD), 0) << "nor was the host's descriptor touched";
    unsetenv("WAYLAND_SOCKET");
    close(ends[0]);
    close(ends[1]);
}

TEST_F(KdeClipboard, AKWinThatWentAwayGivesFailuresAndTheNextOneIsServed) {
    SetClipboardText("before");
    Clipboard_Init();
    kwin_->kill();
    const auto lines = stderrLinesOf([] {
        EXPECT_EQ(GetClipboardText(), nullptr);
        SetClipboardText("nowhere");
        EXPECT_EQ(GetClipboardFiles(), nullptr);
    });
    EXPECT_TRUE(anyLineHas(lines, "KDE: Wayland clipboard: nothing was read: cannot connect to "))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(anyLineHas(lines, "KDE: Wayland clipboard: nothing was put on the clipboard: "))
        << ::testing::PrintToString(lines);

    startKWin();
    // The watcher finds the new KWin by itself and counts the time away as a change. Its
    // clipboard is empty, which KWin does not announce: the first copy there is a change too.
    EXPECT_TRUE(changeSeen(std::chrono::seconds(5)));
    EXPECT_FALSE(Clipboard_HasChanged());
    copy("first on the new KWin");
    EXPECT_TRUE(changeSeen());
    EXPECT_EQ(text(Clipboard_GetText()), "first on the new KWin");

    SetClipboardText("after");
    EXPECT_EQ(paste().output, "after");
    EXPECT_EQ(text(GetClipboardText()), "after");
}

}  // namespace
