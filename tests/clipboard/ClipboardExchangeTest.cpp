// Text and file lists between the host and the clipboard, as UTF-8 text.
#include <filesystem>

#include "ClipboardFixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the library's text and file-list calls against a clipboard that the tests fill and
// inspect through the control API. The usual pattern is to copy something in, note the change
// count, make one library call, then compare the items, the count or the log lines with what is
// expected. The count matters beside the items because it tells a clipboard that was left alone
// from one rewritten with the same contents.
class ClipboardExchange : public ClipboardTest {};

TEST_F(ClipboardExchange, TextRoundTripsAsTheOnlyItem) {
    for (const std::string text : {"hello", "", "naïve 世界 🙂", "two\nlines\ttabbed"}) {
        SCOPED_TRACE(text);
        // Two items and a foreign type are there beforehand, so anything the write failed to
        // remove would show up next to the single expected item.
        copy({{{kText, "before"}, {"com.example.other", "x"}}, {{kFileUrl, "file:///tmp/a"}}});
        const int64_t before = changeCount();
        SetClipboardText(text.c_str());
        EXPECT_EQ(items(), list({{{kText, text}}}));
        EXPECT_EQ(changeCount(), before + 1);  // the clear replaces the contents once
        const char* read = GetClipboardText();
        // Empty text is still text: for "" the read must give a pointer to an empty string, as
        // null stands for no text at all.
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(std::string(read), text);
    }
}

TEST_F(ClipboardExchange, NullTextKeepsTheClipboard) {
    copyText("kept");
    const int64_t before = changeCount();
    SetClipboardText(nullptr);
    EXPECT_STREQ(GetClipboardText(), "kept");
    EXPECT_EQ(changeCount(), before);
}

// Clearing first would destroy what the user had copied and put nothing in its place.
TEST_F(ClipboardExchange, TextThatIsNotUtf8KeepsTheClipboard) {
    copyText("kept");
    const int64_t before = changeCount();
    // "abc\x80" starts with valid text, so the whole string has to be checked before anything is
    // cleared. The count is compared once after the loop, since a change made by any of the calls
    // would still show in it.
    for (const char* bytes :
         {"\xff", "abc\x80", "\xc0\xaf", "\xed\xa0\x80", "\xe4\xb8", "\xf4\x90\x80\x80"}) {
        SetClipboardText(bytes);
    }
    EXPECT_STREQ(GetClipboardText(), "kept");
    EXPECT_EQ(changeCount(), before);
}

TEST_F(ClipboardExchange, TextIsReadFromTheFirstItemThatCarriesIt) {
    // The file item is passed over, and the search stops at "second" without joining "third" to
    // it.
    copy({{{kFileUrl, "file:///tmp/a"}}, {{kText, "second"}}, {{kText, "third"}}});
    EXPECT_STREQ(GetClipboardText(), "second");
    copy({{{kFileUrl, "file:///tmp/a"}}});
    EXPECT_EQ(GetClipboardText(), nullptr);
    EXPECT_STREQ(GetClipboardFiles(), "/tmp/a");
}

TEST_F(ClipboardExchange, ReadsDoNotCountAsChanges) {
    copy({{{kText, "t"}}, {{kFileUrl, "file:///tmp/a"}}});
    const int64_t before = changeCount();
    GetClipboardText();
    GetClipboardFiles();
    EXPECT_EQ(changeCount(), before);
}

TEST_F(ClipboardExchange, ClearEmptiesAndCountsAChange) {
    copyText("gone");
    const int64_t before = changeCount();
    ClearClipboard();
    EXPECT_THAT(items(), IsEmpty());
    EXPECT_EQ(changeCount(), before + 1);
    EXPECT_EQ(GetClipboardText(), nullptr);
    EXPECT_EQ(GetClipboardFiles(), nullptr);
}

TEST_F(ClipboardExchange, RefusedTextWriteLeavesTheClipboardEmpty) {
    copyText("gone");
    // The refusal hits the write, not the clear before it, so the old text is lost as well. Text
    // that is not UTF-8 differs: it is turned down before the clear.
    TovraVD_SetClipboardRefusesWrites(true);
    SetClipboardText("refused");
    EXPECT_THAT(items(), IsEmpty());
}

TEST_F(ClipboardExchange, FileListRoundTripsWithEscapedNames) {
    // Each name holds characters that mean something in a URL. In "/tmp/%41" the percent sign
    // itself is escaped, giving "%2541", and one decoding brings back "%41" rather than "A".
    const std::vector<const char*> paths = {"/tmp/with space/a.txt", "/tmp/ünïcødé/文件.txt",
                                            "/tmp/100%/#hash?query.txt", "/tmp/%41"};
    SetClipboardFiles(paths.data(), static_cast<int>(paths.size()));
    EXPECT_EQ(items(), list({fileItem("file:///tmp/with%20space/a.txt"),
                             fileItem("file:///tmp/%C3%BCn%C3%AFc%C3%B8d%C3%A9/"
                                      "%E6%96%87%E4%BB%B6.txt"),
                             fileItem("file:///tmp/100%25/%23hash%3Fquery.txt"),
                             fileItem("file:///tmp/%2541")}));
    const char* files = GetClipboardFiles();
    ASSERT_NE(files, nullptr);
    // Paths are joined by line feeds, with none after the last.
    EXPECT_EQ(std::string(files),
              "/tmp/with space/a.txt\n/tmp/ünïcødé/文件.txt\n"
              "/tmp/100%/#hash?query.txt\n/tmp/%41");
    EXPECT_EQ(GetClipboardText(), nullptr);
}

