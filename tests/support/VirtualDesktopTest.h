#pragma once
// Base fixture: a fresh default desktop for every test, the log kept quiet on standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

class VirtualDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TovraVD_SetLogEcho(false);
        TovraVD_Reset();
    }

    // Whatever a test did, the library gave back every platform object it obtained.
    void TearDown() override {
        EXPECT_EQ(TovraVD_OutstandingObjects(), 0) << "platform objects left unreleased";
    }

    static void load(const nlohmann::json& scenario) {
        ASSERT_TRUE(TovraVD_LoadScenario(scenario.dump().c_str())) << TovraVD_LastError();
    }

    static std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        for (int i = 0; i < TovraVD_LogLineCount(); ++i) {
            lines.emplace_back(TovraVD_LogLine(i));
        }
        return lines;
    }

    static nlohmann::json transactions() { return nlohmann::json::parse(TovraVD_Transactions()); }

    // Every copied mode list released exactly once.
    static void expectModeListsReleasedOnce() {
        for (int copy = 0; copy < TovraVD_ModeListCopies(); ++copy) {
            EXPECT_EQ(TovraVD_ModeListReleases(copy), 1) << "mode list copy " << copy;
        }
    }

    // A display with the given public modes: each {pixel w, pixel h, refresh}, points = pixels.
    static nlohmann::json displayWithModes(std::uint32_t id,
                                           const std::vector<std::tuple<int, int, double>>& modes,
                                           double rotation = 0) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [width, height, refresh] : modes) {
            list.push_back({{"pixels", {width, height}}, {"refresh", refresh}});
        }
        return {{"id", id}, {"rotation", rotation}, {"modes", list}};
    }
};
