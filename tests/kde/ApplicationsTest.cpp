// Applications on a real KWin, found through KWin's scripting and named from desktop entries: a
// window of ours (the key peer, app id tovra-key-peer) with an entry and an icon of its own. The
// library runs in the tovra host as KWin's user, as a host of the session would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

#include "KWinTest.h"

namespace {

namespace fs = std::filesystem;
using tovra::kdetest::KWinTest;
using tovra::kdetest::stderrLinesOf;

// A 1x1 PNG.
const std::vector<unsigned char> kIcon = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0xda, 0x63, 0xfc, 0xff, 0x9f, 0xa1, 0x1e, 0x00, 0x07, 0x82, 0x02, 0x7f, 0x3d, 0xc8,
    0x48, 0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Every test starts with the desktop entry and its icon already on disk, and tests that need a
// window start the peer themselves. NoWindowsIsNoApplication therefore also shows that an entry
// without a window is not listed.
class KdeApplications : public KWinTest {
  protected:
    // The base SetUp has to come first, as the paths below are derived from the running kwin().
    // Home is a sibling of the runtime directory: for a runtime directory /x/run it is /x/home.
    void SetUp() override {
        KWinTest::SetUp();
        const fs::path home = kwin().runtimeDirectory().parent_path() / "home";
        const fs::path applications = home / ".local/share/applications";
        fs::create_directories(applications);
        icon_ = home / "peer-icon.png";
        // The temporary stream is closed at the end of the statement, so the icon is complete on
        // disk before the entry that points to it is written.
        std::ofstream(icon_, std::ios::binary)
            .write(reinterpret_cast<const char*>(kIcon.data()),
                   static_cast<std::streamsize>(kIcon.size()));
        // The file's stem, tovra-key-peer, is the identifier the tests expect as BundleId.
        // Name[de] stands beside Name so that taking the wrong line shows up as a different name.
        // Icon is an absolute path, which needs no icon theme lookup.
        std::ofstream(applications / "tovra-key-peer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Tovra Key Peer\nName[de]=Tovra-Tastenpeer\n"
               "Exec=tovra_kde_key_peer\nIcon="
            << icon_.string() << "\n";
        saved_ = home / "saved.png";  // home is KWin's user's, who writes it
    }

    // Runs one verb of the host and parses what it prints. An empty answer can also come from a
    // failed lookup, so stderr must not hold the "no applications" line that the last test
    // provokes. With exceptions off, malformed output becomes a discarded value, which fails the
    // caller's comparison instead of throwing.
    nlohmann::json host(const std::string& verb) const {
        const auto ran = kwin().runPeer({TOVRA_HOST, verb, "--json"});
        EXPECT_EQ(ran.status, 0) << ran.error;
        EXPECT_EQ(ran.error.find("no applications"), std::string::npos) << ran.error;
        return nlohmann::json::parse(ran.output, nullptr, false);
    }

    fs::path icon_;
    fs::path saved_;
};

TEST_F(KdeApplications, TheFocusedWindowIsTheFrontmostApplicationNamedFromItsEntry) {
    const auto peer = kwin().startPeer({TOVRA_KDE_KEY_PEER});
    // Blocks until the peer reports its focus; asking earlier could find no active window. The
    // peer is held until the test ends, so its window is there for both queries.
    ASSERT_EQ(peer->readLine(), "focused");
    const nlohmann::json expected = {{"Name", "Tovra Key Peer"}, {"BundleId", "tovra-key-peer"}};
    EXPECT_EQ(host("active"), expected);
    const nlohmann::json running = host("apps");
    ASSERT_TRUE(running.is_array()) << running.dump();
    // Exactly one: 0 would mean the window was missed, 2 that it was listed twice. Other
    // applications in the list do no harm.
    EXPECT_EQ(std::count(running.begin(), running.end(), expected), 1) << running.dump();
}

TEST_F(KdeApplications, TheIconIsTheEntrysPngWrittenWhole) {
    const auto peer = kwin().startPeer({TOVRA_KDE_KEY_PEER});
    ASSERT_EQ(peer->readLine(), "focused");
    const auto saved = kwin().runPeer({TOVRA_HOST, "icon", "tovra-key-peer", saved_.string()});
    ASSERT_EQ(saved.status, 0) << saved.error;
    std::ifstream in(saved_, std::ios::binary);
    // Reads raw bytes without skipping whitespace. If the file could not be opened the vector is
    // empty and the comparison fails.
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, kIcon);

    // Differs from the identifier only in case. The file from the first run is still at saved_, so
    // the exit status is what tells here.
    const auto missing = kwin().runPeer({TOVRA_HOST, "icon", "Tovra-Key-Peer", saved_.string()});
    EXPECT_NE(missing.status, 0) << "bundle identifiers are compared exactly";
}

TEST_F(KdeApplications, NoWindowsIsNoApplication) {
    EXPECT_EQ(host("apps"), nlohmann::json::array());
    EXPECT_EQ(host("active"), nlohmann::json::object());
}

TEST_F(KdeApplications, WithoutTheSessionBusTheAnswersAreEmptyWithTheReason) {
    // This changes the test process's own environment, so the library is called directly below and
    // not through host().
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovra-bus", 1);
    const auto lines = stderrLinesOf([] {
        EXPECT_STREQ(GetRunningAppsList(), "[]");
        EXPECT_STREQ(GetActiveApp(), "{}");
    });
    // An assertion, as lines[0] must not be read from an empty vector.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("KDE: no applications: "), std::string::npos) << lines[0];
}

}  // namespace
