// The tovra host as users of xclip and xrandr expect it: each case runs tovra as its own process,
// step after step on one virtual desktop session, and checks exit status, output and messages.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string output;
    std::string error;
};

std::string fileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// One tovra session: a desktop file of its own that successive runs share.
class TovraSession {
  public:
    TovraSession() : directory_(fs::temp_directory_path() / ("tovra-cli-" + uniqueName())) {
        fs::create_directories(directory_);
        setenv("TOVRA_VIRTUAL_SESSION", (directory_ / "session.json").c_str(), 1);
        setenv("TOVRA_VIRTUAL_DESKTOP", "", 1);
        setenv("LD_LIBRARY_PATH", TOVRA_LIBRARY_DIR, 1);
    }
    ~TovraSession() { fs::remove_all(directory_); }
    // The desktop that the next run starts from, as a scenario.
    void startFrom(const std::string& scenario) const {
        std::ofstream(directory_ / "session.json") << scenario;
    }
    TovraSession(const TovraSession&) = delete;
    TovraSession& operator=(const TovraSession&) = delete;

    // Runs tovra with these arguments and bytes on standard input; standard output goes to
    // outputPath when given (such as /dev/full).
    Outcome run(const std::vector<std::string>& arguments, const std::string& input = "",
                const char* outputPath = nullptr) const {
        const fs::path in = directory_ / "in", out = directory_ / "out", err = directory_ / "err";
        std::ofstream(in, std::ios::binary) << input;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outputPath ? outputPath : out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> words{TOVRA_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        Outcome result;
        pid_t child = 0;
        const int spawned =
            posix_spawn(&child, TOVRA_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << TOVRA_PROGRAM;
            return result;
        }
        int wait = 0;
        waitpid(child, &wait, 0);
        result.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
        result.output = outputPath ? "" : fileText(out);
        result.error = fileText(err);
        return result;
    }

  private:
    static std::string uniqueName() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::to_string(getpid()) + "-" + test->name();
    }

    fs::path directory_;
};

// One run of a case: what it gives tovra and what it expects back.
struct Step {
    std::vector<std::string> arguments;
    std::string input;
    int status = 0;
    std::optional<std::string> output;  // the whole of standard output, when given
    std::string errorHas;               // a part of standard error ("" : standard error empty)
    const char* outputPath = nullptr;
};

struct CliCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const CliCase& cliCase, std::ostream* stream) {
    *stream << cliCase.name;
}

const std::string kLines = "first line\nsecond line\n";
const std::string kNoLineFeed = "剪切板 text without a line feed";

const CliCase kCases[] = {
    {"RawPasteRoundTrip",
     {{{"clip", "set"}, kLines, 0, "", ""},
      {{"clip", "get"}, "", 0, kLines, ""},
      {{"clip", "set", kNoLineFeed}, "", 0, "", ""},
      {{"clip", "get"}, "", 0, kNoLineFeed, ""}}},
    {"StandardInputCopy",
     {{{"clip", "set", "-"}, "from standard input", 0, "", ""},
      {{"clip", "get"}, "", 0, "from standard input", ""},
      {{"clip", "set"}, "", 0, "", ""},
      {{"clip", "get"}, "", 0, "", ""}}},
    {"RefusedInputLeavesTheClipboard",
     {{{"clip", "set", "kept"}, "", 0, "", ""},
      {{"clip", "set"}, std::string("a\0b", 3), 1, "", "NUL byte"},
      {{"clip", "set"}, "caf\xe9", 1, "", "not UTF-8"},
      {{"clip", "set", "\xc0\xaf"}, "", 1, "", "not UTF-8"},
      {{"clip", "get"}, "", 0, "kept", ""}}},
    {"NoTextIsAFailure",
     {{{"clip", "clear"}, "", 0, "", ""},
      {{"clip", "get"}, "", 1, "", "holds no text"},
      {{"clip", "files"}, "", 1, "", "holds no file"}}},
    {"FullDiskIsAFailure",
     {{{"clip", "set", "text"}, "", 0, "", ""},
      {{"clip", "get"}, "", 1, std::nullopt, "cannot write to standard output", "/dev/full"},
      {{"displays", "--json"}, "", 1, std::nullopt, "No space left", "/dev/full"}}},
    {"FilesEndedByNulOrLineFeed",
     {{{"clip", "set-files", "/tmp/a", "/tmp/b c"}, "", 0, "", "已写入 2 个文件到剪切板"},
      {{"clip", "files", "-0"}, "", 0, std::string("/tmp/a\0/tmp/b c\0", 16), ""},
      {{"clip", "files"}, "", 0, "/tmp/a\n/tmp/b c\n", ""},
      {{"clip", "set-files", "-0"}, std::string("/x\ny\0/z\0", 8), 0, "", "已写入 2 个文件"},
      {{"clip", "files", "-0"}, "", 0, std::string("/x\ny\0/z\0", 8), ""}}},
    {"UsageErrorsNameTheArgument",
     {{{}, "", 2, "", "usage: tovra VERB"},
      {{"rotate", "main", "45"}, "", 2, "", "'45' is not a rotation"},
      {{"rotate", "main"}, "", 2, "", "DEGREES is missing"},
      {{"rotate", "7", "90"}, "", 2, "", "display 7 is not online"},
      {{"set-mode", "main", "12x"}, "", 2, "", "'12x' is not a size"},
      {{"mirror", "2", "two"}, "", 2, "", "'two' is not a display"},
      {{"clip", "get", "extra"}, "", 2, "", "unexpected argument 'extra'"},
      {{"clip", "paste"}, "", 2, "", "'paste' is no action of clip"},
      {{"key", "loud"}, "", 2, "", "'loud' is neither a number nor a key name"},
      {{"frobnicate"}, "", 2, "", "unknown verb 'frobnicate'"}}},
    {"FailuresGoToStandardError",
     {{{"set-mode", "main", "1x1"}, "", 1, "", "not applied"},
      {{"set-entry", "main", "1x1@60"}, "", 1, "", "not applied"},
      {{"icon", "no.such.app", "/tmp/never-written.png"}, "", 1, "", "no icon of no.such.app"}}},
};

