// The clipboard through Mutter's RemoteDesktop clipboard, checked with wl-clipboard as the other
// application. wl-copy and wl-paste need a keyboard on the seat, which Mutter makes once a
// RemoteDesktop session has posted a key: the fixture posts one through the library first.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "MutterTest.h"

namespace {

using tovra::gnometest::MutterTest;
using tovra::gnometest::PeerResult;
using tovra::gnometest::runPeer;
using tovra::gnometest::stderrLinesOf;
using Clock = std::chrono::steady_clock;

// Polls every 20 ms, so the condition may run many times and has to bear that. A condition that
// uses up what it reads, as Clipboard_HasChanged does, is called no more once it has returned
// true.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look after the deadline, so that a change arriving during the final sleep still
    // counts.
    return condition();
}

class Clipboard : public MutterTest {
  protected:
    void SetUp() override {
        MutterTest::SetUp();
        SendSpecialKey(TOVRA_KEYTYPE_DOWN_ARROW, true);  // the seat's keyboard for wl-clipboard
        SendSpecialKey(TOVRA_KEYTYPE_DOWN_ARROW, false);
    }
    void TearDown() override {
        // The guard matters: kill with -1 would signal every process this user may signal. The
        // copier is ended and reaped before the base class takes the session down.
        if (copier_ > 0) {
            kill(copier_, SIGTERM);
            waitpid(copier_, nullptr, 0);
        }
        MutterTest::TearDown();
    }

    // wl-copy in the foreground, serving until the test ends or another copy replaces it.
    void copyWithWlCopy(const std::vector<std::string>& arguments) {
        // In the foreground wl-copy stays the process that was started, so the pid kept in copier_
        // is the one that serves the selection. Otherwise it would fork and leave the pid of a
        // parent already gone.
        std::vector<std::string> command{"wl-copy", "--foreground"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // Call this once per test: copier_ holds a single pid, and TearDown ends only that one.
        copier_ = tovra::gnometest::startPeer(session(), command);
    }
    PeerResult paste(const std::vector<std::string>& arguments = {}) {
        // wl-paste would otherwise add a newline to text, and the exact comparisons below would
        // fail.
        std::vector<std::string> command{"wl-paste", "--no-newline"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runPeer(session(), command, std::chrono::seconds(5));
    }

    // What the background peer has printed so far, read afresh on each call and used to explain a
    // failure. A file that cannot be opened gives an empty string.
    std::string copierOutput() {
        std::ifstream in(session().runtimeFolder() / "background-peer.out");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    pid_t copier_ = -1;
};

TEST_F(Clipboard, TextCopiedByAnotherApplicationIsReadAndOursIsPastedThere) {
    copyWithWlCopy({"grüße from wl-copy"});
    // wl-copy runs beside the test and takes the selection at a moment of its own, hence the
    // polling. Null is ruled out first because a std::string cannot be built from it.
    ASSERT_TRUE(eventually([] {
        const char* text = GetClipboardText();
        return text != nullptr && std::string(text) == "grüße from wl-copy";
    }));

    SetClipboardText("ours, 你好");
    // Pasted at once, without polling: the copy has to be in place when SetClipboardText returns.
    const PeerResult pasted = paste();
    EXPECT_EQ(pasted.status, 0) << pasted.error;
    EXPECT_EQ(pasted.output, "ours, 你好");
    EXPECT_STREQ(GetClipboardText(), "ours, 你好");
}

TEST_F(Clipboard, OurCopyOutlivesTheHostUntilAnotherReplacesIt) {
    // runPeer hands back the exit status, so the host process has ended before the paste below
    // asks for its text.
    const PeerResult host = runPeer(session(), {TOVRA_HOST, "clip", "set", "from a host now gone"});
    ASSERT_EQ(host.status, 0) << host.error;
    PeerResult pasted = paste();
    EXPECT_EQ(pasted.output, "from a host now gone") << pasted.error;

    // Watched through the library, not by pasting in a loop: each wl-paste takes the keyboard
    // focus that wl-copy waits for.
    copyWithWlCopy({"replacing it"});
    EXPECT_TRUE(eventually([] {
        const char* text = GetClipboardText();
        return text != nullptr && std::string(text) == "replacing it";
    })) << copierOutput();
    pasted = paste();
    EXPECT_EQ(pasted.output, "replacing it") << pasted.error;
}

TEST_F(Clipboard, FilesGoBothWaysAsUriLists) {
    const char* paths[] = {"/tmp/a file.txt", "/tmp/b"};
    SetClipboardFiles(paths, 2);
    const PeerResult list = paste({"--type", "text/uri-list"});
    // The space travels as %20 and CRLF ends each URI, the last one too. Reading back undoes both:
    // plain paths, joined by a single newline with none at the end.
    EXPECT_EQ(list.output, "file:///tmp/a%20file.txt\r\nfile:///tmp/b\r\n") << list.error;
    EXPECT_STREQ(GetClipboardFiles(), "/tmp/a file.txt\n/tmp/b");

    // %C3%A9 is the two UTF-8 bytes of é, so decoding has to work on bytes, not on whole
    // characters.
    copyWithWlCopy({"--type", "text/uri-list", "file:///tmp/c%C3%A9\r\n"});
    EXPECT_TRUE(eventually([] {
        const char* files = GetClipboardFiles();
        return files != nullptr && std::string(files) == "/tmp/cé";
    }));
}

TEST_F(Clipboard, TheWatcherCountsOwnerChangesOnly) {
    Clipboard_Init();
    EXPECT_FALSE(Clipboard_HasChanged());
    copyWithWlCopy({"first"});
    // The call that returns true also uses up the change, which is why the very next one expects
    // false.
    EXPECT_TRUE(eventually([] { return Clipboard_HasChanged(); }));
    EXPECT_FALSE(Clipboard_HasChanged()) << "a read is no change";
    GetClipboardText();
    EXPECT_FALSE(Clipboard_HasChanged());
    // The library's own copy counts as a change of owner just as wl-copy's did.
    SetClipboardText("second");
    EXPECT_TRUE(eventually([] { return Clipboard_HasChanged(); }));
}

TEST_F(Clipboard, ClearingLeavesNoTextForOthers) {
    SetClipboardText("to be cleared");
    ClearClipboard();
    const PeerResult pasted = paste();
    // Only the old text is ruled out, since what wl-paste prints for an empty clipboard is not the
    // point here.
    EXPECT_NE(pasted.output, "to be cleared");
    const char* text = GetClipboardText();
    EXPECT_TRUE(text == nullptr || std::string(text).empty());
}

TEST_F(Clipboard, MutterGoneFailsWithinTheDeadlineAndKeepsTheHostAlive) {
    SetClipboardText("before");
    session().stopMutter();
    const auto started = Clock::now();
    const auto lines = stderrLinesOf([] {
        SetClipboardText("after");
        // The text set before the stop must not come back from memory: with Mutter gone, a read
        // gives null or an empty string.
        EXPECT_TRUE(GetClipboardText() == nullptr || std::string(GetClipboardText()).empty());
    });
    // One bound for the whole sequence, the set and up to two reads, not for each call.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(lines.empty());
}

}  // namespace
