// The watcher before Clipboard_Init: a program of its own, as the watcher's state lives as long as
// the process.
#include "ClipboardFixture.h"

namespace {

class ClipboardUninitialised : public ClipboardTest {};

TEST_F(ClipboardUninitialised, ReportsNoChangeNoTextAndNoFiles) {
    copy({{{kText, "text"}}, {{kFileUrl, "file:///tmp/f"}}});
    ASSERT_GT(changeCount(), 0);
    EXPECT_FALSE(Clipboard_HasChanged());
    EXPECT_EQ(Clipboard_GetText(), nullptr);
    const char* const* files = Clipboard_GetFiles();
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files[0], nullptr);
}

}  // namespace
