// The tovra host as users of xclip and xrandr expect it: each case runs tovra as its own process,
// step after step on one virtual desktop session, and checks exit status, output and messages.
// Built a second time with TOVRA_CLI_ON_X11, the cases that an X server serves run on the X11
// flavor against an Xorg dummy server of the program's own, checked there with xrandr.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ChildProcesses.h"
#include "TovraAppKit/TovraAppKit.h"

#ifdef TOVRA_CLI_ON_X11
#include "XServer.h"
#include "Xrandr.h"
#endif

namespace {

namespace fs = std::filesystem;

#ifdef TOVRA_CLI_ON_X11
constexpr bool kOnX11 = true;

// One Xorg dummy server for the whole program, on a display number of 60 to 79 (the numbers
// this suite keeps to, apart from other suites' servers).
std::optional<tovra::x11test::XServer> server;

class XServerEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        for (int number = 60; number <= 79 && !server; ++number) {
            const std::string n = std::to_string(number);
            if (fs::exists("/tmp/.X" + n + "-lock") || fs::exists("/tmp/.X11-unix/X" + n)) {
                continue;
            }
            try {
                server.emplace(tovra::x11test::XServer::xorgDummyOn(":" + n));
            } catch (const std::exception& error) {
                std::fprintf(stderr, "display :%s: %s\n", n.c_str(), error.what());
            }
        }
        ASSERT_TRUE(server) << "no Xorg dummy server on :60 to :79";
        server->useAsDisplay();
    }
    void TearDown() override { server.reset(); }
};

const auto* const kServerEnvironment = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);
#else
constexpr bool kOnX11 = false;
#endif

struct Outcome {
    int status = -1;
    std::string output;
    std::string error;
};

using tovra::testsupport::fileText;

// How long a run of tovra may take before the test gives up on it.
constexpr auto kRunLimit = std::chrono::seconds(60);

// A file opened for a child's standard input or output; closed when it goes.
class OpenedFile {
  public:
    OpenedFile(const fs::path& path, int flags)
        : fd_(open(path.c_str(), flags | O_CLOEXEC, 0600)) {}
    ~OpenedFile() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

constexpr int kWritten = O_WRONLY | O_CREAT | O_TRUNC;

// One tovra session: a desktop file of its own that successive runs share (on X11, the
// program's server).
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
    // Later runs have no desktop at all: no display on the virtual one, no X server on X11.
    void withoutDesktop() {
        startFrom(R"({"displays": []})");
        withoutDisplay_ = true;
    }

    // Starts tovra with these arguments, standard output to a file of the session's; the
    // caller waits for it.
    pid_t start(const std::vector<std::string>& arguments) const {
        const OpenedFile out(directory_ / "started-out", kWritten);
        const OpenedFile err(directory_ / "started-err", kWritten);
        tovra::testsupport::ChildOptions options;
        options.inputFromNull = true;
        options.output = out.fd();
        options.error = err.fd();
        return spawn(arguments, options);
    }
    std::string startedOutput() const { return fileText(directory_ / "started-out"); }
    const fs::path& directory() const { return directory_; }
    TovraSession(const TovraSession&) = delete;
    TovraSession& operator=(const TovraSession&) = delete;

    // Runs tovra with these arguments and bytes on standard input; standard output goes to
    // outputPath when given (such as /dev/full).
    Outcome run(const std::vector<std::string>& arguments, const std::string& input = "",
                const char* outputPath = nullptr) const {
        const fs::path in = directory_ / "in", out = directory_ / "out", err = directory_ / "err";
        std::ofstream(in, std::ios::binary) << input;
        Outcome result;
        const pid_t child = [&] {
            const OpenedFile inFile(in, O_RDONLY);
            const OpenedFile outFile(outputPath ? fs::path(outputPath) : out, kWritten);
            const OpenedFile errFile(err, kWritten);
            tovra::testsupport::ChildOptions options;
            options.input = inFile.fd();
            options.output = outFile.fd();
            options.error = errFile.fd();
            return spawn(arguments, options);
        }();
        result.status = endOf(child);
        result.output = outputPath ? "" : fileText(out);
        result.error = fileText(err);
        return result;
    }

