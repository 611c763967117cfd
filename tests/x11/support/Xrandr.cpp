/*
 * Runs xrandr through runPeer and turns its verbose text into an XrandrState, or passes it
 * arguments that change the server. The parser goes line by line and keeps its place in the state
 * itself: an unindented line appends an output, and the indented lines after it fill in the last
 * output and that output's last mode. The lookups return pointers and references into the state's
 * own vectors, so the state must outlive them and its vectors must stay unchanged meanwhile.
 */
#include "Xrandr.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "XServer.h"

namespace tovra::x11test {

// Null when no mode carries the current mark, so callers must check before dereferencing.
const XrandrMode* XrandrOutput::currentMode() const {
    for (const XrandrMode& mode : modes) {
        if (mode.current) {
            return &mode;
        }
    }
    return nullptr;
}

const XrandrOutput& XrandrState::output(const std::string& name) const {
    for (const XrandrOutput& output : outputs) {
        if (output.name == name) {
            return output;
        }
    }
    throw std::runtime_error("xrandr shows no output " + name);
}

std::vector<const XrandrOutput*> XrandrState::connected() const {
    std::vector<const XrandrOutput*> result;
    for (const XrandrOutput& output : outputs) {
        if (output.connected) {
            result.push_back(&output);
        }
    }
    return result;
}

namespace {

// compare clamps the length to the text, so a text shorter than the prefix is just unequal and
// does not throw.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "DUMMY0 connected primary 2048x1536+0+0 (0x5e) left (normal ...) 0mm x 0mm"
XrandrOutput parseOutputHeader(const std::string& line) {
    std::istringstream words(line);
    XrandrOutput output;
    std::string state;
    words >> output.name >> state;
    // Compares the whole word, since "disconnected" also contains "connected".
    output.connected = state == "connected";
    std::string word;
    while (words >> word) {
        if (word == "primary") {
            output.primary = true;
        } else if (int w, h, x, y; std::sscanf(word.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y) == 4) {
            output.shown = true;
            output.width = w;
            output.height = h;
            output.x = x;
            output.y = y;
        } else if (word == "normal" || word == "left" || word == "inverted" || word == "right") {
            output.rotation = word;
            break;  // the list of offered rotations follows
        } else if (word[0] == '(') {
            // "(0x5e)" has "0x" at index 1 and is passed over, because the rotation follows it.
            // "(normal" opens the list of offered rotations, which must not be taken for the one
            // in use.
            if (word.find("0x") != 1) {
                break;
            }
        }
    }
    // An output without a geometry keeps an empty rotation.
    if (output.shown && output.rotation.empty()) {
        output.rotation = "normal";
    }
    return output;
}

}  // namespace

XrandrState queryXrandr(const std::string& display) {
    const PeerResult result = runPeer(display, {"xrandr", "--verbose"});
    if (result.status != 0) {
        throw std::runtime_error("xrandr --verbose failed: " + result.error);
    }
    XrandrState state;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (startsWith(line, "Screen ")) {
            const auto current = line.find("current ");
            std::sscanf(line.c_str() + current, "current %d x %d", &state.screenWidth,
                        &state.screenHeight);
        } else if (!line.empty() && line[0] != ' ' && line[0] != '\t') {
            state.outputs.push_back(parseOutputHeader(line));
        } else if (state.outputs.empty()) {
            // Lines before the first output have nothing to belong to, and back() on an empty
            // vector is undefined.
            continue;
        } else if (startsWith(line, "\tIdentifier: ")) {
            // 13 is the length of the prefix, tab included.
            state.outputs.back().id =
                static_cast<std::uint32_t>(std::stoul(line.substr(13), nullptr, 16));
        } else if (const auto open = line.find(" (0x");
                   startsWith(line, "  ") && line[2] != ' ' && open != std::string::npos) {
            // Exactly two leading spaces mark a mode's first line; its timing lines are indented
            // deeper.
            XrandrMode mode;
            // open is at the space, so open + 2 skips " (" and stoul reads "0x5e" as 94, stopping
            // at the parenthesis.
            mode.id = static_cast<std::uint32_t>(std::stoul(line.substr(open + 2), nullptr, 16));
            mode.current = line.find("*current") != std::string::npos;
            state.outputs.back().modes.push_back(mode);
        } else if (state.outputs.back().modes.empty()) {
            // Keeps modes.back() below valid for the timing lines.
            continue;
        } else if (startsWith(line, "        h: width")) {
            std::sscanf(line.c_str(), "        h: width %u",
                        &state.outputs.back().modes.back().width);
        } else if (startsWith(line, "        v: height")) {
            XrandrMode& mode = state.outputs.back().modes.back();
            std::sscanf(line.c_str(), "        v: height %u", &mode.height);
            if (const auto clock = line.find("clock"); clock != std::string::npos) {
                // The blank in the format matches any run of spaces before the number.
                std::sscanf(line.c_str() + clock, "clock %lfHz", &mode.refresh);
            }
        }
    }
    return state;
}

void runXrandr(const std::string& display, const std::vector<std::string>& arguments) {
    // Callers pass only the options; the program name is put in front here.
    std::vector<std::string> command{"xrandr"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const PeerResult result = runPeer(display, command);
    if (result.status != 0) {
        std::string joined;
        for (const std::string& argument : arguments) {
            joined += " " + argument;
        }
        throw std::runtime_error("xrandr" + joined + " failed: " + result.error);
    }
}

}  // namespace tovra::x11test
