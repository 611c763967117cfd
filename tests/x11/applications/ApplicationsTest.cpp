// Applications on a real X desktop: Xorg's dummy server with openbox as the window manager, the
// fixture client's windows, and desktop entries and an icon theme in the test's own data
// directories.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FixtureIcon.h"
#include "TovraAppKit/TovraAppKit.h"
#include "XServer.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tovra::x11test::ChildProcess;
using tovra::x11test::eventually;
using tovra::x11test::FixtureClient;
using tovra::x11test::LogCapture;
using tovra::x11test::runPeer;
using tovra::x11test::TestConnection;
using tovra::x11test::XServer;

struct Pixels {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const Pixels&) const = default;
};

// The fixture's icon of that size as RGBA bytes.
Pixels fixtureIcon(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint32_t> argb;
    appendFixtureIcon(argb, width, height);
    Pixels pixels{width, height, {}};
    for (std::size_t i = 2; i < argb.size(); ++i) {
        for (const int shift : {16, 8, 0, 24}) {
            pixels.rgba.push_back(static_cast<std::uint8_t>(argb[i] >> shift));
        }
    }
    return pixels;
}

Pixels solid(std::uint32_t side, std::uint32_t rgba) {
    Pixels pixels{side, side, {}};
    for (std::uint32_t i = 0; i < side * side; ++i) {
        for (const int shift : {24, 16, 8, 0}) {
            pixels.rgba.push_back(static_cast<std::uint8_t>(rgba >> shift));
        }
    }
    return pixels;
}

