// Applications on a real headless sway from foreign-toplevel: windows of ours (the test client)
// with app ids, one of them named by a desktop entry of the test's own data folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "SwayTest.h"

namespace {

namespace fs = std::filesystem;
using tovra::wlrtest::SwayTest;

// A 1x1 PNG, red.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08,
    0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d,
    0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Every test gets a data folder of its own holding one desktop entry and one theme icon, and both
// XDG data variables point at it. Names and icons under the machine's usual data folders are then
// not found through them, and an app id without an entry here shows what the calls fall back to.
class Applications : public SwayTest {
  protected:
    // The base set-up has to run first, as the data folder's path is taken from sway().
    void SetUp() override {
        SwayTest::SetUp();
        data_ = sway().runtimeFolder().parent_path() / "data";
        fs::create_directories(data_ / "applications");
        fs::create_directories(data_ / "icons/hicolor/48x48/apps");
        // The stream is a temporary, so the file is flushed and closed when the statement ends,
        // before a test reads it. The file name without its suffix is the app id that the test
        // windows use.
        std::ofstream(data_ / "applications/org.tovra.Editor.desktop")
            << "[Desktop Entry]\nType=Application\nName=Tovra Editor\nIcon=tovra-editor\n"
               "Exec=true\n";
        std::ofstream(data_ / "icons/hicolor/index.theme")
            << "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n[48x48/apps]\nSize=48\n";
        std::ofstream(data_ / "icons/hicolor/48x48/apps/tovra-editor.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(kPng), sizeof kPng);
        // The last argument replaces a value that the environment already has.
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        setenv("XDG_DATA_DIRS", data_.c_str(), 1);
    }

    fs::path data_;
};

// A null answer becomes JSON null and unreadable text a discarded value; parsing itself does not
// throw.
nlohmann::json json(const char* text) {
    return nlohmann::json::parse(text != nullptr ? text : "null", nullptr, false);
}

// Three windows carry two app ids, so two applications are expected, in the order in which their
// first windows came: the editor's, then the other's.
TEST_F(Applications, ToplevelsAreTheApplicationsAndTheActivatedOneIsFrontmost) {
    EXPECT_EQ(json(GetRunningAppsList()), nlohmann::json::array()) << "no window yet";
    auto editor = sway().startPeer({std::getenv("TOVRA_TEST_CLIENT"), "org.tovra.Editor", "Doc"});
    auto other = sway().startPeer({std::getenv("TOVRA_TEST_CLIENT"), "org.example.Other", "O"});
    auto second = sway().startPeer({std::getenv("TOVRA_TEST_CLIENT"), "org.tovra.Editor", "Two"});

    const nlohmann::json running = json(GetRunningAppsList());
    // This stops the test before the indexing below if an entry is missing.
    ASSERT_EQ(running.size(), 2u) << running.dump() << ": one per app id";
    EXPECT_EQ(running[0]["BundleId"], "org.tovra.Editor");
    EXPECT_EQ(running[0]["Name"], "Tovra Editor") << "from the desktop entry";
    EXPECT_EQ(running[1]["BundleId"], "org.example.Other");
    EXPECT_EQ(running[1]["Name"], "org.example.Other") << "no entry: the app id";

    // sway focuses the window mapped last.
    EXPECT_EQ(json(GetActiveApp())["BundleId"], "org.tovra.Editor");
    ASSERT_EQ(sway().swaymsg({"[app_id=org.example.Other] focus"}).status, 0);
    EXPECT_EQ(json(GetActiveApp())["Name"], "org.example.Other");

    // The two editor windows that are left share one app id, hence one application.
    other.stop();
    EXPECT_EQ(json(GetRunningAppsList()).size(), 1u) << "a closed window's application is gone";
}

TEST_F(Applications, IconsComeFromTheDesktopEntrysThemeIcon) {
    auto editor = sway().startPeer({std::getenv("TOVRA_TEST_CLIENT"), "org.tovra.Editor", "Doc"});
    auto other = sway().startPeer({std::getenv("TOVRA_TEST_CLIENT"), "org.example.Other", "O"});
    const fs::path saved = data_ / "saved.png";
    ASSERT_TRUE(SaveAppIconById("org.tovra.Editor", saved.c_str()));
    std::ifstream in(saved, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The icon must arrive byte for byte as the theme has it, neither scaled from 1x1 to the
    // folder's 48 nor encoded again.
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
    EXPECT_FALSE(SaveAppIconById("org.example.Other", (data_ / "none.png").c_str()))
        << "no desktop entry, no icon: the compositor has none to give";
}

}  // namespace