class TovraCli : public ::testing::TestWithParam<CliCase> {};

TEST_P(TovraCli, Steps) {
    const TovraSession session;
    int index = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        const Outcome run = session.run(step.arguments, step.input, step.outputPath);
        EXPECT_EQ(run.status, step.status) << run.error;
        if (step.output) {
            EXPECT_EQ(run.output, *step.output);
        }
        if (step.errorHas.empty()) {
            EXPECT_EQ(run.error, "");
        } else {
            EXPECT_NE(run.error.find(step.errorHas), std::string::npos) << run.error;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TovraCli, ::testing::ValuesIn(kCases),
                         [](const auto& named) { return std::string(named.param.name); });

TEST(TovraCliArrangement, MirroringShowsAsScreensSharingAFrame) {
    const TovraSession session;
    const Outcome mirrored = session.run({"mirror", "2", "main"});
    EXPECT_NE(mirrored.output.find("2 screen(s) in 1 distinct frame(s)"), std::string::npos)
        << mirrored.output;
    const Outcome unmirrored = session.run({"unmirror", "2"});
    EXPECT_NE(unmirrored.output.find("2 screen(s) in 2 distinct frame(s)"), std::string::npos)
        << unmirrored.output;
}

// Displays are found by probing identifiers: up to 1024, and near the main display's, where an
// X server's RandR outputs have theirs (Xephyr's is 1305).
// Every online display is listed, whatever its identifier, the main one first.
TEST(TovraCliDisplays, ListsEveryOnlineDisplayWhateverItsIdentifier) {
    const TovraSession session;
    session.startFrom(R"({"displays": [
        {"id": 1305, "main": true, "modes": [{"pixels": [1024, 768]}]},
        {"id": 2329, "origin": [1024, 0], "modes": [{"pixels": [800, 600]}]},
        {"id": 2330, "origin": [1824, 0], "modes": [{"pixels": [640, 480]}]}]})");
    const Outcome run = session.run({"displays"});
    ASSERT_EQ(run.status, 0) << run.error;
    const std::size_t main = run.output.find("display 1305 (main)\n");
    EXPECT_EQ(main, 0U) << run.output;
    EXPECT_NE(run.output.find("display 2329\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("display 2330\n"), std::string::npos) << run.output;
}

// A desktop with nothing to show is a failure, as xrandr's "can't open display" is.
TEST(TovraCliDisplays, NoDisplayAndNoScreenIsAFailure) {
    const TovraSession session;
    session.startFrom(R"({"displays": []})");
    const Outcome run = session.run({"displays"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.error.find("no display and no screen found"), std::string::npos) << run.error;
}

TEST(TovraCliVersion, TellsTheLoadedLibrarysVersion) {
    const TovraSession session;
    const Outcome run = session.run({"--version"});
    EXPECT_EQ(run.status, 0);
    const std::string expected = std::string("tovra ") + TOVRA_VERSION_STRING +
                                 "\nlibTovraAppKit " + TOVRA_VERSION_STRING + " (";
    EXPECT_EQ(run.output.substr(0, expected.size()), expected) << run.output;
}

// Every verb that `tovra --help` lists answers VERB --help with its own usage, on standard output.
TEST(TovraCliHelp, EveryListedVerbHasItsOwnHelp) {
    const TovraSession session;
    const Outcome listing = session.run({"--help"});
    ASSERT_EQ(listing.status, 0);
    std::istringstream lines(listing.output.substr(listing.output.find("verbs:")));
    std::string line;
    std::getline(lines, line);
    int verbs = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        const Outcome help = session.run({verb, "--help"});
        EXPECT_EQ(help.status, 0) << verb;
        EXPECT_EQ(help.output.rfind("usage: tovra " + verb, 0), 0u) << verb << ": " << help.output;
        EXPECT_EQ(help.error, "") << verb;
        ++verbs;
    }
    EXPECT_GE(verbs, 16);
}

}  // namespace
