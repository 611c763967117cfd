#pragma once
// A fresh private Mutter for every test, as the library's session, and Mutter's own account of its
// layout (gdbus on DisplayConfig.GetCurrentState) to check what the library did.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "MutterSession.h"
#include "StderrLines.h"
#include "TovraAppKit/TovraAppKit.h"

namespace tovra::gnometest {

struct LogicalMonitorText {
    int x = 0, y = 0;
    unsigned transform = 0;
    bool primary = false;
    std::vector<std::string> connectors;
};

inline constexpr char kDisplayConfig[] = "org.gnome.Mutter.DisplayConfig";
inline constexpr char kDisplayConfigObject[] = "/org/gnome/Mutter/DisplayConfig";

// The logical monitors of a GetCurrentState reply as gdbus prints it.
inline std::vector<LogicalMonitorText> logicalMonitorsIn(const std::string& reply) {
    static const std::regex logical(
        R"(\((-?\d+), (-?\d+), [\d.]+, (?:uint32 )?(\d+), (true|false), \[((?:\('[^']*', '[^']*', '[^']*', '[^']*'\)(?:, )?)+)\])");
    static const std::regex connector(R"(\('([^']*)', '[^']*', '[^']*', '[^']*'\))");
    std::vector<LogicalMonitorText> found;
    for (auto match = std::sregex_iterator(reply.begin(), reply.end(), logical);
         match != std::sregex_iterator(); ++match) {
        LogicalMonitorText text{std::stoi((*match)[1]),
                                std::stoi((*match)[2]),
                                static_cast<unsigned>(std::stoul((*match)[3])),
                                (*match)[4] == "true",
                                {}};
        const std::string monitors = (*match)[5];
        for (auto name = std::sregex_iterator(monitors.begin(), monitors.end(), connector);
             name != std::sregex_iterator(); ++name) {
            text.connectors.push_back((*name)[1]);
        }
        found.push_back(text);
    }
    return found;
}

class MutterTest : public ::testing::Test {
  protected:
    // The monitors each test's Mutter starts with.
    virtual std::vector<std::string> monitors() const { return {"1280x720", "1024x768"}; }

    void SetUp() override {
        session_.emplace(MutterSession::start(monitors()));
        session_->useAsSession();
    }
    void TearDown() override { session_.reset(); }

    MutterSession& session() { return *session_; }

    std::string currentState() {
        return gdbusCall(*session_, kDisplayConfig, kDisplayConfigObject,
                         "org.gnome.Mutter.DisplayConfig.GetCurrentState");
    }
    std::vector<LogicalMonitorText> logicalMonitors() { return logicalMonitorsIn(currentState()); }
    std::optional<LogicalMonitorText> logicalMonitorOf(const std::string& connector) {
        for (const LogicalMonitorText& logical : logicalMonitors()) {
            for (const std::string& shown : logical.connectors) {
                if (shown == connector) {
                    return logical;
                }
            }
        }
        return std::nullopt;
    }
    std::uint32_t serial() {
        const std::string state = currentState();
        return static_cast<std::uint32_t>(std::stoul(state.substr(state.find(' ') + 1)));
    }
    // Applies a layout the way GNOME's settings would (temporary), e.g.
    // "[(0,0,1.0,0,true,[('Meta-0','1280x720@60.000',@a{sv} {})])]".
    void applyWithGdbus(const std::string& logicalMonitors) {
        gdbusCall(*session_, kDisplayConfig, kDisplayConfigObject,
                  "org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig",
                  {std::to_string(serial()), "1", logicalMonitors, "@a{sv} {}"});
    }

    // The displays the library shows, found among the ids from 1 to 1024 as a host finds them.
    static std::vector<DisplayId> shownDisplays() {
        std::vector<DisplayId> shown;
        for (DisplayId id = 1; id <= 1024; ++id) {
            if (ModeList modes = GetAllDisplayModes(id)) {
                ReleaseModes(modes);
                shown.push_back(id);
            }
        }
        return shown;
    }
    // The display other than the main one, of two.
    static DisplayId secondaryDisplay() {
        for (const DisplayId id : shownDisplays()) {
            if (id != GetMainDisplayID()) {
                return id;
            }
        }
        return 0;
    }

    std::optional<MutterSession> session_;
};

using testsupport::stderrLinesOf;

}  // namespace tovra::gnometest
