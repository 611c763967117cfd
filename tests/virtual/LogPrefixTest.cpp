// The head of the log lines that the Linux bindings write, as a system log shows one.
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>
#include <thread>

#include "LogPrefix.h"

namespace {

// The prefix names the thread that writes, so lines of different threads tell apart.
TEST(LogPrefix, StampsLocalTimeToTheMillisecondAndNamesProgramProcessAndThread) {
    std::string prefix;
    long thread = 0;
    std::thread writer([&] {
        prefix = tovra::common::logLinePrefix();
        thread = static_cast<long>(syscall(SYS_gettid));
    });
    writer.join();
    const std::regex expected(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )" +
                              std::string(program_invocation_short_name) + R"(\[)" +
                              std::to_string(getpid()) + ":" + std::to_string(thread) + R"(\] )");
    EXPECT_TRUE(std::regex_match(prefix, expected)) << prefix;
    EXPECT_NE(thread, static_cast<long>(getpid()));
}

// A thread keeps its ids between lines: a child it forks must name itself, not its parent.
TEST(LogPrefix, AForkedChildNamesItself) {
    const std::string parent = tovra::common::logLinePrefix();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string own =
            "[" + std::to_string(getpid()) + ":" + std::to_string(getpid()) + "]";
        _exit(tovra::common::logLinePrefix().find(own) != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << parent;
}

}  // namespace
