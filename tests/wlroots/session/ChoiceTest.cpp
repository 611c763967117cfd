// A host in a sway session with TOVRA_DESKTOP unset gets the wlroots module: the chooser probes
// the compositor that $WAYLAND_DISPLAY names and finds wlroots' output management there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "SwayTest.h"

namespace {

using Choice = tovra::wlrtest::SwayTest;

TEST_F(Choice, AWaylandSessionOnSwayIsServedByTheWlrootsModule) {
    unsetenv("TOVRA_DESKTOP");
    unsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_EQ(std::string(TovraDesktop_Name()), "wlroots") << TovraDesktop_Reason();
    EXPECT_NE(std::string(TovraDesktop_Reason()).find("zwlr_output_manager_v1"), std::string::npos)
        << TovraDesktop_Reason();
    EXPECT_NE(GetMainDisplayID(), 0u);
}

}  // namespace
