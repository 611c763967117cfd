#pragma once
// A fresh Xorg dummy server for every test, as the library's $DISPLAY: at the start DUMMY0 is
// the one connected output (primary, 2048x1536 at 60 Hz) and DUMMY1..15 are disconnected.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "StderrLines.h"
#include "TovraAppKit/TovraAppKit.h"
#include "XServer.h"
#include "Xrandr.h"

namespace tovra::x11test {

class DummyServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.emplace(XServer::xorgDummy());
        server_->useAsDisplay();
    }
    void TearDown() override { server_.reset(); }

    const std::string& display() const { return server_->display(); }
    XrandrState xrandr() const { return queryXrandr(display()); }
    void xrandr(const std::vector<std::string>& arguments) const {
        runXrandr(display(), arguments);
    }
    DisplayId idOf(const std::string& output) const { return xrandr().output(output).id; }

    // Connects a dummy output with the given modes and shows it in the first one; placement
    // as xrandr takes it.
    DisplayId addDisplay(const std::string& output, const std::vector<std::string>& modes,
                         const std::vector<std::string>& placement = {"--right-of", "DUMMY0"}) {
        for (const std::string& mode : modes) {
            xrandr({"--addmode", output, mode});
        }
        std::vector<std::string> show{"--output", output, "--mode", modes.front()};
        show.insert(show.end(), placement.begin(), placement.end());
        xrandr(show);
        return idOf(output);
    }

    std::optional<XServer> server_;
};

using testsupport::stderrLinesOf;

}  // namespace tovra::x11test
