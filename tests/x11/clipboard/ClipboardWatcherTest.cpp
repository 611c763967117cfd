// The watcher on X: changes that other programs make are seen by the next poll, reads do not
// consume them, and each of our own changes counts once.
#include <functional>
#include <string>
#include <thread>

#include "ClipboardFixture.h"

namespace {

class X11ClipboardWatcher : public X11ClipboardTest {
  protected:
    // Time for reports of the server that come late, so that a change counted twice shows.
    static void letLateReportsArrive() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
};

TEST_F(X11ClipboardWatcher, ACopyByXclipIsSeenByTheNextPollOnly) {
    SetClipboardText("ours first");
    Clipboard_Init();
    EXPECT_FALSE(Clipboard_HasChanged());

    copyWithXclipAndWait("xclip's copy");
    EXPECT_TRUE(Clipboard_HasChanged());
    letLateReportsArrive();
    EXPECT_FALSE(Clipboard_HasChanged());
}

TEST_F(X11ClipboardWatcher, ReadingDoesNotConsumeAChange) {
    Clipboard_Init();
    copyWithXclipAndWait("file:///tmp/read%20me\r\n", "text/uri-list");
    EXPECT_EQ(ourFiles(), "/tmp/read me");
    EXPECT_EQ(ourText(), std::nullopt);
    EXPECT_EQ(Clipboard_GetText(), nullptr);
    EXPECT_STREQ(Clipboard_GetFiles()[0], "/tmp/read me");
    EXPECT_TRUE(Clipboard_HasChanged());
    EXPECT_FALSE(Clipboard_HasChanged());
}

TEST_F(X11ClipboardWatcher, EachOfOurOwnChangesCountsOnce) {
    const char* files[] = {"/tmp/one", "/tmp/two"};
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"text", [] { SetClipboardText("our text"); }},
        {"text again, the owner program reused", [] { SetClipboardText("our text again"); }},
        {"files", [&] { SetClipboardFiles(files, 2); }},
        {"clear", [] { ClearClipboard(); }},
        {"clear of an empty clipboard", [] { ClearClipboard(); }},
    };
    Clipboard_Init();
    for (const auto& [name, change] : changes) {
        change();
        EXPECT_TRUE(Clipboard_HasChanged()) << name;
        letLateReportsArrive();
        EXPECT_FALSE(Clipboard_HasChanged()) << name;
    }
}

TEST_F(X11ClipboardWatcher, ASecondInitForgetsEarlierChanges) {
    Clipboard_Init();
    copyWithXclipAndWait("before the second init");
    Clipboard_Init();
    EXPECT_FALSE(Clipboard_HasChanged());
    EXPECT_STREQ(Clipboard_GetText(), "before the second init");
}

}  // namespace
