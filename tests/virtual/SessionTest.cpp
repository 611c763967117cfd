// Runs of tovra that share a session file (TOVRA_VIRTUAL_SESSION): each writes back only the
// displays and sections it changed, a file that does not load is refused and left alone, and a
// change that cannot be saved fails the run.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

// Runs tovra and a small control API host as separate processes that meet only in a session file,
// and judges them by exit status, captured output and what a later run or the file shows. start()
// spawns a run and records its pid with a number that names its output files; finish() waits for
// that pid and reads them back, so it is called once for each run. Most tests do both in one step,
// while the concurrency test keeps them apart so that two runs overlap.
extern char** environ;

namespace {

using ::testing::HasSubstr;

struct Outcome {
    int status = -1;
    std::string output, errors;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class Session : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tovra-session-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        session_ = directory_ + "/session.json";
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // Starts tovra on the session file; its output and errors go to files of the test's folder.
    pid_t start(std::vector<std::string> arguments, const std::string& session,
                const char* program = TOVRA_HOST_PATH) {
        arguments.insert(arguments.begin(), program);
        std::vector<std::string> environment;
        // Inherited settings are dropped before the test's own are added. Otherwise a developer's
        // TOVRA_VIRTUAL_ variables could steer the run, or a name could occur twice and leave it
        // open which value counts.
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable(*entry);
            if (!variable.starts_with("TOVRA_VIRTUAL_") &&
                !variable.starts_with("LD_LIBRARY_PATH=")) {
                environment.push_back(variable);
            }
        }
        environment.push_back("TOVRA_VIRTUAL_SESSION=" + session);
        environment.push_back("TOVRA_VIRTUAL_DESKTOP=");
        environment.push_back(std::string("LD_LIBRARY_PATH=") + TOVRA_VIRTUAL_LIBRARY_DIR);
        // Each run takes its own number, so runs that overlap write to separate files, such as
        // out.1 and out.2.
        const int number = runs_++;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputOf(number).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsOf(number).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // These arrays point into the strings of arguments and environment, so neither vector may
        // change before posix_spawn has returned. Both lists must end with a null pointer.
        std::vector<char*> argv, envp;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        for (std::string& variable : environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        started_.push_back({pid, number});
        return pid;
    }

    Outcome finish(pid_t pid) {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        Outcome run;
        // A run ended by a signal has no exit code; -1 cannot be mistaken for one, as those go
        // from 0 to 255.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The system may give a reaped run's pid to a later one. The loop goes on past a match, so
        // the latest run with that pid supplies the files.
        for (const auto& [startedPid, number] : started_) {
            if (startedPid == pid) {
                run.output = readFile(outputOf(number));
                run.errors = readFile(errorsOf(number));
            }
        }
        return run;
    }

    Outcome tovra(const std::vector<std::string>& arguments) {
        return finish(start(arguments, session_));
    }
    Outcome tovraOn(const std::string& session, const std::vector<std::string>& arguments) {
        return finish(start(arguments, session));
    }

    // Whether the run waits for a file lock (its change is made; the save at exit is next): the
    // kernel lists such waiters in /proc/locks as "-> FLOCK ... <pid> ...".
    static bool waitsForALock(pid_t pid) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            std::istringstream words(line);
            std::vector<std::string> fields{std::istream_iterator<std::string>(words), {}};
            // A waiter's line splits as "1:", "->", "FLOCK", "ADVISORY", "WRITE", "1234", which
            // puts the pid at index 5. A held lock has no arrow, so its holder does not match. The
            // size check comes first because it guards the indexing.
            if (fields.size() > 5 && fields[1] == "->" && fields[5] == std::to_string(pid)) {
                return true;
            }
        }
        return false;
    }

    std::vector<nlohmann::json> resolutions() {
        // A fresh run reads the modes back, so the result shows what the session file gives the
        // next user and not just what was written.
        const Outcome run = tovra({"displays", "--json"});
        EXPECT_EQ(run.status, 0) << run.errors;
        std::vector<nlohmann::json> list;
        const nlohmann::json described = nlohmann::json::parse(run.output);
        for (const nlohmann::json& display : described["displays"]) {
            list.push_back(display["resolution"]);
        }
        return list;
    }

    std::string outputOf(int number) const { return directory_ + "/out." + std::to_string(number); }
    std::string errorsOf(int number) const { return directory_ + "/err." + std::to_string(number); }

    std::string directory_, session_;
    int runs_ = 0;
    std::vector<std::pair<pid_t, int>> started_;
};

nlohmann::json resolution(double width, double height, double rate) {
    return {{"width", width}, {"height", height}, {"refresh_rate", rate}};
}