std::optional<Pixels> readPng(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    Pixels pixels{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (png_image_finish_read(&image, nullptr, pixels.rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return pixels;
}

void writePng(const fs::path& path, const Pixels& pixels) {
    fs::create_directories(path.parent_path());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = pixels.width;
    image.height = pixels.height;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels.rgba.data(), 0, nullptr), 0);
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

json runningApps() {
    const char* text = GetRunningAppsList();
    return text == nullptr ? json() : json::parse(text);
}

json app(const std::string& name, const std::string& bundleId) {
    return {{"Name", name}, {"BundleId", bundleId}};
}

// One X server for the program; desktop entries, icon themes and settings in a directory of the
// test's, named by the XDG variables; openbox started afresh for every test.
class Applications : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<XServer>(XServer::xorgDummy());
        server_->useAsDisplay();
        std::string pattern = (fs::temp_directory_path() / "tovra-apps-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        for (const auto& [name, value] : {std::pair{"XDG_DATA_HOME", "home-data"},
                                          {"XDG_DATA_DIRS", "data"},
                                          {"XDG_CONFIG_HOME", "config"},
                                          {"XDG_CONFIG_DIRS", "config-dirs"},
                                          {"HOME", "home"}}) {
            setenv(name, (root_ / value).c_str(), 1);
        }
        unsetenv("LC_MESSAGES");
        setenv("LC_ALL", "C", 1);
        writeEntries();
    }
    static void TearDownTestSuite() {
        server_.reset();
        fs::remove_all(root_);
    }

    static void writeEntries() {
        const fs::path applications = root_ / "data" / "applications";
        writeFile(applications / "org.example.Editor.desktop",
                  "[Desktop Entry]\nType=Application\nName=Editor\nName[de]=Bearbeiter\n"
                  "Name[de_AT]=Editor für Österreich\nName[sr@latin]=Urednik\n"
                  "Icon=example-editor\nStartupWMClass=ExampleEditor\n"
                  "[Desktop Action New]\nName=Not the name\n");
        writeFile(applications / "org.example.Viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Viewer\n");
        writeFile(applications / "org.example.Kde.desktop",
                  "[Desktop Entry]\nType=Application\nName=KDE Tool\n");
        // Matched by its file name; found in a subfolder, whose name joins the id.
        writeFile(applications / "foot.desktop",
                  "[Desktop Entry]\nType=Application\nName=Foot\\sTerminal\n");
        writeFile(applications / "vendor" / "tool.desktop",
                  "[Desktop Entry]\nType=Application\nName=Vendor Tool\nStartupWMClass=VTool\n");
        // Hidden: as if not installed.
        writeFile(applications / "gone.desktop",
                  "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
        // An icon in hicolor at two sizes, and only in the user's theme at a third.
        writeFile(root_ / "data" / "icons" / "hicolor" / "index.theme",
                  "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps,128x128/apps,scalable/apps\n"
                  "[32x32/apps]\nSize=32\n[128x128/apps]\nSize=128\n[scalable/apps]\nSize=64\n"
                  "Type=Scalable\n");
        writePng(root_ / "data/icons/hicolor/32x32/apps/example-editor.png", solid(32, 0x112233FF));
        writePng(root_ / "data/icons/hicolor/128x128/apps/example-editor.png",
                 solid(128, 0x445566FF));
        writeFile(root_ / "data/icons/hicolor/scalable/apps/example-editor.svg", "<svg/>");
        writeFile(root_ / "data" / "icons" / "TovraTest" / "index.theme",
                  "[Icon Theme]\nName=Tovra\nInherits=hicolor\nDirectories=64x64/apps\n"
                  "[64x64/apps]\nSize=64\n");
        writePng(root_ / "data/icons/TovraTest/64x64/apps/example-editor.png",
                 solid(64, 0x778899FF));
        // Icons named by path, and icons in base folders of a theme that have no index.theme.
        writeFile(applications / "org.example.Painter.desktop",
                  "[Desktop Entry]\nType=Application\nName=Painter\nIcon=" +
                      (root_ / "elsewhere" / "painter.png").string() +
                      "\nStartupWMClass=Painter\n");
        writePng(root_ / "elsewhere" / "painter.png", solid(40, 0xA0B0C0FF));
        writeFile(applications / "org.example.Local.desktop",
                  "[Desktop Entry]\nType=Application\nName=Local\nIcon=example-local\n"
                  "StartupWMClass=Local\n");
        writePng(root_ / "home-data/icons/hicolor/128x128/apps/example-local.png",
                 solid(128, 0x0A0B0CFF));
        writeFile(applications / "org.example.Dotted.desktop",
                  "[Desktop Entry]\nType=Application\nName=Dotted\nIcon=example-dotted\n"
                  "StartupWMClass=Dotted\n");
        writePng(root_ / "home/.icons/hicolor/32x32/apps/example-dotted.png",
                 solid(32, 0x0D0E0FFF));
    }

    void SetUp() override { startWindowManager(); }
    void TearDown() override {
        clients_.clear();
        windowManager_.reset();
    }

    // openbox announces itself before it manages what is mapped; ready means it took a probe.
    // What an earlier openbox left behind is cleared first so that the wait means something.
    void startWindowManager() {
        x().deleteRootProperty("_NET_SUPPORTING_WM_CHECK");
        x().deleteRootProperty("_NET_CLIENT_LIST");
        windowManager_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"openbox", "--sm-disable"},
            // Its theme and settings come from the system, not from the test's folders.
            std::vector<std::string>{"XDG_CONFIG_DIRS=/etc/xdg", "XDG_DATA_DIRS=/usr/share"});
        ASSERT_TRUE(eventually([&] {
            return x().windowManagerRunning() && x().rootPropertyExists("_NET_CLIENT_LIST");
        }));
        ASSERT_TRUE(x().windowManagerReady());
    }
    // What it leaves on the root stays, as after a window manager that crashed.
    void stopWindowManager() { windowManager_.reset(); }

    // Starts a fixture client and waits until the window manager manages its windows, so that
    // clients are listed in the order they were started.
    FixtureClient& start(const std::vector<std::string>& options, int windows = 1) {
        clients_.push_back(std::make_unique<FixtureClient>(options, windows));
        FixtureClient& client = *clients_.back();
        if (windowManager_) {
            for (const xcb_window_t window : client.windows()) {
                EXPECT_TRUE(eventually([&] { return x().managed(window); }))
                    << "not managed: " << ::testing::PrintToString(options);
            }
        }
        return client;
    }

    void activate(xcb_window_t window) {
        ASSERT_EQ(runPeer(server_->display(),
                          {"xdotool", "windowactivate", "--sync", std::to_string(window)})
                      .status,
                  0);
        ASSERT_TRUE(eventually([&] {
            const std::vector<std::uint32_t> active = x().rootProperty("_NET_ACTIVE_WINDOW");
            return !active.empty() && active[0] == window;
        }));
    }

    fs::path iconPath(const std::string& name) const { return root_ / "saved" / name; }

    TestConnection& x() {
        if (!x_) {
            x_ = std::make_unique<TestConnection>();
        }
        return *x_;
    }

    static std::unique_ptr<XServer> server_;
    static fs::path root_;
    std::unique_ptr<TestConnection> x_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::vector<std::unique_ptr<FixtureClient>> clients_;
};

