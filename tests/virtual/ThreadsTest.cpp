// Calls that hold no state may run on several threads at once: display queries, the clipboard and
// the applications, with the control API read beside them. Each thread checks what it gets; the
// ThreadSanitizer build of this program checks that no access races.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VirtualDesktopTest.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 50;

class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tovra-threads-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TemporaryFolder() {
        if (!path_.empty()) {
            std::filesystem::remove_all(path_);
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    bool made() const { return !path_.empty(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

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

// Each thread saves an icon of its own size: the bitmaps that the threads create in turn, and the
// storage they hand on, never mix.
TEST_F(Threads, IconsSavedOnSeveralThreadsAreEachTheirOwn) {
    nlohmann::json applications = nlohmann::json::array();
    for (int number = 0; number < kThreads; ++number) {
        const int side = 8 + 5 * number;
        applications.push_back(
            {{"name", "App"},
             {"bundle_id", "org.example.icon" + std::to_string(number)},
             {"icon", {{"size", {side, side + number}}, {"colors", {"#102030", "#A0B0C0C0"}}}}});
    }
    ASSERT_TRUE(TovraVD_SetApplications(applications.dump().c_str())) << TovraVD_LastError();
    const TemporaryFolder folder;
    ASSERT_TRUE(folder.made());
    std::vector<std::string> saved(kThreads);
    for (int number = 0; number < kThreads; ++number) {
        const std::string path = folder.file("alone" + std::to_string(number) + ".png");
        ASSERT_TRUE(
            SaveAppIconById(("org.example.icon" + std::to_string(number)).c_str(), path.c_str()));
        saved[number] = contents(path);
    }
    // Every save writes and syncs a file, so fewer rounds than the calls above.
    constexpr int kSaves = 10;
    onThreads([&](int number) {
        const std::string bundleId = "org.example.icon" + std::to_string(number);
        const std::string path = folder.file("thread" + std::to_string(number) + ".png");
        for (int round = 0; round < kSaves; ++round) {
            ASSERT_TRUE(SaveAppIconById(bundleId.c_str(), path.c_str())) << bundleId;
            EXPECT_EQ(contents(path), saved[number]) << bundleId;
        }
    });
    EXPECT_EQ(TovraVD_StrayIconReleases(), 0);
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