// Both runs read the file before either saves: the test holds the session's lock until both have
// made their change, so their saves meet the race that used to keep only the last one.
TEST_F(Session, ConcurrentRunsChangingDifferentDisplaysBothKeepTheirChange) {
    ASSERT_EQ(tovra({"set-mode", "1", "2880x1800@120"}).status, 0);  // the file exists
    // The lock must be held before either run starts, or one could save early. O_CLOEXEC keeps the
    // descriptor out of the runs, since an inherited copy would share this very lock.
    const int lock = open((session_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const pid_t first = start({"set-mode", "1", "1440x900@60"}, session_);
    const pid_t second = start({"set-mode", "2", "3840x2160@30"}, session_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Both must be waiting before the lock goes. The deadline only bounds the loop: after 30
    // seconds the lock is released all the same, so the runs can end.
    while ((!waitsForALock(first) || !waitsForALock(second)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Comes before finish(), which would otherwise wait forever for runs that are themselves
    // waiting for this lock.
    flock(lock, LOCK_UN);
    close(lock);
    EXPECT_EQ(finish(first).status, 0);
    EXPECT_EQ(finish(second).status, 0);

    EXPECT_THAT(resolutions(),
                ::testing::ElementsAre(resolution(1440, 900, 60), resolution(3840, 2160, 30)));
}

struct BadFile {
    const char* contents;
    const char* reason;  // part of the error
};

void PrintTo(const BadFile& file, std::ostream* out) {
    *out << file.contents;
}

class RefusedSession : public Session, public ::testing::WithParamInterface<BadFile> {};

TEST_P(RefusedSession, RunSaysWhichFileDoesNotLoadAndLeavesItAlone) {
    { std::ofstream(session_) << GetParam().contents; }
    // The command is one that changes the desktop, so a run that fell back to a default desktop
    // would have something to save and would overwrite the file.
    const Outcome run = tovra({"set-mode", "1", "1440x900@60"});
    EXPECT_NE(run.status, 0);
    EXPECT_THAT(run.errors, HasSubstr("the session file " + session_ + " does not load"));
    EXPECT_THAT(run.errors, HasSubstr(GetParam().reason));
    EXPECT_EQ(readFile(session_), GetParam().contents);
}

// The cases go from text that is not JSON, through a wrong type at the top and in a section, to a
// number out of range: 1e20 is above the 64-bit limit of about 9.2e18.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedSession,
    ::testing::Values(BadFile{"{\"displays\": [", "parse error"},
                      BadFile{"[]", "the file: must be an object"},
                      BadFile{"{\"displays\": 5}", "displays: must be an array"},
                      BadFile{"{\"applications\": {}}", "applications: must be an array"},
                      BadFile{"{\"clock_ms\": 1e20}", "clock_ms: 1e+20 is outside"}));

TEST_F(Session, ChangeThatCannotBeSavedFailsTheRunWithTheReason) {
    // The folder named missing is never created, and opening a file with O_CREAT does not create
    // its parent, so the lock file already fails to open.
    const std::string unwritable = directory_ + "/missing/session.json";
    const Outcome mode = tovraOn(unwritable, {"set-mode", "1", "1440x900@60"});
    EXPECT_NE(mode.status, 0);
    EXPECT_THAT(mode.errors,
                HasSubstr("changes not saved: cannot open the lock file " + unwritable + ".lock"));
    const Outcome copy = tovraOn(unwritable, {"clip", "set", "lost"});
    EXPECT_NE(copy.status, 0);
    EXPECT_THAT(copy.errors, HasSubstr("changes not saved"));
    // Nothing to save, nothing lost.
    EXPECT_EQ(tovraOn(unwritable, {"displays"}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}

// The control API and the library's writes report a save that failed, and keep no change they
// could not save.
TEST_F(Session, ControlApiAndLibraryWritesReportASaveThatFailed) {
    const std::string unwritable = directory_ + "/missing/session.json";
    const std::string lockFailure =
        "cannot open the lock file " + unwritable + ".lock: No such file or directory";
    const Outcome host = finish(start({}, unwritable, TOVRA_SESSION_HOST_PATH));
    const std::string expected = "copy 0 " + lockFailure + "\n" +
                                 "save 1 \n" +                    // the copy was not kept
                                 "text (none)\n" +                // the write was refused
                                 "save 0 " + lockFailure + "\n";  // its clear is still unsaved
    EXPECT_EQ(host.output, expected);
    // The host's main returns 0 whatever its calls reported, so the failing status has to come
    // from the save at exit.
    EXPECT_NE(host.status, 0);
    EXPECT_THAT(host.errors, HasSubstr("changes not saved: " + lockFailure));

    // The same host on a writable path is the counterpart: each success leaves the last error
    // empty, hence the space before the line ends.
    const Outcome saved = finish(start({}, session_, TOVRA_SESSION_HOST_PATH));
    EXPECT_EQ(saved.output, "copy 1 \nsave 1 \ntext written\nsave 1 \n");
    EXPECT_EQ(saved.status, 0) << saved.errors;
}

}  // namespace