std::unique_ptr<XServer> Applications::server_;
fs::path Applications::root_;

TEST_F(Applications, OneRegularApplicationPerProcessIdentifiedByItsDesktopEntry) {
    start({"--class", "editor", "ExampleEditor"});                            // StartupWMClass
    start({"--gtk-id", "org.example.Viewer", "--class", "viewer", "Other"});  // GTK id wins
    start({"--class", "plain", "Plainapp"});                                  // no entry
    start({"--class", "tool", "ToolBox", "--type", "utility"});               // not regular
    start({"--class", "panel", "Panel", "--skip-taskbar"});                   // not regular
    start({"--class", "dialog", "DialogApp", "--type", "dialog"});
    start({"--class", "editor", "ExampleEditor"});  // a second process of the editor
    start({"--class", "multi", "Multi"}, 2);        // one process, two windows
    start({"--kde-file", "org.example.Kde", "--class", "kde", "Other"});
    start({"--class", "foot", "Foot"});    // the entry's file name, in another case
    start({"--class", "vtool", "VTool"});  // an entry in a subfolder
    start({"--class", "gone", "Gone"});    // its entry is hidden
    start({"--class", "untyped", "Untyped", "--type", "none"});
    start({"--no-pid"});  // no WM_CLASS: a name from its process, but no identifier

    EXPECT_EQ(runningApps(),
              json::array({app("Editor", "org.example.Editor"), app("Viewer", "org.example.Viewer"),
                           app("Plainapp", "Plainapp"), app("DialogApp", "DialogApp"),
                           app("Editor", "org.example.Editor"), app("Multi", "Multi"),
                           app("KDE Tool", "org.example.Kde"), app("Foot Terminal", "foot"),
                           app("Vendor Tool", "vendor-tool"), app("Gone", "Gone"),
                           app("Untyped", "Untyped")}));
}

TEST_F(Applications, DesktopFileNamedByPathIsReadOnlyWhenItIsOne) {
    const fs::path elsewhere = root_ / "elsewhere" / "org.example.Path.desktop";
    writeFile(elsewhere, "[Desktop Entry]\nType=Application\nName=Path App\n");
    // Another client names the file; a FIFO there must not hang the library.
    const fs::path fifo = root_ / "elsewhere" / "fifo.desktop";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    start({"--kde-file", elsewhere.string(), "--class", "p", "PathClass"});
    start({"--kde-file", fifo.string(), "--class", "fifo", "FifoApp"});
    EXPECT_EQ(runningApps(),
              json::array({app("Path App", "org.example.Path"), app("FifoApp", "FifoApp")}));
    fs::remove(fifo);
}

TEST_F(Applications, NameThatIsNotUtf8IsRepairedAndTheOthersStay) {
    start({"--class", "cafe", "Caf\xE9 \xFF\xFE"});
    start({"--class", "plain", "Plainapp"});
    EXPECT_EQ(runningApps(), json::array({app("Caf\uFFFD \uFFFD\uFFFD", "Caf\uFFFD \uFFFD\uFFFD"),
                                          app("Plainapp", "Plainapp")}));
}