TEST_F(ClipboardExchange, NullAndEmptyEntriesAreSkippedAndTheKeptFilesCounted) {
    const char* paths[] = {nullptr, "/tmp/only.txt", ""};
    SetClipboardFiles(paths, 3);
    // One line for each path kept, in order, then the total: 1 here, although 3 entries were
    // passed.
    EXPECT_THAT(logLines(),
                ElementsAre("文件写入到剪切板: /tmp/only.txt", "已写入 1 个文件到剪切板"));
    EXPECT_STREQ(GetClipboardFiles(), "/tmp/only.txt");
}

TEST_F(ClipboardExchange, EntryThatIsNotUtf8IsSkipped) {
    const char* paths[] = {"/tmp/bad\xff", "/tmp/good"};
    SetClipboardFiles(paths, 2);
    EXPECT_THAT(logLines(), ElementsAre("文件写入到剪切板: /tmp/good", "已写入 1 个文件到剪切板"));
    EXPECT_STREQ(GetClipboardFiles(), "/tmp/good");
}

// A path that gives no file URL is not written, so it is neither logged nor counted.
TEST_F(ClipboardExchange, EntryWithoutAFileUrlIsSkipped) {
    // The fault strikes only the second path, which shows that the loop carries on to "/tmp/c"
    // after a failure.
    TovraVD_InjectFault("fileUrlWithPath", TOVRA_VD_FAULT_NO_RESULT, 0, 1, 1);
    const char* paths[] = {"/tmp/a", "/tmp/b", "/tmp/c"};
    SetClipboardFiles(paths, 3);
    EXPECT_THAT(logLines(), ElementsAre("文件写入到剪切板: /tmp/a", "文件写入到剪切板: /tmp/c",
                                        "已写入 2 个文件到剪切板"));
    EXPECT_STREQ(GetClipboardFiles(), "/tmp/a\n/tmp/c");
}

TEST_F(ClipboardExchange, NoUsableFileClearsAndLogsNothing) {
    const char* empty[] = {nullptr, ""};
    // Four ways to have nothing to write: a zero count, a null array with a positive count, a
    // negative count, and entries that are all skipped. Each still clears the clipboard.
    const struct {
        const char* const* paths;
        int count;
    } calls[] = {{empty, 0}, {nullptr, 3}, {empty, -1}, {empty, 2}};
    for (const auto& call : calls) {
        // Refilled on each pass so that every call has something to clear.
        copyText("gone");
        const int64_t before = changeCount();
        SetClipboardFiles(call.paths, call.count);
        EXPECT_THAT(items(), IsEmpty());
        EXPECT_EQ(changeCount(), before + 1);
    }
    // Not even a total of 0 is logged.
    EXPECT_THAT(logLines(), IsEmpty());
}

TEST_F(ClipboardExchange, RelativePathIsTakenFromTheCurrentDirectory) {
    const char* paths[] = {"notes/a b.txt"};
    SetClipboardFiles(paths, 1);
    // The stored path is absolute. The test creates no such file, so the path does not have to
    // exist.
    EXPECT_EQ(std::string(GetClipboardFiles()),
              (std::filesystem::current_path() / "notes/a b.txt").string());
}

TEST_F(ClipboardExchange, RefusedFileWriteIsStillCounted) {
    TovraVD_SetClipboardRefusesWrites(true);
    const char* paths[] = {"/tmp/a", "/tmp/b"};
    SetClipboardFiles(paths, 2);
    // The log counts the paths that gave a file URL, not the items the clipboard accepted: it says
    // 2 while the clipboard ends up empty.
    EXPECT_THAT(logLines(), ElementsAre("文件写入到剪切板: /tmp/a", "文件写入到剪切板: /tmp/b",
                                        "已写入 2 个文件到剪切板"));
    EXPECT_THAT(items(), IsEmpty());
}

// Only file URLs name local files; anything else under the file-URL type is passed over.
TEST_F(ClipboardExchange, FilesAreOnlyTheFileUrlsOfFileItems) {
    // Only the last two entries qualify. A text label beside the file URL does no harm, the scheme
    // is matched in any letter case, and "localhost" counts as the local machine. The others have
    // another scheme or type, or a path that is absent, not UTF-8 or cut by a NUL byte.
    copy({{{kFileUrl, "https://example.com/etc/passwd"}},
          {{kText, "/tmp/text-only"}},
          {{kUrl, "file:///tmp/url-type-only"}},
          {{kFileUrl, "not a url"}},
          {{kFileUrl, "file:///tmp/not%FFutf8"}},
          {{kFileUrl, "file:"}},
          {{kFileUrl, "file:///etc/passwd%00.txt"}},
          {{kFileUrl, "file:///tmp/first%20one"}, {kText, "label"}},
          {{kFileUrl, "FILE://localhost/srv/second"}}});
    EXPECT_STREQ(GetClipboardFiles(), "/tmp/first one\n/srv/second");
    copy({{{kFileUrl, "https://example.com/etc/passwd"}}});
    // With no file to list the result is null, not an empty string.
    EXPECT_EQ(GetClipboardFiles(), nullptr);
}

}  // namespace
