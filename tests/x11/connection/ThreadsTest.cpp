// The library from several threads and from forked children, on a real Xorg dummy server with
// xrandr and xclip as the peers: concurrent first calls each open their connection (one set-up
// at a time), and a child never uses its parent's connections or waits on a lock that a thread
// of its parent held at the fork. Also run under ThreadSanitizer by the test command.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ClipboardPeers.h"
#include "DummyServerTest.h"

namespace {

using tovra::x11test::copyWithXclip;
using tovra::x11test::DummyServerTest;

std::string text(const char* returned) {
    return returned == nullptr ? std::string("(null)") : std::string(returned);
}

// Waits for a child up to the limit; its exit status, or -1 when it had to be killed (stuck).
int childStatus(pid_t child, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// This process's sockets whose other end is gone or that were shut down.
std::vector<int> hungUpSockets() {
    std::vector<int> hungUp;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        struct stat status {};
        if (fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) {
            continue;
        }
        pollfd descriptor{fd, 0, 0};
        if (poll(&descriptor, 1, 0) > 0 && (descriptor.revents & POLLHUP) != 0) {
            hungUp.push_back(fd);
        }
    }
    return hungUp;
}

// Every test has a server of its own, which the library's first calls find in place of the last.
class Threads : public DummyServerTest {};

TEST_F(Threads, ConcurrentFirstCallsEachGetTheirAnswer) {
    copyWithXclip(display(), "copied by xclip");
    const DisplayId main = idOf("DUMMY0");
    constexpr int kThreads = 8;
    std::vector<std::string> answers(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < kThreads) {
            }
            switch (i % 4) {
                case 0:
                    answers[i] = std::to_string(GetMainDisplayID());
                    break;
                case 1:
                    answers[i] = text(GetClipboardText());
                    break;
                case 2:
                    answers[i] = text(GetRunningAppsList());
                    break;
                default:
                    answers[i] = std::to_string(static_cast<int>(GetDisplayResolution(main).width));
                    break;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::vector<std::string> expected = {std::to_string(main), "copied by xclip", "[]",
                                               std::to_string(xrandr().output("DUMMY0").width)};
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(answers[i], expected[i % 4]) << "thread " << i;
    }
}

// The child reads through connections of its own and leaves the parent's alone when it exits
// (disconnecting an inherited connection shuts down the parent's socket).
TEST_F(Threads, AChildUsesConnectionsOfItsOwn) {
    copyWithXclip(display(), "the parent's view");
    ASSERT_EQ(text(GetClipboardText()), "the parent's view");
    const DisplayId main = GetMainDisplayID();
    ASSERT_EQ(main, idOf("DUMMY0"));
    const std::vector<int> hungUpBefore = hungUpSockets();  // the earlier tests' servers'

    const pid_t child = fork();
    if (child == 0) {
        const bool sound = text(GetClipboardText()) == "the parent's view" &&
                           GetMainDisplayID() == main && text(GetRunningAppsList()) == "[]";
        std::exit(sound ? 0 : 1);  // static destructors run, as in any child that exits
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(childStatus(child), 0);
    EXPECT_EQ(hungUpSockets(), hungUpBefore) << "the child shut the parent's sockets down";
    EXPECT_EQ(text(GetClipboardText()), "the parent's view");
    EXPECT_EQ(GetMainDisplayID(), main);
}

// Children forked while another thread is in the middle of calls each get their answers: no
// lock is held across the fork, and nothing of the parent's is waited for.
TEST_F(Threads, ChildrenForkedWhileAThreadIsInsideTheLibraryGetTheirAnswers) {
#if defined(__SANITIZE_ADDRESS__)
    // GCC 12's ASan allocator takes no lock across fork: a child forked while the busy thread
    // allocates inherits its lock held and waits for ever in its first malloc (seen: in the
    // start of the child's first thread), whatever the library does.
    GTEST_SKIP() << "ASan's allocator is not fork-safe while another thread allocates";
#endif
    copyWithXclip(display(), "busy");
    const DisplayId main = idOf("DUMMY0");
    // The busy thread's calls made once first, so that the forks meet it inside calls and not
    // inside a service's first-use set-up (libraries loaded on first use): a child forked while
    // another thread initialises a function's static waits for it for ever. (The desktop's choice
    // is one that fork waits for: DesktopChoiceOnX.AChildForkedDuringTheFirstCallGetsItsAnswer.)
    GetClipboardText();
    GetRunningAppsList();
    GetSystemHoldTime();
    GetMainDisplayID();
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        while (!stop) {
            GetClipboardText();
            GetRunningAppsList();
            GetSystemHoldTime();
            GetMainDisplayID();
        }
    });
    int stuck = 0, wrong = 0;
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * i % 7));
        const pid_t child = fork();
        if (child == 0) {
            const bool sound = text(GetClipboardText()) == "busy" && GetMainDisplayID() == main &&
                               text(GetRunningAppsList()) == "[]";
            _exit(sound ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        const int status = childStatus(child);
        stuck += status == -1 ? 1 : 0;
        wrong += status == 1 ? 1 : 0;
    }
    stop = true;
    busy.join();
    EXPECT_EQ(stuck, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(text(GetClipboardText()), "busy");
}

}  // namespace
