#pragma once
// What `xrandr --verbose` shows of a server, parsed: the peer's view that the X11 tests check
// the library against.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovra::x11test {

struct XrandrMode {
    std::uint32_t id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double refresh = 0;  // as xrandr prints it, two decimals
    bool current = false;
};

struct XrandrOutput {
    std::string name;
    std::uint32_t id = 0;
    bool connected = false;
    bool primary = false;
    bool shown = false;  // has a geometry
    int x = 0, y = 0, width = 0, height = 0;
    std::string rotation;  // normal, left, inverted, right
    std::vector<XrandrMode> modes;

    const XrandrMode* currentMode() const;
};

struct XrandrState {
    int screenWidth = 0;
    int screenHeight = 0;
    std::vector<XrandrOutput> outputs;

    const XrandrOutput& output(const std::string& name) const;  // throws when absent
    std::vector<const XrandrOutput*> connected() const;
};

// Runs `xrandr --verbose` on display; throws std::runtime_error when it fails.
XrandrState queryXrandr(const std::string& display);
// Runs xrandr with the arguments on display; throws when it fails.
void runXrandr(const std::string& display, const std::vector<std::string>& arguments);

}  // namespace tovra::x11test
