/*
 * Starts an X server before a suite's first test, makes it the display the library uses, and drops
 * it after the last test. Tests derive from the fixture and reach the clipboard from two sides:
 * through the library's own calls and through xclip on the same display. The server sits in one
 * static optional, so display() and the xclip helpers are valid only between suite set-up and
 * tear-down.
 */
#pragma once
// One Xorg dummy server per test program, the library's $DISPLAY, shared by the program's tests;
// each test puts what it needs on the clipboard first.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "ClipboardPeers.h"
#include "TovraAppKit/TovraAppKit.h"
#include "XServer.h"

class X11ClipboardTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_.emplace(tovra::x11test::XServer::xorgDummy());
        server_->useAsDisplay();
    }
    static void TearDownTestSuite() { server_.reset(); }

    static const std::string& display() { return server_->display(); }

    // Null becomes nullopt, so a test can tell no text from empty text.
    static std::optional<std::string> ourText() {
        const char* text = GetClipboardText();
        return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
    }
    static std::optional<std::string> ourFiles() {
        const char* files = GetClipboardFiles();
        return files != nullptr ? std::optional<std::string>(files) : std::nullopt;
    }

    // Returns once xclip serves the copy.
    static void copyWithXclipAndWait(const std::string& input,
                                     const std::string& target = "UTF8_STRING") {
        tovra::x11test::copyWithXclip(display(), input, target);
    }
    static bool pasteWithXclipIs(const std::string& expected, const std::string& target) {
        return tovra::x11test::pasteWithXclip(display(), target) == expected;
    }

    // Checks before the first sleep and tests the deadline only between calls, so a slow condition
    // can overrun the five seconds.
    static bool eventually(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    static std::optional<tovra::x11test::XServer> server_;
};

// Inline, so several test files of one program can include this header and share one definition.
inline std::optional<tovra::x11test::XServer> X11ClipboardTest::server_;