TEST_F(Applications, NameInTheUsersLanguage) {
    start({"--class", "editor", "ExampleEditor"});
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"de_DE.UTF-8", "Bearbeiter"},
        {"de_AT.UTF-8", "Editor für Österreich"},
        {"sr_RS@latin", "Urednik"},
        {"fr_FR.UTF-8", "Editor"},
        {"C", "Editor"},
    };
    for (const auto& [locale, name] : cases) {
        setenv("LC_ALL", locale, 1);
        EXPECT_EQ(runningApps(), json::array({app(name, "org.example.Editor")})) << locale;
    }
    setenv("LC_ALL", "C", 1);
}

TEST_F(Applications, FrontmostFollowsActivationAndIsEmptyWithoutWindowManager) {
    const xcb_window_t plain = start({"--class", "plain", "Plainapp"}).windows()[0];
    const xcb_window_t editor = start({"--class", "editor", "ExampleEditor"}).windows()[0];

    activate(plain);
    {
        LogCapture log;
        EXPECT_EQ(json::parse(GetActiveApp()), app("Plainapp", "Plainapp"));
        EXPECT_EQ(log.lines(), std::vector<std::string>{"name: Plainapp"});
    }
    activate(editor);
    EXPECT_EQ(json::parse(GetActiveApp()), app("Editor", "org.example.Editor"));

    stopWindowManager();
    EXPECT_STREQ(GetActiveApp(), "{}");
    // The root's mapped windows stand in for the client list, in stacking order.
    const json list = runningApps();
    ASSERT_EQ(list.size(), 2u) << list;
    for (const json& expected :
         {app("Plainapp", "Plainapp"), app("Editor", "org.example.Editor")}) {
        EXPECT_NE(std::find(list.begin(), list.end(), expected), list.end()) << list;
    }
}

TEST_F(Applications, WindowWithoutPidIsTracedToItsProcessByTheServer) {
    FixtureClient& client = start({"--no-pid"});
    activate(client.windows()[0]);
    std::ifstream comm("/proc/" + std::to_string(client.process().pid()) + "/comm");
    std::string processName;
    std::getline(comm, processName);
    EXPECT_EQ(json::parse(GetActiveApp()), app(processName, ""));
}

// A pid names a process of the client's machine: a window of a client on another machine (ssh -X)
// with a local process's pid is an application of its own. xprop says where the client runs.
TEST_F(Applications, APidCountsOnlyForWindowsOfThisMachine) {
    FixtureClient& local = start({"--class", "plain", "Plainapp"});
    const std::string localPid = std::to_string(local.process().pid());
    const xcb_window_t remote =
        start({"--class", "remote", "Remote", "--pid", localPid}).windows()[0];
    ASSERT_EQ(runPeer(server_->display(),
                      {"xprop", "-id", std::to_string(remote), "-f", "WM_CLIENT_MACHINE", "8s",
                       "-set", "WM_CLIENT_MACHINE", "elsewhere.example"})
                  .status,
              0);
    // The same pid from this machine: a window of that process.
    start({"--class", "second", "Second", "--pid", localPid});
    EXPECT_EQ(runningApps(), json::array({app("Plainapp", "Plainapp"), app("Remote", "Remote")}));
}

// A window manager's client list is believed only while it runs: left behind on the root, with
// windows long gone, it is not the desktop's.
TEST_F(Applications, AClientListLeftBehindIsNotBelieved) {
    const xcb_window_t first = start({"--class", "plain", "Plainapp"}).windows()[0];
    start({"--class", "editor", "ExampleEditor"});
    stopWindowManager();
    std::vector<std::uint32_t> stale(100000);
    for (std::size_t i = 0; i < stale.size(); ++i) {
        stale[i] = 0x00E00000 + static_cast<std::uint32_t>(i);  // no client has these ids
    }
    stale.push_back(first);
    x().setRootWindows("_NET_CLIENT_LIST", stale);
    const json list = runningApps();
    ASSERT_EQ(list.size(), 2u) << list;
    for (const json& expected :
         {app("Plainapp", "Plainapp"), app("Editor", "org.example.Editor")}) {
        EXPECT_NE(std::find(list.begin(), list.end(), expected), list.end()) << list;
    }
}

