// The X11 flavor's applications, icons, special keys and idle time on the Xorg dummy server of
// $DISPLAY, with openbox and 50 fixture client windows: each beside the minimal XCB exchange that
// gives the same answer (the floor) and a tool doing the same job as a process (the peer).
// SaveAppIconById of a 1024x1024 icon stands beside libpng's fastest settings for the same pixels
// plus one fsync. The ratios are printed at the end. scripts/bench starts the server.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FixtureIcon.h"
#include "LibpngFloor.h"
#include "Ratios.h"
#include "TovraAppKit/TovraAppKit.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tovra::x11test::ChildProcess;
using tovra::x11test::eventually;
using tovra::x11test::FixtureClient;
using tovra::x11test::TestConnection;

constexpr int kWindows = 50;
constexpr int kPlaySpecialKey = 16;
constexpr std::uint32_t kIconSide = 1024;

void runPeer(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        waitpid(child, nullptr, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

// The floor's own connection, with every atom and the key's keycode looked up beforehand.
struct Floor {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t clientList, activeWindow, pid, wmClass, type, state, gtkId;
    xcb_keycode_t playKey = 0;
};
Floor floorState;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

std::vector<std::uint32_t> windowsOf(xcb_get_property_reply_t* reply) {
    std::vector<std::uint32_t> windows;
    if (reply != nullptr && reply->format == 32) {
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        windows.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return windows;
}

// The properties that name and sort an application, for every window in one batch.
void readProperties(const Floor& f, const std::vector<std::uint32_t>& windows) {
    std::vector<xcb_get_property_cookie_t> cookies;
    for (const std::uint32_t window : windows) {
        for (const xcb_atom_t atom : {f.pid, f.wmClass, f.type, f.state, f.gtkId}) {
            cookies.push_back(
                xcb_get_property(f.c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024));
        }
    }
    for (const xcb_get_property_cookie_t cookie : cookies) {
        std::free(xcb_get_property_reply(f.c, cookie, nullptr));
    }
}

void floorRunningApps() {
    const Floor& f = floorState;
    readProperties(
        f, windowsOf(xcb_get_property_reply(
               f.c, xcb_get_property(f.c, 0, f.root, f.clientList, XCB_ATOM_WINDOW, 0, 4096),
               nullptr)));
}

void floorActiveApp() {
    const Floor& f = floorState;
    const std::vector<std::uint32_t> active = windowsOf(xcb_get_property_reply(
        f.c, xcb_get_property(f.c, 0, f.root, f.activeWindow, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!active.empty()) {
        readProperties(f, active);
    }
}

// Each transition is one call of the library's, which returns once the server has it.
void floorKey() {
    const Floor& f = floorState;
    for (const int type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        xcb_test_fake_input(f.c, static_cast<std::uint8_t>(type), f.playKey, XCB_CURRENT_TIME,
                            f.root, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(f.c, xcb_get_input_focus(f.c), nullptr));
    }
}

void floorIdle() {
    const Floor& f = floorState;
    std::free(
        xcb_screensaver_query_info_reply(f.c, xcb_screensaver_query_info(f.c, f.root), nullptr));
}

std::vector<std::uint8_t> iconPixels() {
    std::vector<std::uint32_t> argb;
    appendFixtureIcon(argb, kIconSide, kIconSide);
    std::vector<std::uint8_t> rgba;
    rgba.reserve(argb.size() * 4);
    for (std::size_t i = 2; i < argb.size(); ++i) {
        for (const int shift : {16, 8, 0, 24}) {
            rgba.push_back(static_cast<std::uint8_t>(argb[i] >> shift));
        }
    }
    return rgba;
}

// The desktop the benchmarks run on; everything it started is stopped by process id at the end.
struct Desktop {
    fs::path directory;
    std::unique_ptr<ChildProcess> windowManager;
    std::vector<std::unique_ptr<FixtureClient>> clients;

    ~Desktop() {
        clients.clear();
        windowManager.reset();
        if (!directory.empty()) {
            fs::remove_all(directory);
        }
    }

    bool setUp() {
        std::string pattern = (fs::temp_directory_path() / "tovra-bench-apps-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return false;
        }
        directory = pattern;
        const fs::path applications = directory / "data" / "applications";
        fs::create_directories(applications);
        for (int i = 0; i < 10; ++i) {
            std::ofstream(applications / ("org.bench.App" + std::to_string(i) + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=Bench App " << i
                << "\nStartupWMClass=Bench" << i << "\n";
        }
        setenv("XDG_DATA_DIRS", (directory / "data").c_str(), 1);
        setenv("XDG_DATA_HOME", (directory / "home").c_str(), 1);

        runPeer({"setxkbmap", "-rules", "evdev", "-model", "pc105", "-layout", "us"});
        TestConnection x;
        windowManager = std::make_unique<ChildProcess>(
            std::vector<std::string>{"openbox", "--sm-disable"},
            std::vector<std::string>{"XDG_CONFIG_DIRS=/etc/xdg", "XDG_DATA_DIRS=/usr/share"});
        if (!eventually([&] {
                return x.windowManagerRunning() && x.rootPropertyExists("_NET_CLIENT_LIST");
            }) ||
            !x.windowManagerReady()) {
            return false;
        }
        // 10 applications of 5 processes each, then the one with the large icon.
        for (int i = 0; i < kWindows; ++i) {
            const std::string className = "Bench" + std::to_string(i % 10);
            clients.push_back(std::make_unique<FixtureClient>(
                std::vector<std::string>{"--class", "bench", className}));
        }
        clients.push_back(std::make_unique<FixtureClient>(
            std::vector<std::string>{"--class", "big", "BigIcon", "--icon", "1024x1024"}));
        return eventually(
            [&] { return x.rootProperty("_NET_CLIENT_LIST").size() == clients.size(); });
    }
};

bool setUpFloor() {
    Floor& f = floorState;
    f.c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(f.c) != 0) {
        return false;
    }
    f.root = xcb_setup_roots_iterator(xcb_get_setup(f.c)).data->root;
    f.clientList = intern(f.c, "_NET_CLIENT_LIST");
    f.activeWindow = intern(f.c, "_NET_ACTIVE_WINDOW");
    f.pid = intern(f.c, "_NET_WM_PID");
    f.wmClass = XCB_ATOM_WM_CLASS;
    f.type = intern(f.c, "_NET_WM_WINDOW_TYPE");
    f.state = intern(f.c, "_NET_WM_STATE");
    f.gtkId = intern(f.c, "_GTK_APPLICATION_ID");
    // The key of XF86AudioPlay, found once.
    const xcb_setup_t* setup = xcb_get_setup(f.c);
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        f.c, xcb_get_keyboard_mapping(f.c, setup->min_keycode, count), nullptr);
    if (map != nullptr) {
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(map);
        for (int key = 0; key < count && f.playKey == 0; ++key) {
            for (int column = 0; column < map->keysyms_per_keycode; ++column) {
                if (symbols[key * map->keysyms_per_keycode + column] == 0x1008FF14) {
                    f.playKey = static_cast<xcb_keycode_t>(setup->min_keycode + key);
                }
            }
        }
    }
    std::free(map);
    return f.playKey != 0;
}

template <class Run>
void registerRun(const std::string& name, Run run, int iterations = 0) {
    auto* benchmark = benchmark::RegisterBenchmark(name.c_str(), [run](benchmark::State& state) {
        for (auto _ : state) {
            run();
        }
    });
    benchmark->Unit(benchmark::kMicrosecond);
    if (iterations > 0) {
        benchmark->Iterations(iterations);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Desktop desktop;
    if (!desktop.setUp() || !setUpFloor()) {
        std::fprintf(stderr, "cannot arrange the desktop (openbox, fixture clients, keyboard)\n");
        return 1;
    }
    constexpr int kPeerRuns = 30;
    registerRun("GetRunningAppsList/ours", [] { benchmark::DoNotOptimize(GetRunningAppsList()); });
    registerRun("GetRunningAppsList/floor", floorRunningApps);
    registerRun(
        "GetRunningAppsList/wmctrl -lp",
        [] {
            runPeer({"wmctrl", "-lp"});
        },
        kPeerRuns);
    registerRun("GetActiveApp/ours", [] { benchmark::DoNotOptimize(GetActiveApp()); });
    registerRun("GetActiveApp/floor", floorActiveApp);
    registerRun(
        "GetActiveApp/xdotool",
        [] {
            runPeer({"xdotool", "getactivewindow", "getwindowname"});
        },
        kPeerRuns);
    registerRun("SendSpecialKey/ours", [] {
        SendSpecialKey(kPlaySpecialKey, true);
        SendSpecialKey(kPlaySpecialKey, false);
    });
    registerRun("SendSpecialKey/floor", floorKey);
    registerRun(
        "SendSpecialKey/xdotool",
        [] {
            runPeer({"xdotool", "key", "XF86AudioPlay"});
        },
        kPeerRuns);
    registerRun("GetSystemHoldTime/ours", [] { benchmark::DoNotOptimize(GetSystemHoldTime()); });
    registerRun("GetSystemHoldTime/floor", floorIdle);
    registerRun(
        "GetSystemHoldTime/xprintidle", [] { runPeer({"xprintidle"}); }, kPeerRuns);

    const std::string iconPath = (desktop.directory / "icon.png").string();
    const std::vector<std::uint8_t> rgba = iconPixels();
    registerRun("SaveAppIconById1024/ours", [&iconPath] {
        benchmark::DoNotOptimize(SaveAppIconById("BigIcon", iconPath.c_str()));
    });
    for (const int level : {Z_NO_COMPRESSION, Z_BEST_SPEED}) {
        registerRun("SaveAppIconById1024/libpng level " + std::to_string(level) + " + fsync",
                    [&iconPath, &rgba, level] {
                        tovra::bench::writeWithLibpng(iconPath, rgba, kIconSide, level);
                    });
    }
    // libpng's fastest setting for these pixels: the honest floor of an encoded icon.
    registerRun("SaveAppIconById1024/libpng level 1 Up filter + fsync", [&iconPath, &rgba] {
        tovra::bench::writeWithLibpng(iconPath, rgba, kIconSide, Z_BEST_SPEED, PNG_FILTER_UP);
    });

    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* function :
         {"GetRunningAppsList", "GetActiveApp", "SendSpecialKey", "GetSystemHoldTime"}) {
        pairs.emplace_back(std::string(function) + "/ours", std::string(function) + "/floor");
    }
    pairs.emplace_back("GetRunningAppsList/wmctrl -lp", "GetRunningAppsList/ours");
    pairs.emplace_back("GetActiveApp/xdotool", "GetActiveApp/ours");
    pairs.emplace_back("SendSpecialKey/xdotool", "SendSpecialKey/ours");
    pairs.emplace_back("GetSystemHoldTime/xprintidle", "GetSystemHoldTime/ours");
    pairs.emplace_back("SaveAppIconById1024/ours", "SaveAppIconById1024/libpng level 0 + fsync");
    pairs.emplace_back("SaveAppIconById1024/ours", "SaveAppIconById1024/libpng level 1 + fsync");
    pairs.emplace_back("SaveAppIconById1024/ours",
                       "SaveAppIconById1024/libpng level 1 Up filter + fsync");

    // GetActiveApp logs the name on every call, which would drown the table.
    const int savedStderr = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    tovra::bench::RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    dup2(savedStderr, STDERR_FILENO);
    close(null);
    close(savedStderr);
    benchmark::Shutdown();
    xcb_disconnect(floorState.c);
    return 0;
}
