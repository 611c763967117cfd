// Arguments and input that several verb families take.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "TovraAppKit/TovraAppKit.h"
#include "Utf8.h"
#include "Verbs.h"

namespace tovra::host {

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

std::uint32_t onlineDisplay(const std::string& text) {
    const std::optional<DisplayId> display =
        text == "main" ? GetMainDisplayID() : parseNumber<DisplayId>(text);
    if (!display) {
        throw UsageError("'" + text + "' is not a display (a number, or main)");
    }
    if (*display == 0) {
        // No main display is the desktop's failure (no server, say), not a wrong argument.
        if (text == "main") {
            throw Failure("there is no main display");
        }
        throw UsageError("0 is no display");
    }
    ModeList modes = GetAllDisplayModes(*display);
    if (modes == nullptr) {
        throw UsageError("display " + std::to_string(*display) + " is not online");
    }
    ReleaseModes(modes);
    return *display;
}

const std::string& checkedText(const std::string& bytes, const std::string& what) {
    if (const std::size_t nul = bytes.find('\0'); nul != std::string::npos) {
        throw Failure(what + " holds a NUL byte (at byte " + std::to_string(nul) +
                      "), which text cannot carry");
    }
    if (!tovra::platform::isValidUtf8(bytes)) {
        throw Failure(what + " is not UTF-8 text");
    }
    return bytes;
}

std::string readStandardInput() {
    std::string input;
    char buffer[65536];
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, stdin)) {
        input.append(buffer, read);
    }
    if (std::ferror(stdin)) {
        throw Failure(std::string("cannot read standard input: ") + std::strerror(errno));
    }
    return input;
}

void writeOutput(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace tovra::host
