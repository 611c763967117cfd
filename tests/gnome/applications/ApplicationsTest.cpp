// Applications come from GNOME Shell's Introspect interface, which Mutter alone lacks and the
// shell keeps to its own tools: either way the functions give their failure results with one
// line that names the restriction.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "MutterTest.h"

namespace {

using tovra::gnometest::MutterSession;
using tovra::gnometest::stderrLinesOf;

struct Case {
    const char* compositor;
    const char* restriction;
};

class Applications : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        session_.emplace(std::string(GetParam().compositor) == "gnome-shell"
                             ? MutterSession::startShell()
                             : MutterSession::start());
        session_->useAsSession();
    }
    void TearDown() override { session_.reset(); }

    std::optional<MutterSession> session_;
};

TEST_P(Applications, EveryFunctionFailsWithTheRestrictionNamed) {
    const std::string restriction = GetParam().restriction;
    const auto expectOneLine = [&restriction](const std::vector<std::string>& lines) {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(restriction), std::string::npos) << lines[0];
    };
    expectOneLine(stderrLinesOf([] { EXPECT_STREQ(GetRunningAppsList(), "[]"); }));
    expectOneLine(stderrLinesOf([] { EXPECT_STREQ(GetActiveApp(), "{}"); }));
    const std::string icon = (session_->runtimeFolder() / "icon.png").string();
    expectOneLine(stderrLinesOf(
        [&icon] { EXPECT_FALSE(SaveAppIconById("org.gnome.Nautilus", icon.c_str())); }));
    EXPECT_FALSE(std::filesystem::exists(icon));
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, Applications,
    ::testing::Values(Case{"mutter",
                           "no GNOME Shell runs (nobody owns org.gnome.Shell.Introspect)"},
                      Case{"gnome-shell", "org.gnome.Shell.Introspect answered AccessDenied"}),
    [](const auto& param) {
        return std::string(param.param.compositor) == "mutter" ? "Mutter" : "GnomeShell";
    });

// The shell is a whole desktop on the same Mutter interfaces: displays and clipboard work there
// too.
TEST(ShellSession, DisplaysAndClipboardAreMuttersUnderTheShell) {
    const MutterSession shell = MutterSession::startShell();
    shell.useAsSession();
    const Resolution main = GetDisplayResolution(GetMainDisplayID());
    EXPECT_EQ(main.width, 1280);
    EXPECT_EQ(main.height, 720);
    SetClipboardText("under the shell");
    EXPECT_STREQ(GetClipboardText(), "under the shell") << "the shell has RemoteDesktop too";
}

}  // namespace
