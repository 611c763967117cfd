// The desktop chosen for a process: the one TOVRA_DESKTOP names, else the session's, else none;
// the virtual desktop's control API refusing unless it serves; a module that cannot be loaded;
// a library loaded by a relative path. Each case is a process of its own, as the choice is.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "XServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ProbeRun {
    int status = -1;
    std::string output;
    std::string error;

    // The value of a "key=value" line of the probe's output.
    std::string value(const std::string& key) const {
        const std::string prefix = key + "=";
        std::size_t at = output.starts_with(prefix) ? 0 : output.find("\n" + prefix);
        if (at == std::string::npos) {
            return "(missing)";
        }
        at += at == 0 ? prefix.size() : prefix.size() + 1;
        return output.substr(at, output.find('\n', at) - at);
    }
};

using Environment = std::map<std::string, std::optional<std::string>>;  // nullopt: unset

// This process's environment with the changes, and without any desktop variable not named.
std::vector<std::string> environmentWith(const Environment& changes) {
    std::vector<std::string> result;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('='));
        if (changes.contains(name) || name == "DISPLAY" || name == "WAYLAND_DISPLAY" ||
            name == "TOVRA_DESKTOP") {
            continue;
        }
        result.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            result.push_back(name + "=" + *value);
        }
    }
    return result;
}

ProbeRun runProgram(const std::vector<std::string>& arguments, const Environment& changes,
                    const fs::path& folder = fs::current_path()) {
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    if (pipe2(out.data(), O_CLOEXEC) != 0 || pipe2(err.data(), O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> environment = environmentWith(changes);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    ProbeRun run;
    std::array<pollfd, 2> streams{pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}};
    std::array<std::string*, 2> into{&run.output, &run.error};
    int open = 2;
    while (spawned == 0 && open > 0 && poll(streams.data(), streams.size(), 10000) > 0) {
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                streams[i].fd = -1;
                --open;
            } else {
                into[i]->append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

ProbeRun probe(const Environment& changes) {
    return runProgram({TOVRA_DESKTOP_PROBE}, changes);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

const Environment kNoSession = {
    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"TOVRA_DESKTOP", std::nullopt}};

TEST(DesktopChoice, TheVirtualDesktopServesOnlyWhenNamed) {
    const ProbeRun named = probe({{"TOVRA_DESKTOP", "virtual"}});
    ASSERT_EQ(named.status, 0) << named.error;
    EXPECT_EQ(named.value("name"), "virtual");
    EXPECT_EQ(named.value("vd_load"), "1") << named.value("vd_error");
    EXPECT_EQ(named.value("main"), "7");  // the scenario the control API loaded
    EXPECT_EQ(named.value("displays"), "1");
    EXPECT_EQ(named.value("main_is_main"), "1");
}

TEST(DesktopChoice, WithoutADesktopEveryCallFailsAndTheLogSaysWhyOnce) {
    const ProbeRun run = probe(kNoSession);
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.value("name"), "none");
    EXPECT_EQ(run.value("main"), "0");
    EXPECT_EQ(run.value("displays"), "0");
    EXPECT_EQ(run.value("clipboard"), "(none)");
    EXPECT_EQ(occurrences(run.error, "neither $WAYLAND_DISPLAY nor $DISPLAY is set"), 1U)
        << run.error;
    // The control API refuses, with the reason in its last error.
    EXPECT_EQ(run.value("vd_load"), "0");
    EXPECT_NE(run.value("vd_error").find("set TOVRA_DESKTOP=virtual"), std::string::npos)
        << run.value("vd_error");
}

TEST(DesktopChoice, ANameOfNoDesktopIsRefusedWithTheName) {
    const ProbeRun run = probe({{"TOVRA_DESKTOP", "aqua"}});
    EXPECT_EQ(run.value("name"), "none");
    EXPECT_NE(run.value("reason").find("\"aqua\""), std::string::npos) << run.value("reason");
    EXPECT_EQ(run.value("main"), "0");
}

class DesktopChoiceOnX : public testing::Test {
  protected:
    tovra::x11test::XServer server_ = tovra::x11test::XServer::xorgDummy();
};

TEST_F(DesktopChoiceOnX, AnXSessionGetsX11AndTheControlApiRefuses) {
    const ProbeRun run = probe({{"DISPLAY", server_.display()}});
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.value("name"), "x11");
    EXPECT_EQ(run.value("reason"), "$DISPLAY is " + server_.display());
    EXPECT_NE(run.value("main"), "0");
    EXPECT_EQ(run.value("main_name"), "DUMMY0");
    EXPECT_EQ(run.value("vd_load"), "0");
    EXPECT_NE(run.value("vd_error").find("the library runs the x11 desktop"), std::string::npos)
        << run.value("vd_error");
}

// A compositor that no module serves leaves X11 through XWayland, and the log says what that
// loses.
TEST_F(DesktopChoiceOnX, AWaylandSessionNoModuleServesFallsBackToX11) {
    const ProbeRun run = probe({{"DISPLAY", server_.display()},
                                {"WAYLAND_DISPLAY", "tovra-no-such-compositor"},
                                {"XDG_RUNTIME_DIR", fs::temp_directory_path().string()}});
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.value("name"), "x11");
    EXPECT_NE(run.error.find("display modes cannot be changed"), std::string::npos) << run.error;
}