    // Waits for a run to end: its exit status, 128 and the signal when a signal ended it.
    static int endOf(pid_t child) {
        int wait = -1;
        if (child <= 0) {
            return -1;  // it did not start, which spawn has said
        }
        if (!tovra::testsupport::reaped(child, kRunLimit, &wait) || wait < 0) {
            ADD_FAILURE() << "tovra did not end";
            tovra::testsupport::killProcess(child);
            return -1;
        }
        return WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    }

  private:
    pid_t spawn(const std::vector<std::string>& arguments,
                const tovra::testsupport::ChildOptions& options) const {
        std::vector<std::string> words{TOVRA_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const pid_t child =
            tovra::testsupport::spawn(words,
                                      tovra::testsupport::environmentWith(
                                          {}, withoutDisplay_ ? std::vector<std::string>{"DISPLAY"}
                                                              : std::vector<std::string>{}),
                                      options);
        if (child <= 0) {
            ADD_FAILURE() << "cannot start " << TOVRA_PROGRAM;
        }
        return child;
    }

    static std::string uniqueName() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::to_string(getpid()) + "-" + test->name();
    }

    fs::path directory_;
    bool withoutDisplay_ = false;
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

enum class Desktops { Both, VirtualOnly };

struct CliCase {
    const char* name;
    std::vector<Step> steps;
    Desktops desktops = Desktops::Both;
    std::string scenario = {};  // the virtual desktop to start from; "none": no desktop at all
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
      {{"displays", "--json"},
       "",
       1,
       std::nullopt,
       "cannot write to standard output",
       "/dev/full"}}},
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
      {{"mirror", "main", "two"}, "", 2, "", "'two' is not a display"},
      {{"clip", "get", "extra"}, "", 2, "", "unexpected argument 'extra'"},
      {{"clip", "paste"}, "", 2, "", "'paste' is no action of clip"},
      {{"key", "loud"}, "", 2, "", "'loud' is neither a number nor a key name"},
      {{"frobnicate"}, "", 2, "", "unknown verb 'frobnicate'"},
      {{"displays", "--jsn"}, "", 2, "", "unknown option '--jsn'"},
      {{"displays", "--svg"}, "", 2, "", "--svg needs a value"},
      {{"key", "mute", "--down", "--up"}, "", 2, "", "either --down or --up"}}},
    // from_chars reads nan and inf, which no display can show; nor a size of 0 or below.
    {"OnlyFinitePositiveSizes",
     {{{"set-mode", "main", "nanxnan"}, "", 2, "", "'nanxnan' is not a size"},
      {{"set-mode", "main", "infx768"}, "", 2, "", "'infx768' is not a size"},
      {{"set-entry", "main", "0x600"}, "", 2, "", "'0x600' is not a size"},
      {{"set-mode", "main", "800x-600"}, "", 2, "", "'800x-600' is not a size"},
      {{"set-mode", "main", "800x600@nan"}, "", 2, "", "'800x600@nan' is not a size"}}},
    {"DoubleDashEndsTheOptions",
     {{{"clip", "set", "--", "--help"}, "", 0, "", ""},
      {{"clip", "get"}, "", 0, "--help", ""},
      {{"clip", "set", "--", "-n"}, "", 0, "", ""},
      {{"clip", "get", "--"}, "", 0, "-n", ""},
      {{"clip", "set", "-n"}, "", 2, "", "unknown option '-n'"},
      {{"displays", "--", "--json"}, "", 2, "", "unexpected argument '--json'"},
      {{"rotate", "--", "main", "--help"}, "", 2, "", "'--help' is not a rotation"}}},
    {"FailuresGoToStandardError",
     {{{"set-mode", "main", "1x1"}, "", 1, "", "not applied (SetDisplayResolutionEx; see the log)"},
      // SetDisplayResolutionNew logs nothing when it refuses, so the message sends nobody there.
      {{"set-entry", "main", "1x1@60"}, "", 1, "", "not applied (SetDisplayResolutionNew)"},
      {{"icon", "no.such.app", "/tmp/never-written.png"}, "", 1, "", "no icon of no.such.app"}}},
    // Like xprintidle, xdotool and wmctrl without a display: a reason and exit 1, never an idle
    // time of 0 or an empty list.
    {"NoDesktopIsAFailure",
     {{{"idle"}, "", 1, "", "no desktop to ask"},
      {{"apps"}, "", 1, "", "no desktop to ask"},
      {{"active", "--json"}, "", 1, "", "no desktop to ask"},
      {{"key", "mute"}, "", 1, "", "no desktop to ask"},
      {{"script", "-"}, "return 1", 1, "", "no desktop to ask"},
      {{"displays"}, "", 1, "", "no display and no screen found"}},
     Desktops::Both,
     "none"},
    // Without @HZ, set-mode takes the first listed mode of the size, as xrandr --mode does, and
    // set-entry the first table entry of it: the current 85 Hz is offered at neither size.
    {"WithoutARateTheFirstListedModeOfTheSize",
     {{{"set-mode", "main", "800x600"},
       "",
       0,
       "display 1: 800x600 @ 75.00 Hz applied "
       "(SetDisplayResolutionEx)\n",
       ""},
      {{"set-entry", "main", "640x480"},
       "",
       0,
       "display 1: 640x480 @ 59.00 Hz applied "
       "(SetDisplayResolutionNew)\n",
       ""}},
     Desktops::VirtualOnly,
     R"({"displays": [{"id": 1, "main": true,
          "modes": [{"pixels": [1024, 768], "refresh": 85}, {"pixels": [800, 600], "refresh": 75},
                    {"pixels": [800, 600], "refresh": 60}],
          "table": [{"mode_number": 1, "size": [1024, 768], "refresh": 85},
                    {"mode_number": 2, "size": [640, 480], "refresh": 59},
                    {"mode_number": 3, "size": [640, 480], "refresh": 72}]}]})"},
};

