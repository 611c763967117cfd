// With TOVRA_DESKTOP unset, a host in a KWin session gets the kde module: its probe finds KWin's
// output management among the session's globals. A program of its own, as the choice is made once
// per process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "KWinTest.h"

namespace {

using tovra::kdetest::KWinTest;

using KdeChooser = KWinTest;

TEST_F(KdeChooser, AKWinSessionGetsTheKdeModule) {
    unsetenv("TOVRA_DESKTOP");
    unsetenv("DISPLAY");
    setenv("XDG_CURRENT_DESKTOP", "", 1);  // the session's name must not decide it
    EXPECT_STREQ(TovraDesktop_Name(), "kde") << TovraDesktop_Reason();
    EXPECT_NE(std::string(TovraDesktop_Reason()).find("KWin's output management"),
              std::string::npos)
        << TovraDesktop_Reason();
    EXPECT_EQ(GetMainDisplayID(), idOf("Virtual-0"));
}

// The tovra host as a user of the session runs it: TOVRA_DESKTOP unset there too.
TEST_F(KdeChooser, TheTovraHostShowsKWinsDisplays) {
    unsetenv("TOVRA_DESKTOP");
    unsetenv("DISPLAY");
    const auto shown = kwin().runPeer({TOVRA_HOST, "displays"});
    ASSERT_EQ(shown.status, 0) << shown.error;
    EXPECT_NE(shown.output.find("Virtual-0 (main)\n  frame         1280x720 at (0, 0)\n"
                                "  resolution    1280x720 @ 60.00 Hz"),
              std::string::npos)
        << shown.output;
}

}  // namespace
