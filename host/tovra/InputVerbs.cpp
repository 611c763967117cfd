// tovra key, script, sleep and idle: special keys, scripts, sleep and the idle time.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"
#include "Verbs.h"

namespace tovra::host {

namespace {

struct KeyName {
    const char* name;
    int code;
};

// The platform's auxiliary-control key codes.
constexpr KeyName kKeyNames[] = {
    {"sound-up", 0},
    {"sound-down", 1},
    {"brightness-up", 2},
    {"brightness-down", 3},
    {"caps-lock", 4},
    {"help", 5},
    {"power", 6},
    {"mute", 7},
    {"up-arrow", 8},
    {"down-arrow", 9},
    {"num-lock", 10},
    {"contrast-up", 11},
    {"contrast-down", 12},
    {"launch-panel", 13},
    {"eject", 14},
    {"video-mirror", 15},
    {"play", 16},
    {"next", 17},
    {"previous", 18},
    {"fast", 19},
    {"rewind", 20},
    {"illumination-up", 21},
    {"illumination-down", 22},
    {"illumination-toggle", 23},
};

// A key name, or a number in decimal or 0x hexadecimal; the library takes any int unchecked.
std::optional<int> keyCode(const std::string& text) {
    for (const KeyName& key : kKeyNames) {
        if (text == key.name) {
            return key.code;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (*end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

int runKey(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.size() > 2) {
        return 2;
    }
    const std::optional<int> code = keyCode(arguments[0]);
    if (!code) {
        std::string names;
        for (const KeyName& key : kKeyNames) {
            names += std::string(names.empty() ? "" : ", ") + key.name;
        }
        std::fprintf(stderr, "tovra key: '%s' is neither a number nor a key name (%s)\n",
                     arguments[0].c_str(), names.c_str());
        return 2;
    }
    const std::string transition = arguments.size() == 2 ? arguments[1] : "";
    if (transition != "" && transition != "--down" && transition != "--up") {
        return 2;
    }
    if (transition != "--up") {
        SendSpecialKey(*code, true);
    }
    if (transition != "--down") {
        SendSpecialKey(*code, false);
    }
    return 0;
}

int runScript(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) {
        return 2;
    }
    std::string source;
    if (arguments[0] == "-") {
        source.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream file(arguments[0], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "tovra script: cannot read %s\n", arguments[0].c_str());
            return 1;
        }
        source.assign(std::istreambuf_iterator<char>(file), {});
    }
    // A failing script is reported only in the library's log.
    RunAppleScript(source.c_str());
    return 0;
}

int runSleep(const std::vector<std::string>& arguments) {
    if (!arguments.empty()) {
        return 2;
    }
    const int status = Standby();
    if (status != 0) {
        std::fprintf(stderr, "tovra sleep: the sleep command returned status %d\n", status);
        return 1;
    }
    return 0;
}

int runIdle(const std::vector<std::string>& arguments) {
    if (!arguments.empty()) {
        return 2;
    }
    std::printf("%d\n", GetSystemHoldTime());
    return 0;
}

// A verb whose runner answers 2 for bad arguments shows its usage.
Verb withUsage(Verb verb) {
    auto run = verb.run;
    const Verb shown = verb;
    verb.run = [run, shown](const std::vector<std::string>& arguments) {
        const int status = run(arguments);
        return status == 2 ? usageError(shown) : status;
    };
    return verb;
}

}  // namespace

std::vector<Verb> inputVerbs() {
    return {
        withUsage({"key", "CODE [--down|--up]",
                   "posts a special key press, or one transition (CODE: a number or a name such "
                   "as sound-up, mute, play, next, brightness-down)",
                   runKey}),
        withUsage({"script", "FILE|-", "runs a script from a file or standard input", runScript}),
        withUsage({"sleep", "", "puts the machine to sleep", runSleep}),
        withUsage({"idle", "", "seconds since the last user input", runIdle}),
    };
}

}  // namespace tovra::host