class TovraCli : public ::testing::TestWithParam<CliCase> {};

TEST_P(TovraCli, Steps) {
    if (kOnX11 && GetParam().desktops == Desktops::VirtualOnly) {
        GTEST_SKIP() << "a virtual desktop's scenario";
    }
    TovraSession session;
    if (GetParam().scenario == "none") {
        session.withoutDesktop();
    } else if (!GetParam().scenario.empty()) {
        session.startFrom(GetParam().scenario);
    }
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

#ifndef TOVRA_CLI_ON_X11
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

// The picture of the arrangement, read back as SVG: one frame per screen in the desktop's own
// coordinates, each with its display's mode and rotation, and the main one marked.
struct SvgFrame {
    std::string classes, displays, mode, rotation;
    double x = 0, y = 0, width = 0, height = 0;
};

std::vector<SvgFrame> svgFrames(const std::string& svg) {
    std::vector<SvgFrame> frames;
    const std::regex rect(
        R"re(<rect class="([^"]*)" data-displays="([^"]*)" data-mode="([^"]*)" )re"
        R"re(data-rotation="([^"]*)" x="([^"]*)" y="([^"]*)" width="([^"]*)" height="([^"]*)")re");
    for (std::sregex_iterator it(svg.begin(), svg.end(), rect), end; it != end; ++it) {
        const std::smatch& m = *it;
        frames.push_back({m[1], m[2], m[3], m[4], std::stod(m[5]), std::stod(m[6]), std::stod(m[7]),
                          std::stod(m[8])});
    }
    return frames;
}

TEST(TovraCliDisplays, TheSvgPictureDrawsEachScreenToScaleWithItsModeRotationAndMainMark) {
    const TovraSession session;
    session.startFrom(R"({"displays": [
        {"id": 1, "main": true, "modes": [{"pixels": [2880, 1800], "points": [1440, 900],
                                           "refresh": 60}]},
        {"id": 7, "origin": [1440, -200], "rotation": 90,
         "modes": [{"pixels": [1920, 1080], "refresh": 50}]}]})");
    const fs::path file = session.directory() / "arrangement.svg";
    const Outcome run = session.run({"displays", "--svg", file.string()});
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.output, "");
    const std::string svg = fileText(file);
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    const std::vector<SvgFrame> frames = svgFrames(svg);
    ASSERT_EQ(frames.size(), 2u) << svg;
    EXPECT_EQ(frames[0].classes, "frame main");
    EXPECT_EQ(frames[0].displays, "1");
    EXPECT_EQ(frames[0].mode, "2880x1800 @ 60.00 Hz");
    EXPECT_EQ(frames[0].rotation, "0");
    EXPECT_EQ(std::tie(frames[0].x, frames[0].y, frames[0].width, frames[0].height),
              std::make_tuple(0.0, 0.0, 1440.0, 900.0));
    EXPECT_EQ(frames[1].classes, "frame");
    EXPECT_EQ(frames[1].displays, "7");
    EXPECT_EQ(frames[1].mode, "1920x1080 @ 50.00 Hz");
    EXPECT_EQ(frames[1].rotation, "90");
    EXPECT_EQ(std::tie(frames[1].x, frames[1].y, frames[1].width, frames[1].height),
              std::make_tuple(1440.0, -200.0, 1080.0, 1920.0))
        << "sideways, to scale beside the main one";
    EXPECT_NE(svg.find("display 1 (main)"), std::string::npos);
    EXPECT_NE(svg.find("rotated 90 degrees"), std::string::npos);
    const std::smatch box = [&] {
        std::smatch m;
        std::regex_search(svg, m,
                          std::regex(R"re(viewBox="([-0-9.]+) ([-0-9.]+) ([0-9.]+) ([0-9.]+)")re"));
        return m;
    }();
    ASSERT_EQ(box.size(), 5u);
    EXPECT_LE(std::stod(box[1]), 0);
    EXPECT_LE(std::stod(box[2]), -200);
    EXPECT_GE(std::stod(box[1]) + std::stod(box[3]), 2520);
    EXPECT_GE(std::stod(box[2]) + std::stod(box[4]), 1720);

    const Outcome unwritable = session.run({"displays", "--svg", "/nonexistent/a.svg"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.error.find("cannot write /nonexistent/a.svg"), std::string::npos)
        << unwritable.error;
}

// clip watch -0 ends every entry with a NUL byte, so that entries holding line feeds stay apart.
TEST(TovraCliClipboard, WatchWithNulKeepsEntriesWithLineFeedsApart) {
    const TovraSession session;
    ASSERT_EQ(session.run({"clip", "set", "before"}).status, 0);
    const pid_t watcher = session.start({"clip", "watch", "-0"});
    ASSERT_GT(watcher, 0);
    const auto waitForOutput = [&](std::size_t bytes) {
        for (int i = 0; i < 100 && session.startedOutput().size() < bytes; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // it has read the clipboard
    ASSERT_EQ(session.run({"clip", "set"}, "two\nlines").status, 0);
    waitForOutput(10);
    ASSERT_EQ(session.run({"clip", "set-files", "/tmp/a", "/tmp/b"}).status, 0);
    waitForOutput(24);
    ASSERT_EQ(session.run({"clip", "clear"}).status, 0);
    waitForOutput(25);
    kill(watcher, SIGTERM);
    int status = -1;
    EXPECT_TRUE(tovra::testsupport::reaped(watcher, kRunLimit, &status));
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(session.startedOutput(), std::string("two\nlines\0/tmp/a\n/tmp/b\0\0", 25));
}
#else
// The X11 server's view, through xrandr: mirroring shows there as one frame for both outputs,
// which tovra must read as mirroring, not as its failure.
TEST(TovraCliArrangement, MirrorAndExtendOnX11ReadTheServerBackRight) {
    const TovraSession session;
    const std::string& display = server->display();
    tovra::x11test::runXrandr(display, {"--addmode", "DUMMY1", "2048x1536"});
    tovra::x11test::runXrandr(
        display, {"--output", "DUMMY1", "--mode", "2048x1536", "--right-of", "DUMMY0"});
    // A query, as xrandr makes it, has the server probe its outputs: then DUMMY1 is connected.
    ASSERT_TRUE(tovra::x11test::queryXrandr(display).output("DUMMY1").connected);
    const Outcome mirrored = session.run({"mirror"});
    EXPECT_EQ(mirrored.status, 0) << mirrored.error;
    EXPECT_NE(mirrored.output.find("2 display(s), 1 screen(s) in 1 distinct frame(s)"),
              std::string::npos)
        << mirrored.output;
    const auto state = tovra::x11test::queryXrandr(display);
    EXPECT_EQ(state.output("DUMMY1").x, 0);
    EXPECT_EQ(state.output("DUMMY1").y, 0);

    const Outcome extended = session.run({"extend"});
    EXPECT_EQ(extended.status, 0) << extended.error;
    EXPECT_NE(extended.output.find("2 display(s), 2 screen(s) in 2 distinct frame(s)"),
              std::string::npos)
        << extended.output;
    EXPECT_NE(tovra::x11test::queryXrandr(display).output("DUMMY1").x, 0);
    tovra::x11test::runXrandr(display, {"--output", "DUMMY1", "--off"});
}

// Without @HZ, set-mode takes the first mode of the size in the display's list (as xrandr --mode
// takes the first of a name), from a current rate (60 Hz) that the size is not offered at.
TEST(TovraCliModes, WithoutARateSetModeTakesTheFirstListedModeOfTheSize) {
    using tovra::x11test::queryXrandr;
    using tovra::x11test::runXrandr;
    const TovraSession session;
    const std::string& display = server->display();
    // 1000x700 at 85 Hz, then at 75 Hz (clock = 1300 * 730 * rate).
    runXrandr(display, {"--newmode", "tovra85", "80.665", "1000", "1040", "1140", "1300", "700",
                        "703", "710", "730"});
    runXrandr(display, {"--newmode", "tovra75", "71.175", "1000", "1040", "1140", "1300", "700",
                        "703", "710", "730"});
    runXrandr(display, {"--addmode", "DUMMY0", "tovra85"});
    runXrandr(display, {"--addmode", "DUMMY0", "tovra75"});
    queryXrandr(display);  // the server probes its outputs again: DUMMY0 lists both

    const Outcome listing = session.run({"displays", "--json"});
    ASSERT_EQ(listing.status, 0) << listing.error;
    std::optional<double> firstRate;
    const std::regex mode(
        R"re("height": 700(?:\.0)?,\s*"refresh_rate": ([0-9.]+),\s*"width": 1000(?:\.0)?\s)re");
    std::smatch match;
    if (std::regex_search(listing.output, match, mode)) {
        firstRate = std::stod(match[1]);
    }
    ASSERT_TRUE(firstRate) << listing.output;
    EXPECT_GT(std::abs(*firstRate - 60), 5);

    const Outcome run = session.run({"set-mode", "main", "1000x700"});
    EXPECT_EQ(run.status, 0) << run.error;
    const auto state = queryXrandr(display);
    const auto* current = state.output("DUMMY0").currentMode();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->width, 1000u);
    EXPECT_NEAR(current->refresh, *firstRate, 0.01) << run.output;
    runXrandr(display, {"--output", "DUMMY0", "--mode", "2048x1536"});
}
#endif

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

// The verbs that `tovra --help` lists, with their usage (what follows the name).
std::vector<std::pair<std::string, std::string>> listedVerbs(const TovraSession& session) {
    const Outcome listing = session.run({"--help"});
    std::istringstream lines(listing.output.substr(listing.output.find("verbs:")));
    std::string line;
    std::getline(lines, line);
    std::vector<std::pair<std::string, std::string>> verbs;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string verb, usage, word;
        words >> verb;
        // The usage ends where the summary begins, after a run of spaces.
        const std::size_t start = line.find(verb) + verb.size();
        const std::size_t gap = line.find("  ", start);
        verbs.emplace_back(verb, line.substr(start, gap == std::string::npos ? 0 : gap - start));
    }
    return verbs;
}

// The man page's text with roff's escapes of - taken away, as man shows it.
std::string manPage() {
    std::string page = fileText(TOVRA_MAN_PAGE);
    for (std::size_t at; (at = page.find("\\-")) != std::string::npos;) {
        page.erase(at, 1);
    }
    return page;
}

// The man page documents each verb and each of its options, and names no verb that tovra lacks.
TEST(TovraCliHelp, TheManPageTellsEveryVerbAndOptionAndNoOther) {
    const TovraSession session;
    const auto verbs = listedVerbs(session);
    ASSERT_GE(verbs.size(), 16u);
    const std::string page = manPage();
    std::set<std::string> names;
    for (const auto& [verb, usage] : verbs) {
        names.insert(verb);
        EXPECT_TRUE(std::regex_search(page, std::regex("\n\\.B[RI]? \"?" + verb + "\\b")))
            << verb << " has no entry of its own in the man page";
        std::istringstream words(usage);
        for (std::string word; words >> word;) {
            for (const std::string option :
                 {"--json", "--svg", "--plain", "-0", "--down", "--up"}) {
                if (word.find(option) != std::string::npos) {
                    EXPECT_NE(page.find(option), std::string::npos) << verb << " " << option;
                }
            }
        }
    }
    // Every verb entry of the man page: a .TP followed by a line naming the verb first.
    const std::regex entry(R"(\.TP\n\.B[RI]? "?([a-z-]+))");
    for (std::sregex_iterator it(page.begin(), page.end(), entry), end; it != end; ++it) {
        const std::string name = (*it)[1];
        if (name != "clip" && !std::isdigit(static_cast<unsigned char>(name[0]))) {
            EXPECT_EQ(names.count(name), 1u) << "the man page tells of a verb '" << name << "'";
        }
    }
    for (const char* action : {"get", "set", "clear", "files", "set-files", "watch"}) {
        EXPECT_NE(page.find(std::string("clip ") + action), std::string::npos) << action;
    }
    EXPECT_NE(page.find("--"), std::string::npos);
}

// The bash completion offers every verb that tovra lists, and the options of one.
TEST(TovraCliHelp, BashCompletionOffersEveryListedVerb) {
    const TovraSession session;
    const auto complete = [&](const std::string& words, int current) {
        std::ofstream(session.directory() / "complete.sh")
            << "source " << TOVRA_BASH_COMPLETION << "\nCOMP_WORDS=(" << TOVRA_PROGRAM << " "
            << words << ")\nCOMP_CWORD=" << current
            << "\n_tovra\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
        const tovra::testsupport::PeerResult bash = tovra::testsupport::runCapturing(
            {"/bin/bash", (session.directory() / "complete.sh").string()},
            tovra::testsupport::environmentWith({}), kRunLimit);
        std::fputs(bash.error.c_str(), stderr);
        std::set<std::string> offered;
        std::istringstream lines(bash.output);
        for (std::string line; std::getline(lines, line);) {
            offered.insert(line);
        }
        return offered;
    };
    const std::set<std::string> verbs = complete("''", 1);
    for (const auto& [verb, usage] : listedVerbs(session)) {
        EXPECT_EQ(verbs.count(verb), 1u) << verb;
    }
    EXPECT_EQ(complete("clip watch ''", 3), (std::set<std::string>{"-0", "--help"}));
    EXPECT_EQ(complete("key illumination-t", 2), (std::set<std::string>{"illumination-toggle"}));
}

}  // namespace
