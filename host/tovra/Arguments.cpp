// Arguments and input that several verb families take.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraDesktop.h"
#include "Utf8.h"
#include "Verbs.h"

namespace tovra::host {

bool ParsedArguments::has(const std::string& flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// An option that was not given yields nullopt, which keeps it apart from one given with an empty
// value.
std::optional<std::string> ParsedArguments::value(const std::string& option) const {
    const auto found = values.find(option);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

namespace {

bool looksLikeOption(const std::string& word) {
    // A lone "-" is an operand, which clip set relies on to mean standard input. Negative numbers
    // are operands too: "-5" parses as a number and passes, while "-n" counts as an option.
    return word.size() > 1 && word[0] == '-' && !parseNumber<double>(word);
}

bool contains(const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

namespace {

// Takes arguments[i] as an option when it is one (a flag, or an option and its value, moving i
// past the value); false for an operand. Refuses options it does not know.
bool takeOption(ParsedArguments& parsed, const std::vector<std::string>& arguments, std::size_t& i,
                const std::vector<std::string>& flags, const std::vector<std::string>& valued) {
    const std::string& word = arguments[i];
    if (contains(flags, word)) {
        parsed.flags.push_back(word);
        return true;
    }
    if (contains(valued, word)) {
        // The next word is taken as the value whatever it looks like, even "--" or another
        // option's name. When an option is repeated, the last value wins.
        if (i + 1 == arguments.size()) {
            throw UsageError(word + " needs a value");
        }
        parsed.values[word] = arguments[++i];
        return true;
    }
    if (looksLikeOption(word)) {
        throw UsageError("unknown option '" + word + "'");
    }
    return false;
}

}  // namespace

// Options and operands may be mixed in any order, and operands keep their order. Every word is a
// flag, a valued option with its value, an operand, or the first "--", which is dropped.
ParsedArguments parseArguments(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& flags,
                               const std::vector<std::string>& valued) {
    ParsedArguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!optionsEnded && arguments[i] == "--") {
            // Testing optionsEnded first keeps takeOption from seeing later words, which it would
            // refuse as unknown options. So "-- -n" gives the operand "-n", and in "-- --" the
            // second "--" is an operand.
            optionsEnded = true;
        } else if (optionsEnded || !takeOption(parsed, arguments, i, flags, valued)) {
            parsed.operands.push_back(arguments[i]);
        }
    }
    return parsed;
}

// Accepts from required up to names.size() arguments. The names must cover at least the required
// ones, since the message reads them by index. With DISPLAY and MASTER both required, one argument
// gives "MASTER is missing" and none gives "DISPLAY and MASTER are missing".
void expectArguments(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& names, std::size_t required) {
    if (arguments.size() > names.size()) {
        throw UsageError("unexpected argument '" + arguments[names.size()] + "'");
    }
    if (arguments.size() < required) {
        std::string missing;
        for (std::size_t i = arguments.size(); i < required; ++i) {
            missing += (missing.empty() ? "" : " and ") + names[i];
        }
        throw UsageError(missing + (required - arguments.size() == 1 ? " is" : " are") +
                         " missing");
    }
}

namespace {

// The online display the desktop calls by this name ("DP-1"), as xrandr's users name outputs.
std::optional<DisplayId> displayNamed(const std::string& name) {
    for (const DisplayId id : knownDisplays()) {
        const char* known = TovraDesktop_DisplayName(id);
        if (known != nullptr && name == known) {
            return id;
        }
    }
    return std::nullopt;
}

}  // namespace

// Tries "main", then a number, then a display name, so a name that parses as a number is never
// looked up as a name. The result is nonzero and was online when asked.
std::uint32_t onlineDisplay(const std::string& text) {
    std::optional<DisplayId> display =
        text == "main" ? GetMainDisplayID() : parseNumber<DisplayId>(text);
    // A main display of 0 still counts as a value here, so it skips the name lookup and reaches
    // the check for 0 below.
    if (!display) {
        display = displayNamed(text);
    }
    if (!display) {
        throw UsageError("'" + text +
                         "' is not a display (a number, a name such as DP-1, or main)");
    }
    if (*display == 0) {
        // No main display is the desktop's failure (no server, say), not a wrong argument.
        if (text == "main") {
            throw Failure("there is no main display");
        }
        throw UsageError("0 is no display");
    }
    // The mode list serves only as a test that the display is online. It belongs to the caller and
    // is released at once.
    ModeList modes = GetAllDisplayModes(*display);
    if (modes == nullptr) {
        throw UsageError("display " + std::to_string(*display) + " is not online");
    }
    ReleaseModes(modes);
    return *display;
}

// The online displays, main one first, as the companion library lists them (all of them,
// whatever their identifiers).
std::vector<DisplayId> knownDisplays() {
    // The first call only asks for the count, the second fills the buffer. Displays may come or go
    // in between, so the size is cut to the smaller number: a count of 2 followed by 1 keeps 1,
    // and 2 followed by 3 keeps 2.
    std::vector<DisplayId> displays(TovraDesktop_OnlineDisplays(nullptr, 0));
    displays.resize(std::min<std::size_t>(
        TovraDesktop_OnlineDisplays(displays.data(), static_cast<std::uint32_t>(displays.size())),
        displays.size()));
    // The stable form keeps the other displays in the library's order: 5, 7, 9 with 7 as the main
    // one becomes 7, 5, 9.
    std::stable_partition(displays.begin(), displays.end(),
                          [](DisplayId id) { return TovraDesktop_IsMainDisplay(id); });
    return displays;
}

void requireDesktop() {
    if (std::string(TovraDesktop_Name()) == "none") {
        throw Failure(std::string("no desktop to ask: ") + TovraDesktop_Reason());
    }
    // Either a main display or one online display is enough to go on; only the lack of both is a
    // failure.
    if (GetMainDisplayID() == 0 && knownDisplays().empty()) {
        throw Failure("no desktop to ask: no main display and no display online");
    }
}

std::string errnoText(int error) {
    return std::generic_category().message(error);
}

const std::string& checkedText(const std::string& bytes, const std::string& what) {
    // NUL is itself valid UTF-8, so it needs a check of its own. Callers pass the result on
    // through c_str(), where everything after a NUL would be lost.
    if (const std::size_t nul = bytes.find('\0'); nul != std::string::npos) {
        throw Failure(what + " holds a NUL byte (at byte " + std::to_string(nul) +
                      "), which text cannot carry");
    }
    if (!tovra::platform::isValidUtf8(bytes)) {
        throw Failure(what + " is not UTF-8 text");
    }
    // This is the caller's own string, not a copy, so the reference lasts only as long as the
    // argument does.
    return bytes;
}

std::string readStandardInput() {
    std::string input;
    char buffer[65536];
    // A read of 0 bytes ends the loop both at the end of input and on an error; ferror below tells
    // them apart.
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, stdin)) {
        input.append(buffer, read);
    }
    if (std::ferror(stdin)) {
        throw Failure("cannot read standard input: " + errnoText(errno));
    }
    return input;
}

void writeOutput(std::string_view bytes) {
    // The length is passed along, so NUL bytes are written like any others, as the -0 forms of
    // clip need.
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace tovra::host
