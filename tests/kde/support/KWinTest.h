#pragma once
// A fresh KWin for every test, as the library's desktop: two virtual outputs Virtual-0 (left,
// first in KWin's output order) and Virtual-1 right of it, 1280x720 at 60 Hz each.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KWin.h"
#include "OutputPeer.h"
#include "StderrLines.h"
#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraDesktop.h"

namespace tovra::kdetest {

class KWinTest : public ::testing::Test {
  protected:
    void SetUp() override { startKWin(); }
    void TearDown() override { kwin_.reset(); }

    void startKWin(const KWinOptions& options = {}) {
        kwin_.reset();
        kwin_.emplace(options);
        kwin_->useForThisProcess();
    }
    const KWin& kwin() const { return *kwin_; }
    std::map<std::string, ShownOutput> shown() const { return shownOutputs(*kwin_); }

    // The library's identifier of the display that KWin calls name; 0 when none.
    static DisplayId idOf(const std::string& name) {
        std::vector<std::uint32_t> ids(16);
        ids.resize(TovraDesktop_OnlineDisplays(ids.data(), static_cast<std::uint32_t>(ids.size())));
        for (const std::uint32_t id : ids) {
            const char* named = TovraDesktop_DisplayName(id);
            if (named != nullptr && name == named) {
                return id;
            }
        }
        return 0;
    }

    std::optional<KWin> kwin_;
};

using testsupport::stderrLinesOf;

inline bool anyLineHas(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace tovra::kdetest
