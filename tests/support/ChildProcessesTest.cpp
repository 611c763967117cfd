// The harnesses' process code on real children (sh, id): what would otherwise show as a server
// left running, a hung suite or a peer run as root.
#include "ChildProcesses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tovra::testsupport;
using ::testing::Contains;
using ::testing::Not;

// A shell that ignores TERM, as a server stuck on its way out.
TEST(ChildProcesses, AChildThatIgnoresTermIsKilledAndReaped) {
    Pipe ready;
    ChildOptions options;
    options.output = ready.ends[1];
    pid_t pid = spawn({"sh", "-c", "trap '' TERM; echo ready; while :; do sleep 1; done"},
                      environmentWith({}), options);
    ready.closeWriter();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(firstLine(ready.ends[0], std::chrono::seconds(5)), "ready");
    const pid_t stopped = pid;
    stopProcess(pid);
    EXPECT_EQ(pid, -1);
    EXPECT_NE(kill(stopped, 0), 0);  // reaped, not a zombie
    stopProcess(pid);                // nothing when already stopped
}

// A server's child that it left hanging (a fork that never reached exec) goes with the server.
TEST(ChildProcesses, StoppingAGroupEndsWhatItsLeaderForkedAndLeft) {
    Pipe forked;
    ChildOptions options;
    options.output = forked.ends[1];
    options.ownProcessGroup = true;
    pid_t leader =
        spawn({"sh", "-c", "sh -c 'trap \"\" TERM; while :; do sleep 1; done' & echo $!; wait"},
              environmentWith({}), options);
    forked.closeWriter();
    ASSERT_GT(leader, 0);
    const pid_t left = std::atoi(firstLine(forked.ends[0], std::chrono::seconds(5)).c_str());
    ASSERT_GT(left, 0);
    stopProcessGroup(leader);
    EXPECT_EQ(leader, -1);
    // Gone once whoever inherited it has reaped it.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline && kill(left, 0) == 0 &&
           fileText("/proc/" + std::to_string(left) + "/stat").find(") Z ") == std::string::npos) {
        usleep(10'000);
    }
    const std::string state = fileText("/proc/" + std::to_string(left) + "/stat");
    EXPECT_TRUE(state.empty() || state.find(") Z ") != std::string::npos) << state;
}

TEST(ChildProcesses, APeersOutputErrorAndStatusAreKeptApart) {
    const PeerResult result = runCapturing({"sh", "-c", "echo out; echo err >&2; exit 3"},
                                           environmentWith({}), std::chrono::seconds(5));
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.output, "out\n");
    EXPECT_EQ(result.error, "err\n");
}

TEST(ChildProcesses, APeerPastItsTimeoutIsKilledWithWhatItWrote) {
    const auto began = Clock::now();
    const PeerResult result = runCapturing({"sh", "-c", "echo early; exec sleep 30"},
                                           environmentWith({}), std::chrono::milliseconds(300));
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.output, "early\n");
}

// A peer whose output must not reach the test's own, nor be mistaken for an exit status.
TEST(ChildProcesses, AQuietPeerGivesItsExitStatusAndNothingOfItsOutput) {
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{"sh", "-c", "echo out; echo err >&2; exit 3"}, 3},
        {{"sh", "-c", "echo out; kill -KILL $$"}, -1},
        {{"tovra-harness-no-such-program"}, -1},
    };
    for (const auto& [command, status] : cases) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int got = runQuietly(command);
        const std::string output = ::testing::internal::GetCapturedStdout();
        const std::string error = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, status) << command.back();
        EXPECT_EQ(output + error, "") << command.back();
    }
    const std::vector<std::string> expectsPing{"sh", "-c", "read line; test \"$line\" = ping"};
    EXPECT_EQ(runQuietly(expectsPing, "ping\n"), 0);
    EXPECT_EQ(runQuietly(expectsPing, "pong\n"), 1);
}

// A client that answers what it is told on its standard input, line by line.
TEST(ChildProcesses, ABackgroundChildReadsItsInputAndIsReadByLine) {
    Pipe input;
    ChildOptions options;
    options.input = input.ends[0];
    options.inputFromNull = true;  // the pipe wins
    BackgroundChild child =
        startBackground({"sh", "-c", "read word; echo \"got $word\"; echo; printf unfinished"},
                        environmentWith({}), options);
    ASSERT_EQ(write(input.ends[1], "ping\n", 5), 5);
    input.closeWriter();
    EXPECT_EQ(child.nextLine(), "got ping");
    EXPECT_EQ(child.nextLine(), "");
    // A last line without its newline is no line, and the end comes without the timeout.
    const auto began = Clock::now();
    EXPECT_EQ(child.nextLine(std::chrono::seconds(5)), std::nullopt);
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(4));
    const pid_t pid = child.pid();
    child.stop();
    EXPECT_NE(kill(pid, 0), 0);
}

