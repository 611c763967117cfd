#pragma once
// A fresh headless sway for every test, as the library's Wayland session: at the start it shows
// HEADLESS-1 at (0, 0) and HEADLESS-2 right of it, each 1280x720 at 60 Hz.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "StderrLines.h"
#include "Sway.h"
#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraDesktop.h"

namespace tovra::wlrtest {

class SwayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sway_.emplace(Sway::start());
        sway_->useAsSession();
    }
    void TearDown() override { sway_.reset(); }

    Sway& sway() { return *sway_; }
    // The display the library shows under the output's name; 0 when none.
    static DisplayId idOf(const std::string& output) {
        std::uint32_t ids[16] = {};
        const std::uint32_t count = TovraDesktop_OnlineDisplays(ids, 16);
        for (std::uint32_t i = 0; i < count && i < 16; ++i) {
            const char* name = TovraDesktop_DisplayName(ids[i]);
            if (name != nullptr && output == name) {
                return ids[i];
            }
        }
        return 0;
    }
    std::string field(const std::string& output, const std::string& pointer) {
        return outputField(*sway_, output, pointer);
    }
    void swaymsg(const std::vector<std::string>& arguments) {
        const PeerResult result = sway_->swaymsg(arguments);
        ASSERT_EQ(result.status, 0) << result.output << result.error;
    }

    std::optional<Sway> sway_;
};

using testsupport::stderrLinesOf;

}  // namespace tovra::wlrtest
