// The watcher: changes told by the change count alone, and readers that leave it alone.
#include "ClipboardFixture.h"

namespace {

using ::testing::ElementsAre;

// Tests change detection by polling. Clipboard_Init takes the current change count as the
// baseline, and Clipboard_HasChanged reports whether the count has moved since and then adopts the
// new one. Clipboard_GetText and Clipboard_GetFiles read the contents without touching that
// baseline. Each test starts from a fresh baseline, so only what its own body does can be
// reported.
class ClipboardWatcher : public ClipboardTest {
  protected:
    void SetUp() override {
        // The base set-up comes first, so nothing it does to the clipboard can fall after the
        // baseline.
        ClipboardTest::SetUp();
        Clipboard_Init();
    }

    // Copies the paths out of the null-terminated array. It relies on the array itself never being
    // null, even when there are no files.
    static std::vector<std::string> files() {
        std::vector<std::string> paths;
        for (const char* const* entry = Clipboard_GetFiles(); *entry != nullptr; ++entry) {
            paths.emplace_back(*entry);
        }
        return paths;
    }
};

TEST_F(ClipboardWatcher, SeveralChangesBetweenPollsAreOne) {
    EXPECT_FALSE(Clipboard_HasChanged());
    copyText("one");
    copyText("two");
    // Two copies move the count by two, but the first poll catches up with both, leaving nothing
    // for the second.
    EXPECT_TRUE(Clipboard_HasChanged());
    EXPECT_FALSE(Clipboard_HasChanged());
}

TEST_F(ClipboardWatcher, TheLibrarysOwnWritesAreChanges) {
    SetClipboardText("mine");
    EXPECT_TRUE(Clipboard_HasChanged());
    ClearClipboard();
    EXPECT_TRUE(Clipboard_HasChanged());
    EXPECT_FALSE(Clipboard_HasChanged());
}

TEST_F(ClipboardWatcher, ReadingDoesNotConsumeAPendingChange) {
    copy({{{kText, "text"}}, {{kFileUrl, "file:///tmp/f"}}});
    EXPECT_STREQ(Clipboard_GetText(), "text");
    EXPECT_THAT(files(), ElementsAre("/tmp/f"));
    EXPECT_TRUE(Clipboard_HasChanged());
}

// The contents are never read to find a change: a poll works while reading them would throw.
TEST_F(ClipboardWatcher, PollingReadsOnlyTheChangeCount) {
    // These are the operations that read items and text, so a poll that touched the contents would
    // run into the fault.
    for (const char* operation : {"pasteboardItems", "stringForType"}) {
        TovraVD_InjectFault(operation, TOVRA_VD_FAULT_OTHER_EXCEPTION, 0, 0, -1);
    }
    copyText("x");
    EXPECT_TRUE(Clipboard_HasChanged());
    EXPECT_FALSE(Clipboard_HasChanged());
}

TEST_F(ClipboardWatcher, SecondInitRebaselines) {
    copyText("before");
    // The new baseline already includes "before", so that copy is never reported.
    Clipboard_Init();
    EXPECT_FALSE(Clipboard_HasChanged());
    copyText("after");
    EXPECT_TRUE(Clipboard_HasChanged());
}

TEST_F(ClipboardWatcher, FileItemsGiveNoTextButTheirPaths) {
    copy({{{kFileUrl, "file:///tmp/a%20b"}, {"com.example.icon", "…"}},
          {{kFileUrl, "file:///tmp/%E6%96%87"}}});
    EXPECT_EQ(Clipboard_GetText(), nullptr);
    EXPECT_THAT(files(), ElementsAre("/tmp/a b", "/tmp/文"));
}

// A remote URL's path would pass for a local file.
TEST_F(ClipboardWatcher, OnlyFileUrlsAreListed) {
    copy({{{kFileUrl, "https://example.com/etc/passwd"}},
          {{kFileUrl, "not a url"}},
          {{kFileUrl, "file:"}},
          {{kText, "/tmp/text"}},
          {{kFileUrl, "file:///tmp/local"}}});
    EXPECT_THAT(files(), ElementsAre("/tmp/local"));
}

TEST_F(ClipboardWatcher, ListWithoutFilesIsJustTheTerminator) {
    copyText("no files");
    const char* const* list = Clipboard_GetFiles();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], nullptr);
}

TEST_F(ClipboardWatcher, FilesWrittenByTheLibraryReadBack) {
    // "/tmp/%41" must not come back as "/tmp/A", which would mean it was decoded once too often.
    const char* paths[] = {"/tmp/x y", "/tmp/100%#?", "/tmp/%41"};
    SetClipboardFiles(paths, 3);
    EXPECT_THAT(files(), ElementsAre("/tmp/x y", "/tmp/100%#?", "/tmp/%41"));
}

}  // namespace