TEST(ChildProcesses, TheEnvironmentReplacesAndRemovesByName) {
    setenv("TOVRA_HARNESS_KEPT", "1", 1);
    setenv("TOVRA_HARNESS_SET", "old", 1);
    setenv("TOVRA_HARNESS_GONE", "1", 1);
    setenv("TOVRA_HARNESS_GONE_NOT", "1", 1);  // a longer name that starts alike
    const std::vector<std::string> environment =
        environmentWith({"TOVRA_HARNESS_SET=new", "TOVRA_HARNESS_ADDED="}, {"TOVRA_HARNESS_GONE"});
    EXPECT_THAT(environment, Contains("TOVRA_HARNESS_KEPT=1"));
    EXPECT_THAT(environment, Contains("TOVRA_HARNESS_SET=new"));
    EXPECT_THAT(environment, Not(Contains("TOVRA_HARNESS_SET=old")));
    EXPECT_THAT(environment, Contains("TOVRA_HARNESS_ADDED="));
    EXPECT_THAT(environment, Not(Contains("TOVRA_HARNESS_GONE=1")));
    EXPECT_THAT(environment, Contains("TOVRA_HARNESS_GONE_NOT=1"));
}

// Where a server says it is ready (-displayfd 3, dbus-daemon --print-address=3), and its log.
TEST(ChildProcesses, TheChildWritesToFd3AndItsLogIsEmptiedOrAppendedTo) {
    const std::filesystem::path directory =
        makeDirectory("tovra-harness-", Access::OwnerOnly, Owner::Us);
    ChildOptions options;
    options.log = directory / "log";
    for (const bool append : {false, true}) {
        Pipe fd3;
        options.fd3 = fd3.ends[1];
        options.appendToLog = append;
        pid_t pid = spawn({"sh", "-c", "echo said >&3; echo logged"}, environmentWith({}), options);
        fd3.closeWriter();
        EXPECT_EQ(firstLine(fd3.ends[0], std::chrono::seconds(5)), "said");
        int status = -1;
        EXPECT_TRUE(reaped(pid, std::chrono::seconds(5), &status));
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(fileText(options.log), "logged\nlogged\n");
    std::filesystem::remove_all(directory);
}

TEST(ChildProcesses, AWriterThatEndsBeforeItsLineIsReapedAndForgotten) {
    Pipe line;
    ChildOptions options;
    options.output = line.ends[1];
    options.error = line.ends[1];
    // A child of its own keeps the pipe open for a second: only the writer's end tells.
    pid_t pid = spawn({"sh", "-c", "sleep 1 & exit 0"}, environmentWith({}), options);
    line.closeWriter();
    const pid_t started = pid;
    EXPECT_EQ(firstLine(line.ends[0], std::chrono::seconds(5), &pid), "");
    EXPECT_EQ(pid, -1);
    EXPECT_NE(kill(started, 0), 0);
}

// A harness is moved out of the function that started its server: the folder must stay until the
// last owner goes.
TEST(ChildProcesses, AnOwnedDirectoryGoesWithItsLastOwnerOnly) {
    std::filesystem::path path;
    {
        OwnedDirectory last;
        {
            OwnedDirectory first("tovra-harness-", Access::ReadableByAll, Owner::Us);
            path = first.path();
            std::ofstream(path / "log") << "kept";
            OwnedDirectory second(std::move(first));
            last = std::move(second);
        }  // the moved-from owners go
        EXPECT_EQ(fileText(last.path() / "log"), "kept");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ChildProcesses, AsNobodyRunsAsNobodyInAFolderOfItsOwn) {
    const std::filesystem::path directory =
        makeDirectory("tovra-harness-", Access::OwnerOnly, Owner::Nobody);
    struct stat status {};
    ASSERT_EQ(stat(directory.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    const uid_t expected = runningAsRoot() ? kNobody : geteuid();
    EXPECT_EQ(status.st_uid, expected);
    const PeerResult id = runCapturing(
        asNobody({"sh", "-c", "id -u; touch \"$0/made\"", directory.string()}, DeathSignal::Term),
        environmentWith({}), std::chrono::seconds(5));
    EXPECT_EQ(id.status, 0) << id.error;
    EXPECT_EQ(id.output, std::to_string(expected) + "\n");
    EXPECT_TRUE(std::filesystem::exists(directory / "made"));
    std::filesystem::remove_all(directory);
}

}  // namespace
