// tovra key, script, sleep and idle: special keys, scripts, sleep and the idle time.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"
#include "Verbs.h"

namespace tovra::host {

namespace {

// One row of the name table; plain pointers to literals let the whole table be constexpr.
struct KeyName {
    const char* name;
    int code;
};

// The header's auxiliary-control key codes by the names tovra takes.
constexpr KeyName kKeyNames[] = {
    {"sound-up", TOVRA_KEYTYPE_SOUND_UP},
    {"sound-down", TOVRA_KEYTYPE_SOUND_DOWN},
    {"brightness-up", TOVRA_KEYTYPE_BRIGHTNESS_UP},
    {"brightness-down", TOVRA_KEYTYPE_BRIGHTNESS_DOWN},
    {"caps-lock", TOVRA_KEYTYPE_CAPS_LOCK},
    {"help", TOVRA_KEYTYPE_HELP},
    {"power", TOVRA_KEYTYPE_POWER},
    {"mute", TOVRA_KEYTYPE_MUTE},
    {"up-arrow", TOVRA_KEYTYPE_UP_ARROW},
    {"down-arrow", TOVRA_KEYTYPE_DOWN_ARROW},
    {"num-lock", TOVRA_KEYTYPE_NUM_LOCK},
    {"contrast-up", TOVRA_KEYTYPE_CONTRAST_UP},
    {"contrast-down", TOVRA_KEYTYPE_CONTRAST_DOWN},
    {"launch-panel", TOVRA_KEYTYPE_LAUNCH_PANEL},
    {"eject", TOVRA_KEYTYPE_EJECT},
    {"video-mirror", TOVRA_KEYTYPE_VIDMIRROR},
    {"play", TOVRA_KEYTYPE_PLAY},
    {"next", TOVRA_KEYTYPE_NEXT},
    {"previous", TOVRA_KEYTYPE_PREVIOUS},
    {"fast", TOVRA_KEYTYPE_FAST},
    {"rewind", TOVRA_KEYTYPE_REWIND},
    {"illumination-up", TOVRA_KEYTYPE_ILLUMINATION_UP},
    {"illumination-down", TOVRA_KEYTYPE_ILLUMINATION_DOWN},
    {"illumination-toggle", TOVRA_KEYTYPE_ILLUMINATION_TOGGLE},
};

// A key name, or a number in decimal or 0x hexadecimal; the library takes any int unchecked.
std::optional<int> keyCode(const std::string& text) {
    // Names are tried first and must match exactly, case included; "Mute" is not found here and
    // then fails as a number.
    for (const KeyName& key : kKeyNames) {
        if (text == key.name) {
            return key.code;
        }
    }
    // Needed because strtol reads an empty text as 0 and stops at its end, which would pass the
    // test below as key code 0.
    if (text.empty()) {
        return std::nullopt;
    }
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose: "16" and "0x10" both give 16, and a leading 0 means octal, so
    // "010" gives 8.
    const long value = std::strtol(text.c_str(), &end, 0);
    // The whole text must be used up, so "12abc" is refused. The int limits matter where long is
    // wider: 4294967296 fits a 64-bit long, but the cast would turn it into 0.
    if (*end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// Joins the names in table order for both the error message and the help text, so a row added to
// the table shows up in both.
std::string keyNames() {
    std::string names;
    for (const KeyName& key : kKeyNames) {
        names += std::string(names.empty() ? "" : ", ") + key.name;
    }
    return names;
}

// Arguments are checked in full before the desktop is asked for, so a mistyped key is a usage
// error even where no desktop runs.
int runKey(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parseArguments(arguments, {"--down", "--up"});
    expectArguments(parsed.operands, {"CODE"}, 1);
    const std::optional<int> code = keyCode(parsed.operands[0]);
    if (!code) {
        throw UsageError("'" + parsed.operands[0] + "' is neither a number nor a key name (" +
                         keyNames() + ")");
    }
    if (parsed.flags.size() > 1) {
        throw UsageError("either --down or --up, once");
    }
    // Empty means a full press: it differs from both flags, so both calls below run, down before
    // up. With "--down" only the first runs and the key stays down until a later "--up".
    const std::string transition = parsed.flags.empty() ? "" : parsed.flags[0];
    requireDesktop();  // the library posts into nothing without a word
    if (transition != "--up") {
        SendSpecialKey(*code, true);
    }
    if (transition != "--down") {
        SendSpecialKey(*code, false);
    }
    return 0;
}

int runScript(const std::vector<std::string>& arguments) {
    const std::vector<std::string> operands = parseArguments(arguments, {}).operands;
    expectArguments(operands, {"FILE|-"}, 1);
    std::string source;
    if (operands[0] == "-") {
        source = readStandardInput();
    } else {
        std::ifstream file(operands[0], std::ios::binary);
        if (!file) {
            throw Failure("cannot read " + operands[0]);
        }
        // Stream-buffer iterators copy every byte, white space included, where formatted reading
        // with >> would skip it.
        source.assign(std::istreambuf_iterator<char>(file), {});
    }
    // Called here for its exception alone: a script with bad bytes is refused before the desktop
    // is looked for, so that error is the one reported when both apply.
    checkedText(source, "the script");
    requireDesktop();
    // A failing script is reported only in the library's log.
    RunAppleScript(checkedText(source, "the script").c_str());
    return 0;
}

// The one verb here that does not call requireDesktop. A status other than 0 goes into the
// message, while the exit status is that of any Failure, 1.
int runSleep(const std::vector<std::string>& arguments) {
    expectArguments(parseArguments(arguments, {}).operands, {}, 0);
    const int status = Standby();
    if (status != 0) {
        throw Failure("the sleep command returned status " + std::to_string(status));
    }
    return 0;
}

int runIdle(const std::vector<std::string>& arguments) {
    expectArguments(parseArguments(arguments, {}).operands, {}, 0);
    requireDesktop();  // the library answers 0 then, as if someone had just typed
    // Prints the bare number and a line break, without a unit, which keeps it easy to read from a
    // shell script.
    std::printf("%d\n", GetSystemHoldTime());
    return 0;
}

}  // namespace

// The key verb's help is put together when this list is built, which is why its details are an
// expression and not one literal.
std::vector<Verb> inputVerbs() {
    return {
        {"key", "CODE [--down|--up]",
         "posts a special key press, or one transition (CODE: a number or a key name)", runKey,
         "A press is a key-down then a key-up; --down or --up posts only that transition.\n"
         "Key names: " +
             keyNames() + ".\nExit 1 when there is no desktop to post to (no display at all).\n"},
        {"script", "FILE|-", "runs an AppleScript from a file or standard input", runScript,
         "The library runs AppleScript, which only macOS has: on X11 nothing runs and the log\n"
         "says so; the virtual desktop records the script and answers as its scenario says. A\n"
         "script that is not UTF-8, or holds a NUL byte, is refused; a failing script is told\n"
         "only in the library's log. Exit 1 when there is no desktop at all.\n"},
        {"sleep", "", "puts the machine to sleep", runSleep,
         "On X11 it asks logind to suspend; exit 1 with the status when the request fails.\n"},
        {"idle", "", "seconds since the last user input", runIdle,
         "Exit 1 when there is no desktop to ask (no display at all), where the library would\n"
         "answer 0.\n"},
    };
}

}  // namespace tovra::host
