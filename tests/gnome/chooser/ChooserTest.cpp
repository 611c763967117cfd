// A host in a Mutter session with TOVRA_DESKTOP unset gets the gnome module, and the companion
// interface tells the displays as Mutter names and places them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "MutterTest.h"
#include "TovraAppKit/TovraDesktop.h"

namespace {

using tovra::gnometest::MutterSession;

TEST(Chooser, AMutterSessionGetsTheGnomeModuleAndItsDisplays) {
    unsetenv("TOVRA_DESKTOP");  // before the library's first call, which chooses
    unsetenv("DISPLAY");
    const MutterSession session = MutterSession::start();
    session.useAsSession();

    ASSERT_STREQ(TovraDesktop_Name(), "gnome") << TovraDesktop_Reason();
    uint32_t ids[4] = {};
    ASSERT_EQ(TovraDesktop_OnlineDisplays(ids, 4), 2u);
    for (int i = 0; i < 2; ++i) {
        const std::string name = TovraDesktop_DisplayName(ids[i]);
        TovraDesktopFrame frame{};
        ASSERT_TRUE(TovraDesktop_DisplayFrame(ids[i], &frame)) << name;
        EXPECT_EQ(TovraDesktop_IsMainDisplay(ids[i]), name == "Meta-0") << name;
        EXPECT_EQ(frame.x, name == "Meta-0" ? 0 : 1280) << name;
        EXPECT_EQ(frame.width, name == "Meta-0" ? 1280 : 1024) << name;
    }
}

}  // namespace