struct WindowIconCase {
    const char* what;
    std::vector<std::string> iconOptions;
    std::uint32_t savedSide;
};

TEST_F(Applications, SavesTheLargestValidImageOfTheWindowIcon) {
    const std::vector<WindowIconCase> cases = {
        {"largest of three", {"--icon", "16x16", "--icon", "48x48", "--icon", "32x32"}, 48},
        {"a size the property cannot hold ends the walk",
         {"--icon", "16x16", "--icon-short", "64x64"},
         16},
        {"an empty image is passed over",
         {"--icon", "16x16", "--icon", "0x0", "--icon", "48x48", "--icon", "33x17"},
         48},
        {"a window that is no application's own", {"--icon", "24x24", "--type", "utility"}, 24},
    };
    int n = 0;
    for (const WindowIconCase& c : cases) {
        const std::string className = "Iconic" + std::to_string(++n);
        std::vector<std::string> options = {"--class", "iconic", className};
        options.insert(options.end(), c.iconOptions.begin(), c.iconOptions.end());
        start(options);
        const fs::path path = iconPath(className + ".png");
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(SaveAppIconById(className.c_str(), path.c_str())) << c.what;
        EXPECT_EQ(readPng(path), fixtureIcon(c.savedSide, c.savedSide)) << c.what;
    }
}

// openbox gives windows without an icon a stand-in of its own; the desktop entry's icon wins
// over it, and over an icon that the window carries.
TEST_F(Applications, TheDesktopEntrysIconComesBeforeTheWindows) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* bundleId;
        Pixels saved;
    };
    const std::vector<Case> cases = {
        {"a theme icon over openbox's stand-in",
         {"--class", "editor", "ExampleEditor"},
         "org.example.Editor",
         solid(128, 0x445566FF)},
        {"a theme icon over the window's",
         {"--class", "editor", "ExampleEditor", "--icon", "48x48"},
         "org.example.Editor",
         solid(128, 0x445566FF)},
        {"an icon named by path",
         {"--class", "painter", "Painter", "--icon", "16x16"},
         "org.example.Painter",
         solid(40, 0xA0B0C0FF)},
        {"a theme folder without index.theme in $XDG_DATA_HOME",
         {"--class", "local", "Local"},
         "org.example.Local",
         solid(128, 0x0A0B0CFF)},
        {"a theme folder without index.theme in ~/.icons",
         {"--class", "dotted", "Dotted"},
         "org.example.Dotted",
         solid(32, 0x0D0E0FFF)},
    };
    for (const Case& c : cases) {
        clients_.clear();
        start(c.options);
        const fs::path path = iconPath("entry.png");
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(SaveAppIconById(c.bundleId, path.c_str())) << c.what;
        EXPECT_EQ(readPng(path), c.saved) << c.what;
    }
}

// Files of the icon theme that are no regular files of an icon theme's size are passed over;
// none of them may hold the call up.
TEST_F(Applications, IconThemeFilesThatAreNotRegularFilesArePassedOver) {
    start({"--class", "editor", "ExampleEditor"});
    const fs::path settings = root_ / "config" / "gtk-3.0" / "settings.ini";
    const fs::path shadowIndex = root_ / "home-data" / "icons" / "TovraTest" / "index.theme";
    fs::create_directories(settings.parent_path());
    fs::create_directories(shadowIndex.parent_path());
    const fs::path path = iconPath("hostile.png");
    fs::create_directories(path.parent_path());

    ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
    EXPECT_TRUE(SaveAppIconById("org.example.Editor", path.c_str()));
    EXPECT_EQ(readPng(path), solid(128, 0x445566FF)) << "settings.ini a FIFO: hicolor";
    fs::remove(settings);

    fs::create_symlink("/dev/zero", settings);
    EXPECT_TRUE(SaveAppIconById("org.example.Editor", path.c_str()));
    EXPECT_EQ(readPng(path), solid(128, 0x445566FF)) << "settings.ini /dev/zero: hicolor";
    fs::remove(settings);

    // The user's theme still found through its next base folder's index.theme.
    writeFile(settings, "[Settings]\ngtk-icon-theme-name=TovraTest\n");
    ASSERT_EQ(mkfifo(shadowIndex.c_str(), 0600), 0);
    EXPECT_TRUE(SaveAppIconById("org.example.Editor", path.c_str()));
    EXPECT_EQ(readPng(path), solid(64, 0x778899FF)) << "an index.theme FIFO";
    fs::remove(shadowIndex);
    fs::remove(settings);
}

