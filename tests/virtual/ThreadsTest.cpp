// Calls that hold no state may run on several threads at once: display queries, the clipboard and
// the applications, with the control API read beside them. Each thread checks what it gets; the
// ThreadSanitizer build of this program checks that no access races.
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VirtualDesktopTest.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 50;

class Threads : public VirtualDesktopTest {
  protected:
    // Runs the body on several threads at once; each thread gets its number.
    template <typename Body>
    static void onThreads(Body body) {
        std::vector<std::thread> threads;
        for (int number = 0; number < kThreads; ++number) {
            threads.emplace_back(body, number);
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
};

TEST_F(Threads, DisplayQueriesAnswerAsOnOneThread) {
    const Resolution main = GetDisplayResolution(1);
    ModeList reference = GetAllDisplayModes(1);
    const ModeCount modes = GetModesCount(reference);
    ReleaseModes(reference);
    int entries = 0;
    std::free(GetDisplayAllResolutionsNew(1, &entries));
    TovraVD_ClearLog();
    onThreads([&](int) {
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_EQ(GetMainDisplayID(), 1u);
            const Resolution now = GetDisplayResolution(1);
            EXPECT_EQ(now.width, main.width);
            EXPECT_EQ(now.refreshRate, main.refreshRate);
            ModeList list = GetAllDisplayModes(1);
            EXPECT_EQ(GetModesCount(list), modes);
            ReleaseModes(list);
            int count = 0;
            ResolutionEntry* table = GetDisplayAllResolutionsNew(2, &count);
            EXPECT_GT(count, 0);
            std::free(table);
            ScreenRect* rects = nullptr;
            EXPECT_EQ(GetScreenRects(&rects), 2);
            std::free(rects);
            EXPECT_GE(TovraVD_LogLineCount(), 0);
        }
    });
    EXPECT_EQ(TovraVD_LogLineCount(), kThreads * kRounds);  // one resolution line per query
    expectModeListsReleasedOnce();
}

TEST_F(Threads, ClipboardReadsGiveWhatSomeThreadWrote) {
    std::set<std::string> written;
    for (int number = 0; number < kThreads; ++number) {
        for (int round = 0; round < kRounds; ++round) {
            written.insert("thread " + std::to_string(number) + " round " + std::to_string(round));
        }
    }
    const std::int64_t before = TovraVD_ClipboardChangeCount();
    onThreads([&](int number) {
        for (int round = 0; round < kRounds; ++round) {
            SetClipboardText(
                ("thread " + std::to_string(number) + " round " + std::to_string(round)).c_str());
            // Another thread may have cleared the clipboard for its own write just now.
            if (const char* text = GetClipboardText()) {
                EXPECT_TRUE(written.contains(text)) << text;
            }
            EXPECT_EQ(GetClipboardFiles(), nullptr);
            EXPECT_NE(TovraVD_ClipboardItems(), nullptr);
        }
    });
    EXPECT_EQ(TovraVD_ClipboardChangeCount(), before + kThreads * kRounds);  // one clear each
    EXPECT_TRUE(written.contains(GetClipboardText()));
}

TEST_F(Threads, ApplicationListsAreTheSameOnEveryThread) {
    const std::string running = GetRunningAppsList();
    const std::string active = GetActiveApp();
    onThreads([&](int) {
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_EQ(GetRunningAppsList(), running);
            EXPECT_EQ(GetActiveApp(), active);
        }
    });
}

}  // namespace
