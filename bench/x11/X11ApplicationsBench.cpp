// The X11 flavor's applications, icons, special keys and idle time on the Xorg dummy server of
// $DISPLAY, with openbox and 50 fixture client windows: each beside the minimal XCB exchange that
// gives the same answer (the floor) and a tool doing the same job as a process (the peer).
// SaveAppIconById of a 1024x1024 icon stands beside libpng's fastest settings for the same pixels
// plus one fsync. Each side runs interleaved with the other, pair after pair, and the median of
// the pairs' ratios is printed with the floor's exchange. scripts/bench starts the server.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ChildProcess.h"
#include "ChildProcesses.h"
#include "FixtureIcon.h"
#include "LibpngFloor.h"
#include "Ratios.h"
#include "TovraAppKit/TovraAppKit.h"

namespace {

namespace fs = std::filesystem;
using tovra::testsupport::runQuietly;
using tovra::x11test::ChildProcess;
using tovra::x11test::eventually;
using tovra::x11test::FixtureClient;
using tovra::x11test::TestConnection;

constexpr int kWindows = 50;
constexpr int kPlaySpecialKey = 16;
constexpr std::uint32_t kIconSide = 1024;

// The floor's own connection, with every atom and the key's keycode looked up beforehand, and
// the desktop entries the fixture applications match, read once: the library keeps an index of
// them too, and both sides check once per call that the folders have not changed.
struct Floor {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t supportingWmCheck, clientList, activeWindow, typeNormal, typeDialog, skipTaskbar;
    std::vector<xcb_atom_t> facts;  // the properties of a window that the answer depends on
    xcb_keycode_t playKey = 0;
    std::vector<std::string> entryFolders;
    std::map<std::string, std::pair<std::string, std::string>> byWmClass;  // id and name
};
Floor floorState;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

PropertyReply propertyReply(xcb_get_property_cookie_t cookie) {
    return {xcb_get_property_reply(floorState.c, cookie, nullptr), &std::free};
}

xcb_get_property_cookie_t ask(xcb_window_t window, xcb_atom_t atom) {
    return xcb_get_property(floorState.c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
}

std::vector<std::uint32_t> longsOf(const PropertyReply& reply) {
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

std::string_view bytesOf(const PropertyReply& reply) {
    if (!reply || reply->format != 8) {
        return {};
    }
    return {static_cast<const char*>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

// Round trip 1: the root's check window with what the job reads from the root; round trip 2: the
// check window naming itself (else the root's list is a stale one) with the properties of every
// window named. The windows are known only once the list is in, so two round trips is the least.
struct Look {
    bool windowManager = false;
    std::vector<std::uint32_t> windows;
    std::vector<PropertyReply> facts;  // facts.size() per window, in Floor::facts' order
};

Look look(xcb_atom_t rootList) {
    const Floor& f = floorState;
    const auto check = ask(f.root, f.supportingWmCheck);
    const auto list = ask(f.root, rootList);
    Look seen;
    const std::vector<std::uint32_t> checkWindow = longsOf(propertyReply(check));
    seen.windows = longsOf(propertyReply(list));
    if (checkWindow.empty()) {
        return seen;
    }
    const auto self = ask(checkWindow[0], f.supportingWmCheck);
    std::vector<xcb_get_property_cookie_t> cookies;
    for (const std::uint32_t window : seen.windows) {
        for (const xcb_atom_t atom : f.facts) {
            cookies.push_back(ask(window, atom));
        }
    }
    const std::vector<std::uint32_t> named = longsOf(propertyReply(self));
    seen.windowManager = !named.empty() && named[0] == checkWindow[0];
    for (const auto cookie : cookies) {
        seen.facts.push_back(propertyReply(cookie));
    }
    return seen;
}

// What the library checks once per call to know that its index of the entries still holds.
void checkEntryFolders() {
    for (const std::string& folder : floorState.entryFolders) {
        struct stat status {};
        benchmark::DoNotOptimize(stat(folder.c_str(), &status));
    }
}

struct Described {
    std::uint32_t pid = 0;
    std::string name, bundleId;
    bool regular = true;
};

// The fixture windows carry a pid, this host's name, WM_CLASS and a type; the answer is their
// entry's name and id, found by the class as the library finds it.
Described describe(const PropertyReply* facts, const std::string& host) {
    Described app;
    const std::vector<std::uint32_t> pid = longsOf(facts[0]);
    if (!pid.empty() && bytesOf(facts[1]).substr(0, host.size()) == host) {
        app.pid = pid[0];
    }
    const std::string_view wmClass = bytesOf(facts[2]);
    const std::string_view rest = wmClass.substr(std::min(wmClass.size(), wmClass.find('\0') + 1));
    const std::string className(rest.substr(0, rest.find('\0')));
    const auto found = floorState.byWmClass.find(className);
    app.bundleId = found != floorState.byWmClass.end() ? found->second.first : className;
    app.name = found != floorState.byWmClass.end() ? found->second.second : className;
    const std::vector<std::uint32_t> type = longsOf(facts[6]);
    const std::vector<std::uint32_t> state = longsOf(facts[7]);
    app.regular =
        (type.empty() || type[0] == floorState.typeNormal || type[0] == floorState.typeDialog) &&
        std::find(state.begin(), state.end(), floorState.skipTaskbar) == state.end();
    return app;
}

std::string hostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

void appendObject(std::string& json, const Described& app) {
    json += "{\"BundleId\":\"" + app.bundleId + "\",\"Name\":\"" + app.name + "\"}";
}

std::string floorRunningApps() {
    const Floor& f = floorState;
    const Look seen = look(f.clientList);
    checkEntryFolders();
    const std::string host = hostName();
    std::vector<std::uint32_t> pids;
    std::string json = "[";
    for (std::size_t i = 0; seen.windowManager && i < seen.windows.size(); ++i) {
        const Described app = describe(&seen.facts[i * f.facts.size()], host);
        if (std::find(pids.begin(), pids.end(), app.pid) != pids.end() || !app.regular) {
            continue;
        }
        pids.push_back(app.pid);
        json += json.size() > 1 ? "," : "";
        appendObject(json, app);
    }
    return json + "]";
}

std::string floorActiveApp() {
    const Floor& f = floorState;
    const Look seen = look(f.activeWindow);
    if (!seen.windowManager || seen.windows.empty()) {
        return "{}";
    }
    checkEntryFolders();
    const Described app = describe(seen.facts.data(), hostName());
    // The library logs the name on every call: one line to standard error.
    const std::string line = "name: " + app.name + "\n";
    benchmark::DoNotOptimize(write(STDERR_FILENO, line.data(), line.size()));
    std::string json;
    appendObject(json, app);
    return json;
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
            const std::string id = "org.bench.App" + std::to_string(i);
            const std::string name = "Bench App " + std::to_string(i);
            std::ofstream(applications / (id + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=" << name << "\nStartupWMClass=Bench"
                << i << "\n";
            floorState.byWmClass["Bench" + std::to_string(i)] = {id, name};
        }
        floorState.entryFolders = {(directory / "home" / "applications").string(),
                                   applications.string()};
        setenv("XDG_DATA_DIRS", (directory / "data").c_str(), 1);
        setenv("XDG_DATA_HOME", (directory / "home").c_str(), 1);

        runQuietly({"setxkbmap", "-rules", "evdev", "-model", "pc105", "-layout", "us"});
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
    f.supportingWmCheck = intern(f.c, "_NET_SUPPORTING_WM_CHECK");
    f.clientList = intern(f.c, "_NET_CLIENT_LIST");
    f.activeWindow = intern(f.c, "_NET_ACTIVE_WINDOW");
    f.typeNormal = intern(f.c, "_NET_WM_WINDOW_TYPE_NORMAL");
    f.typeDialog = intern(f.c, "_NET_WM_WINDOW_TYPE_DIALOG");
    f.skipTaskbar = intern(f.c, "_NET_WM_STATE_SKIP_TASKBAR");
    // Each can decide the answer for some window: the process (its pid, believed for this
    // host's clients), the bundle id (GTK's id, the two desktop-file names, the class) and
    // whether it is listed (type and state).
    f.facts = {intern(f.c, "_NET_WM_PID"),
               XCB_ATOM_WM_CLIENT_MACHINE,
               XCB_ATOM_WM_CLASS,
               intern(f.c, "_GTK_APPLICATION_ID"),
               intern(f.c, "_KDE_NET_WM_DESKTOP_FILE"),
               intern(f.c, "_BAMF_DESKTOP_FILE"),
               intern(f.c, "_NET_WM_WINDOW_TYPE"),
               intern(f.c, "_NET_WM_STATE")};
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

// Windows' and keys' round trips are short, so many pairs; the icon and the peers' processes take
// milliseconds each.
constexpr int kPairs = 1001;
constexpr int kIconPairs = 61;
constexpr int kPeerPairs = 31;

void registerPeer(const std::string& name, std::vector<std::string> peer,
                  std::function<void()> ours) {
    tovra::bench::registerInterleaved(
        name, [peer] { runQuietly(peer); }, std::move(ours), "the library's call", kPeerPairs);
}

void registerAll(const std::string& iconPath, const std::vector<std::uint8_t>& rgba) {
    using tovra::bench::registerInterleaved;
    const auto runningApps = [] { benchmark::DoNotOptimize(GetRunningAppsList()); };
    registerInterleaved(
        "GetRunningAppsList / floor", runningApps,
        [] { benchmark::DoNotOptimize(floorRunningApps()); },
        "GetProperty of the root's _NET_SUPPORTING_WM_CHECK and _NET_CLIENT_LIST; then the check "
        "window's own, and per window _NET_WM_PID, WM_CLIENT_MACHINE, WM_CLASS, "
        "_GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE, _BAMF_DESKTOP_FILE, _NET_WM_WINDOW_TYPE, "
        "_NET_WM_STATE: two round trips (the windows are known only from the list); the "
        "entries' folders stat'ed, names from an index of them kept as the library keeps one; "
        "grouped by pid, the JSON text",
        kPairs);
    registerPeer("wmctrl -lp / GetRunningAppsList", {"wmctrl", "-lp"}, runningApps);
    const auto activeApp = [] { benchmark::DoNotOptimize(GetActiveApp()); };
    registerInterleaved(
        "GetActiveApp / floor", activeApp, [] { benchmark::DoNotOptimize(floorActiveApp()); },
        "GetProperty of the root's _NET_SUPPORTING_WM_CHECK and _NET_ACTIVE_WINDOW; then the "
        "check window's own and the active window's eight as above: two round trips; the "
        "entries' folders stat'ed, the name from the kept index, the log line, the JSON text",
        kPairs);
    registerPeer("xdotool getactivewindow getwindowname / GetActiveApp",
                 {"xdotool", "getactivewindow", "getwindowname"}, activeApp);
    const auto key = [] {
        SendSpecialKey(kPlaySpecialKey, true);
        SendSpecialKey(kPlaySpecialKey, false);
    };
    registerInterleaved("SendSpecialKey down+up / floor", key, floorKey,
                        "per transition XTEST FakeInput and GetInputFocus (the call returns once "
                        "the server has the key): two round trips",
                        kPairs);
    registerPeer("xdotool key XF86AudioPlay / SendSpecialKey down+up",
                 {"xdotool", "key", "XF86AudioPlay"}, key);
    const auto idle = [] { benchmark::DoNotOptimize(GetSystemHoldTime()); };
    registerInterleaved("GetSystemHoldTime / floor", idle, floorIdle,
                        "MIT-SCREEN-SAVER QueryInfo: one round trip", kPairs);
    registerPeer("xprintidle / GetSystemHoldTime", {"xprintidle"}, idle);

    const auto icon = [&iconPath] {
        benchmark::DoNotOptimize(SaveAppIconById("BigIcon", iconPath.c_str()));
    };
    // libpng's fastest setting for these pixels is the floor of an encoded icon; no filter, with
    // and without deflating, stands beside it.
    registerInterleaved(
        "SaveAppIconById1024 / libpng level 1 Up filter + fsync", icon,
        [&iconPath, &rgba] {
            tovra::bench::writeWithLibpng(iconPath, rgba, kIconSide, Z_BEST_SPEED, PNG_FILTER_UP);
        },
        "the decoded pixels (in memory) through libpng at deflate level 1 after the Up filter "
        "into the file, one fsync",
        kIconPairs);
    for (const int level : {Z_NO_COMPRESSION, Z_BEST_SPEED}) {
        registerInterleaved(
            "SaveAppIconById1024 / libpng level " + std::to_string(level) + " + fsync", icon,
            [&iconPath, &rgba, level] {
                tovra::bench::writeWithLibpng(iconPath, rgba, kIconSide, level);
            },
            "the same without a row filter", kIconPairs);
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
    const std::string iconPath = (desktop.directory / "icon.png").string();
    const std::vector<std::uint8_t> rgba = iconPixels();
    registerAll(iconPath, rgba);

    // GetActiveApp logs the name on every call (and the floor as it does), which would drown the
    // table.
    const int savedStderr = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    tovra::bench::InterleavedReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    dup2(savedStderr, STDERR_FILENO);
    close(null);
    close(savedStderr);
    reporter.printInterleaved();
    benchmark::Shutdown();
    xcb_disconnect(floorState.c);
    return 0;
}
