// Processes that share a session file share the clipboard: a watcher in one process reports the
// copies that others make, through the library or through the control API. Each writes back only
// what it changed, so none undoes another's change.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

// Long enough for any loaded machine; reached only when the watcher fails to answer.
constexpr int kAnswerTimeoutMs = 30000;

class Process {
  public:
    // Runs a program with the session file. Its standard input and output are pipes, and so is
    // its standard error if asked; otherwise that goes to /dev/null.
    Process(const std::vector<std::string>& arguments, const std::string& session,
            bool readStandardError = false) {
        std::vector<std::string> environment;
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

        int input[2], output[2], error[2];
        EXPECT_EQ(pipe2(input, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(output, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(error, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        if (readStandardError) {
            posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        std::vector<char*> argv, envp;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        for (const std::string& variable : environment) {
            envp.push_back(const_cast<char*>(variable.c_str()));
        }
        envp.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        close(error[1]);
        input_ = input[1];
        output_ = output[0];
        error_ = error[0];
    }

    ~Process() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        closeInput();
        close(output_);
        close(error_);
    }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void closeInput() {
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        }
    }

    // The next line the process writes, without its line feed; none at the end or on timeout.
    std::optional<std::string> outputLine() { return lineFrom(output_, outputBuffer_); }
    std::optional<std::string> errorLine() { return lineFrom(error_, errorBuffer_); }
    // What is left of the output after its last line feed (once outputLine() gave none).
    std::string outputRest() { return std::exchange(outputBuffer_, {}); }

    void interrupt() { kill(pid_, SIGINT); }

    // The exit status, -1 when the process did not exit normally.
    int wait() {
        closeInput();
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    static std::optional<std::string> lineFrom(int fd, std::string& buffer) {
        for (;;) {
            if (const std::size_t end = buffer.find('\n'); end != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return line;
            }
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, kAnswerTimeoutMs) <= 0) {
                return std::nullopt;
            }
            char chunk[4096];
            const ssize_t count = read(fd, chunk, sizeof chunk);
            if (count <= 0) {
                return std::nullopt;
            }
            buffer.append(chunk, static_cast<std::size_t>(count));
        }
    }

    pid_t pid_ = 0;
    int input_ = -1, output_ = -1, error_ = -1;
    std::string outputBuffer_, errorBuffer_;
};

class ClipboardSession : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tovra-clipboard-session-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        session_ = directory_ + "/session.json";
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // Runs tovra with these arguments to its end: its exit status and standard output.
    std::pair<int, std::string> tovra(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), TOVRA_HOST_PATH);
        Process process(arguments, session_);
        std::string output;
        while (std::optional<std::string> line = process.outputLine()) {
            output += *line + "\n";
        }
        output += process.outputRest();  // clip get adds no line feed of its own
        return {process.wait(), output};
    }

    // A command to a running host, and its one line of answer.
    static std::optional<std::string> ask(Process& host, const std::string& command) {
        host.send(command);
        std::optional<std::string> answer = host.outputLine();
        EXPECT_EQ(host.outputLine(), "done") << command;
        return answer;
    }

    std::string mainDisplayResolution() {
        const auto [status, output] = tovra({"displays", "--json"});
        EXPECT_EQ(status, 0);
        const nlohmann::json resolution =
            nlohmann::json::parse(output)["displays"][0]["resolution"];
        return std::to_string(resolution["width"].get<int>()) + "x" +
               std::to_string(resolution["height"].get<int>());
    }

    std::string directory_, session_;
};

TEST_F(ClipboardSession, TextSetInOneRunIsReadInTheNext) {
    EXPECT_EQ(tovra({"clip", "set", "hello"}).first, 0);
    EXPECT_EQ(tovra({"clip", "get"}), std::make_pair(0, std::string("hello")));
    EXPECT_EQ(tovra({"clip", "set-files", "/tmp/a b", "/tmp/c"}).first, 0);
    EXPECT_EQ(tovra({"clip", "files"}), std::make_pair(0, std::string("/tmp/a b\n/tmp/c\n")));
    EXPECT_EQ(tovra({"clip", "get"}).first, 1);  // no text
}

