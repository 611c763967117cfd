// Arguments and input that several verb families take.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "TovraAppKit/TovraAppKit.h"
#include "Utf8.h"
#include "Verbs.h"

namespace tovra::host {

void expectArgumentCount(const std::vector<std::string>& arguments, std::size_t least,
                         std::size_t most) {
    if (arguments.size() < least) {
        throw UsageError(least - arguments.size() == 1 ? "an argument is missing"
                                                       : "arguments are missing");
    }
    if (arguments.size() > most) {
        throw UsageError("unexpected argument '" + arguments[most] + "'");
    }
}

std::uint32_t onlineDisplay(const std::string& text) {
    const std::optional<DisplayId> display =
        text == "main" ? GetMainDisplayID() : parseNumber<DisplayId>(text);
    if (!display) {
        throw UsageError("'" + text + "' is not a display (a number, or main)");
    }
    if (*display == 0) {
        throw UsageError(text == "main" ? "there is no main display" : "0 is no display");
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