// A module that cannot be loaded is a failure with the loader's words, never a crash.
TEST_F(DesktopChoiceOnX, AMissingModuleIsAFailureWithTheLoadersWords) {
    const fs::path copy =
        fs::temp_directory_path() / ("tovra-desktop-test-" + std::to_string(getpid()));
    fs::remove_all(copy);
    fs::create_directories(copy / "tovra" / "desktops");
    for (const auto& entry : fs::directory_iterator(TOVRA_LIBRARY_DIR)) {
        if (entry.is_regular_file() || entry.is_symlink()) {
            fs::copy(entry.path(), copy / entry.path().filename(), fs::copy_options::copy_symlinks);
        }
    }
    fs::copy(fs::path(TOVRA_LIBRARY_DIR) / "tovra" / "desktops" / "virtual.so",
             copy / "tovra" / "desktops" / "virtual.so");
    const ProbeRun run = probe({{"DISPLAY", server_.display()},
                                {"TOVRA_DESKTOP", "x11"},
                                {"LD_LIBRARY_PATH", copy.string()}});
    fs::remove_all(copy);
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.value("name"), "none");
    EXPECT_NE(run.value("reason").find("x11.so: cannot open shared object file"), std::string::npos)
        << run.value("reason");
    EXPECT_EQ(run.value("main"), "0");
}

// A child forked at any moment of the first call, while the desktop is chosen and its module
// loaded, gets its answer: the fork waits for the choice instead of leaving the child one half
// made that no thread of the child can finish.
TEST_F(DesktopChoiceOnX, AChildForkedDuringTheFirstCallGetsItsAnswer) {
#if defined(__SANITIZE_ADDRESS__)
    // GCC 12's ASan allocator takes no lock across fork: a child forked while the first call
    // allocates waits for ever in its first malloc (seen: in the allocator's cache refill).
    GTEST_SKIP() << "ASan's allocator is not fork-safe while another thread allocates";
#endif
    for (int delay = 0; delay <= 12000; delay += 400) {
        const ProbeRun run =
            runProgram({TOVRA_FORK_PROBE, std::to_string(delay)}, {{"DISPLAY", server_.display()}});
        ASSERT_EQ(run.status, 0) << run.error;
        EXPECT_EQ(run.value("child"), "0") << "forked " << delay << " µs into the first call";
    }
}

// The modules are found from the library's own folder even when the host loaded it by a
// relative path and then left that folder.
TEST(DesktopChoice, ALibraryLoadedByARelativePathFindsItsModules) {
    const fs::path library(TOVRA_LIBRARY_DIR);
    const ProbeRun run = runProgram({TOVRA_DLOPEN_PROBE, "./libTovraAppKit.so.1"},
                                    {{"TOVRA_DESKTOP", "virtual"}}, library);
    ASSERT_EQ(run.status, 0) << run.output << run.error;
    EXPECT_EQ(run.output, "main=1\n") << run.error;
}

}  // namespace
