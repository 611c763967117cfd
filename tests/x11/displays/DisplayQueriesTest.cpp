// The read side of the displays on a real Xorg dummy server, checked against xrandr.
#include <gtest/gtest.h>

#include "TovraAppKit/TovraAppKit.h"
#include "XServer.h"
#include "Xrandr.h"

namespace {

using tovra::x11test::queryXrandr;
using tovra::x11test::XServer;

class DisplayQueries : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new XServer(XServer::xorgDummy());
        server_->useAsDisplay();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static XServer* server_;
};

XServer* DisplayQueries::server_ = nullptr;

TEST_F(DisplayQueries, MainDisplayIsThePrimaryOutputAsXrandrShowsIt) {
    const auto state = queryXrandr(server_->display());
    const auto& dummy0 = state.output("DUMMY0");
    ASSERT_TRUE(dummy0.primary);
    EXPECT_EQ(GetMainDisplayID(), dummy0.id);
    const Resolution resolution = GetDisplayResolution(dummy0.id);
    EXPECT_EQ(resolution.width, dummy0.width);
    EXPECT_EQ(resolution.height, dummy0.height);
}

}  // namespace