// A run that changes nothing writes nothing, so it cannot undo what runs beside it do.
TEST_F(ClipboardSession, RunsThatChangeNothingLeaveTheFileAlone) {
    const auto version = [this] {
        struct stat status {};
        EXPECT_EQ(stat(session_.c_str(), &status), 0);
        return std::make_tuple(status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    };
    ASSERT_EQ(tovra({"clip", "set", "hello"}).first, 0);
    const auto written = version();
    EXPECT_EQ(tovra({"clip", "get"}).first, 0);
    EXPECT_EQ(version(), written);
    EXPECT_EQ(tovra({"displays"}).first, 0);
    EXPECT_EQ(version(), written);
}

TEST_F(ClipboardSession, WatcherReportsChangesMadeInOtherProcesses) {
    Process watcher({TOVRA_HOST_PATH, "clip", "watch"}, session_, true);
    // Its baseline is taken once it says so; a copy made before would not be a change.
    ASSERT_EQ(watcher.errorLine(), "watching the clipboard (Ctrl-C to stop)");

    ASSERT_EQ(tovra({"clip", "set", "from another run"}).first, 0);
    ASSERT_EQ(watcher.outputLine(), "from another run");

    // A host that keeps running: each change shows while it runs, not only when it exits.
    Process host({TOVRA_CLIPBOARD_HOST_PATH}, session_);
    host.send("set from a running host");
    ASSERT_EQ(host.outputLine(), "done");
    ASSERT_EQ(watcher.outputLine(), "from a running host");
    host.send(R"(copy [{"public.file-url":"file:///tmp/x%20y"},{"public.file-url":"file:///z"}])");
    ASSERT_EQ(host.outputLine(), "done");
    ASSERT_EQ(watcher.outputLine(), "/tmp/x y");
    ASSERT_EQ(watcher.outputLine(), "/z");

    ASSERT_EQ(tovra({"clip", "clear"}).first, 0);
    ASSERT_EQ(watcher.outputLine(), "(empty)");
    host.send(R"(copy [{"public.utf8-plain-text":"last"}])");
    ASSERT_EQ(host.outputLine(), "done");
    ASSERT_EQ(watcher.outputLine(), "last");

    EXPECT_EQ(host.wait(), 0);
    watcher.interrupt();
    EXPECT_EQ(watcher.wait(), 0);
    // Neither exit wrote back an older clipboard.
    EXPECT_EQ(tovra({"clip", "get"}).second, "last");
}

// A clear that no write follows is saved later; by then another process may have copied.
TEST_F(ClipboardSession, LateSavedClearDoesNotUndoALaterCopy) {
    Process host({TOVRA_CLIPBOARD_HOST_PATH}, session_);
    host.send("clear");
    ASSERT_EQ(host.outputLine(), "done");
    ASSERT_EQ(tovra({"clip", "set", "copied since"}).first, 0);
    EXPECT_EQ(ask(host, "get"), "copied since");
    EXPECT_EQ(host.wait(), 0);
    EXPECT_EQ(tovra({"clip", "get"}).second, "copied since");
}

// A process writes back only what it changed itself, at a clipboard change and at exit.
TEST_F(ClipboardSession, SavesKeepWhatOtherProcessesChanged) {
    Process watcher({TOVRA_HOST_PATH, "clip", "watch"}, session_, true);
    ASSERT_EQ(watcher.errorLine(), "watching the clipboard (Ctrl-C to stop)");
    Process host({TOVRA_CLIPBOARD_HOST_PATH}, session_);
    ASSERT_EQ(ask(host, "count"), "0");  // the host has read the desktop

    ASSERT_EQ(tovra({"set-mode", "1", "1440x900@60"}).first, 0);
    ASSERT_EQ(mainDisplayResolution(), "1440x900");
    host.send(R"(copy [{"public.utf8-plain-text":"after the switch"}])");
    ASSERT_EQ(host.outputLine(), "done");
    ASSERT_EQ(watcher.outputLine(), "after the switch");
    EXPECT_EQ(mainDisplayResolution(), "1440x900");

    EXPECT_EQ(host.wait(), 0);
    watcher.interrupt();
    EXPECT_EQ(watcher.wait(), 0);
    EXPECT_EQ(mainDisplayResolution(), "1440x900");
    EXPECT_EQ(tovra({"clip", "get"}).second, "after the switch");
}

// Each change counts once, so a watcher that polls between any two of them sees each. Both
// processes copy through the library (a clear and a write) and through the control API.
TEST_F(ClipboardSession, ConcurrentCopiesEachCountOnce) {
    constexpr int kCopies = 20;
    ASSERT_EQ(tovra({"clip", "set", "start"}).first, 0);
    Process first({TOVRA_CLIPBOARD_HOST_PATH}, session_);
    Process second({TOVRA_CLIPBOARD_HOST_PATH}, session_);
    const std::optional<std::string> before = ask(first, "count");
    ASSERT_TRUE(before);
    for (int i = 0; i < kCopies; ++i) {
        for (Process* host : {&first, &second}) {
            host->send(i % 2 == 0 ? "set text " + std::to_string(i)
                                  : R"(copy [{"public.utf8-plain-text":"copy"}])");
        }
    }
    for (int i = 0; i < kCopies; ++i) {
        ASSERT_EQ(first.outputLine(), "done");
        ASSERT_EQ(second.outputLine(), "done");
    }
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);
    Process reader({TOVRA_CLIPBOARD_HOST_PATH}, session_);
    EXPECT_EQ(ask(reader, "count"), std::to_string(std::stoll(*before) + 2 * kCopies));
}

TEST_F(ClipboardSession, TypesKeepTheirOrderAcrossProcesses) {
    const std::string items =
        R"([{"com.example.z":"z","public.utf8-plain-text":"t","com.example.a":"a"}])";
    Process running({TOVRA_CLIPBOARD_HOST_PATH}, session_);
    ASSERT_EQ(ask(running, "count"), "0");
    Process copier({TOVRA_CLIPBOARD_HOST_PATH}, session_);
    copier.send("copy " + items);
    ASSERT_EQ(copier.outputLine(), "done");
    EXPECT_EQ(copier.wait(), 0);
    EXPECT_EQ(ask(running, "items"), items);  // read again while running
    Process started({TOVRA_CLIPBOARD_HOST_PATH}, session_);
    EXPECT_EQ(ask(started, "items"), items);  // read at start
}

}  // namespace