TEST_F(Applications, IconFromTheThemeWhenTheWindowHasNone) {
    stopWindowManager();
    start({"--class", "editor", "ExampleEditor"});
    const fs::path path = iconPath("editor.png");
    fs::create_directories(path.parent_path());

    // hicolor's largest PNG; the scalable one is passed over.
    ASSERT_TRUE(SaveAppIconById("org.example.Editor", path.c_str()));
    EXPECT_EQ(readPng(path), solid(128, 0x445566FF));

    // The user's theme comes before hicolor, whatever the sizes.
    writeFile(root_ / "config" / "gtk-3.0" / "settings.ini",
              "[Settings]\ngtk-icon-theme-name = TovraTest\n");
    const bool saved = SaveAppIconById("org.example.Editor", path.c_str());
    fs::remove(root_ / "config" / "gtk-3.0" / "settings.ini");
    ASSERT_TRUE(saved);
    EXPECT_EQ(readPng(path), solid(64, 0x778899FF));
}

TEST_F(Applications, NothingIsWrittenWithoutAnIcon) {
    stopWindowManager();
    start({"--class", "plain", "Plainapp"});
    const fs::path path = iconPath("none.png");
    EXPECT_FALSE(SaveAppIconById("Plainapp", path.c_str()));
    EXPECT_FALSE(SaveAppIconById("plainapp", path.c_str()));  // identifiers are case-sensitive
    EXPECT_FALSE(fs::exists(path));
}

// libpng and libxcb-res are loaded by soname when first needed: where the loader finds one that
// does not load, the call that needs it says why in a line and gives its failure result (the
// icon), or answers without it (a window without a pid counts with its X client). Run in the
// host, a process of its own, as this one links libpng.
TEST_F(Applications, WithoutALibraryThatLoadsTheCallsThatNeedItSayWhy) {
    start({"--class", "iconic", "Unencoded", "--icon", "32x32"});
    start({"--class", "unpidded", "Unpidded", "--no-pid"});
    const fs::path path = iconPath("unencoded.png");
    fs::create_directories(path.parent_path());
    struct Case {
        const char* library;
        std::vector<std::string> arguments;
        int status;
        const char* logged;
        const char* printed;
    };
    const std::vector<Case> cases = {
        {"libpng16.so.16",
         {"icon", "Unencoded", path.string()},
         1,
         "PNG: no libpng, no icon: ",
         ""},
        {"libxcb-res.so.0",
         {"apps", "--json"},
         0,
         "X11: no libxcb-res, so the process of a window without _NET_WM_PID is not known: ",
         R"({"BundleId":"Unpidded","Name":"Unpidded"})"},
    };
    for (const Case& c : cases) {
        const fs::path broken = root_ / "broken-libraries" / c.library;
        writeFile(broken / c.library, "not a library");
        std::vector<std::string> command = {"env", "LD_LIBRARY_PATH=" + broken.string(),
                                            TOVRA_HOST};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const auto run = runPeer(server_->display(), command);
        EXPECT_EQ(run.status, c.status) << c.library << ": " << run.error;
        EXPECT_NE(run.error.find(c.logged), std::string::npos) << c.library << ": " << run.error;
        EXPECT_NE(run.output.find(c.printed), std::string::npos) << c.library << ": " << run.output;
    }
    EXPECT_FALSE(fs::exists(path));
    // Found as usual, libpng serves.
    const auto served =
        runPeer(server_->display(), {TOVRA_HOST, "icon", "Unencoded", path.string()});
    EXPECT_EQ(served.status, 0) << served.error;
    EXPECT_EQ(readPng(path), fixtureIcon(32, 32));
}

}  // namespace
