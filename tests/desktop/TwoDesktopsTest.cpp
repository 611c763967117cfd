// The X11 desktop and the virtual one in one program: each answers through its own handles.
#include <cstdlib>

#include <gtest/gtest.h>

#include "Owned.h"
#include "VirtualPlatform.h"
#include "X11Platform.h"

namespace {

// Asks both platforms the same questions while the X11 one has no server to talk to: the virtual
// one must answer from its desktop, the X11 one with its failure results.
TEST(TwoDesktops, EachAnswersThroughItsOwnHandles) {
    unsetenv("DISPLAY");  // the X11 desktop without a server: failure results
    tovra::x11::X11Platform x11;
    tovra::platform::Platform& simulated = tovra::virtualdesktop::exported::virtualPlatform();

    tovra::platform::DisplayServices& virtualDisplays = simulated.displays();
    const tovra::platform::DisplayId main = virtualDisplays.mainDisplayId();
    ASSERT_NE(main, 0U);
    {
        const tovra::OwnedModeList modes = tovra::copyAllDisplayModes(virtualDisplays, main);
        ASSERT_TRUE(modes);
        EXPECT_GT(virtualDisplays.modeCount(modes.get()), 0);
    }
    const std::optional<std::vector<tovra::platform::ModeDescription>> table =
        virtualDisplays.modeTable(main);
    ASSERT_TRUE(table);
    EXPECT_FALSE(table->empty());

    EXPECT_EQ(x11.displays().mainDisplayId(), 0U);
    // The identifier is the virtual desktop's, so a list returned here would show that the two
    // platforms share state.
    EXPECT_EQ(x11.displays().copyAllDisplayModes(main), nullptr);
    // The fallback holds one element, so a missing table fails the check too: the result must be
    // present and empty.
    EXPECT_TRUE(x11.displays()
                    .modeTable(main)
                    .value_or(std::vector<tovra::platform::ModeDescription>{1})
                    .empty());
    EXPECT_TRUE(x11.unavailable(tovra::platform::Feature::Scripts).has_value());
    EXPECT_FALSE(simulated.unavailable(tovra::platform::Feature::Scripts).has_value());
}

}  // namespace
