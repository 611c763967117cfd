// tovra set-mode, table, set-entry: switching a display through its mode list or its private
// mode table.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"
#include "Verbs.h"

namespace tovra::host {

namespace {

struct SizeRequest {
    double width = 0, height = 0;
    std::optional<double> refreshRate;
};

// WIDTHxHEIGHT[@HZ]
std::optional<SizeRequest> parseSizeText(std::string_view text) {
    SizeRequest request;
    if (const std::size_t at = text.find('@'); at != std::string_view::npos) {
        request.refreshRate = parseNumber<double>(text.substr(at + 1));
        if (!request.refreshRate) {
            return std::nullopt;
        }
        text = text.substr(0, at);
    }
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<double> width = parseNumber<double>(text.substr(0, x));
    const std::optional<double> height = parseNumber<double>(text.substr(x + 1));
    if (!width || !height) {
        return std::nullopt;
    }
    request.width = *width;
    request.height = *height;
    return request;
}

SizeRequest parseSize(const std::string& text) {
    const std::optional<SizeRequest> size = parseSizeText(text);
    if (!size) {
        throw UsageError("'" + text + "' is not a size (WIDTHxHEIGHT or WIDTHxHEIGHT@HZ)");
    }
    return *size;
}

std::string describe(const Resolution& request) {
    char text[96];
    std::snprintf(text, sizeof text, "%gx%g @ %.2f Hz", request.width, request.height,
                  request.refreshRate);
    return text;
}

// Prints the outcome of a switch; one that did not take is a failure.
int report(DisplayId display, const Resolution& request, bool switched, const char* road) {
    const std::string outcome = "display " + std::to_string(display) + ": " + describe(request);
    if (!switched) {
        throw Failure(outcome + " not applied (" + road + "; see the log)");
    }
    std::printf("%s applied (%s)\n", outcome.c_str(), road);
    return 0;
}

int runSetMode(const std::vector<std::string>& arguments) {
    bool plain = false;
    std::vector<std::string> positional;
    for (const std::string& argument : arguments) {
        if (argument == "--plain") {
            plain = true;
        } else {
            positional.push_back(argument);
        }
    }
    expectArguments(positional, {"DISPLAY", "WIDTHxHEIGHT"}, 2);
    const DisplayId display = onlineDisplay(positional[0]);
    const SizeRequest size = parseSize(positional[1]);
    const double refreshRate =
        size.refreshRate ? *size.refreshRate : GetDisplayResolution(display).refreshRate;
    const Resolution request{size.width, size.height, refreshRate};
    if (plain) {
        return report(display, request, SetDisplayResolution(display, request) == 1,
                      "SetDisplayResolution");
    }
    return report(display, request, SetDisplayResolutionEx(display, request),
                  "SetDisplayResolutionEx");
}

bool sameEntry(const ResolutionEntry& a, const ResolutionEntry& b) {
    return a.width == b.width && a.height == b.height && a.refreshRate == b.refreshRate &&
           a.extraFloat == b.extraFloat;
}

int runTable(const std::vector<std::string>& arguments) {
    expectArguments(arguments, {"DISPLAY"}, 1);
    const DisplayId display = onlineDisplay(arguments[0]);
    const ResolutionEntry current = GetDisplayCurResolutionNew(display);
    int count = 0;
    const std::unique_ptr<ResolutionEntry, FreeDeleter> entries(
        GetDisplayAllResolutionsNew(display, &count));
    std::printf("display %u: %d table entries (* the current one)\n", display, count);
    std::printf("  index  size          refresh  extra\n");
    for (int i = 0; i < count; ++i) {
        const ResolutionEntry& entry = entries.get()[i];
        char size[32];
        std::snprintf(size, sizeof size, "%.0fx%.0f", entry.width, entry.height);
        std::printf("  %5d  %-12s  %4.0f Hz  %5.2f%s\n", i, size, entry.refreshRate,
                    static_cast<double>(entry.extraFloat), sameEntry(entry, current) ? " *" : "");
    }
    return 0;
}

int runSetEntry(const std::vector<std::string>& arguments) {
    expectArguments(arguments, {"DISPLAY", "WIDTHxHEIGHT"}, 2);
    const DisplayId display = onlineDisplay(arguments[0]);
    const SizeRequest size = parseSize(arguments[1]);
    const double refreshRate =
        size.refreshRate ? *size.refreshRate : GetDisplayCurResolutionNew(display).refreshRate;
    const Resolution request{size.width, size.height, refreshRate};
    return report(display, request, SetDisplayResolutionNew(display, request),
                  "SetDisplayResolutionNew");
}

}  // namespace

std::vector<Verb> modeVerbs() {
    constexpr char kSwitchDetails[] =
        "DISPLAY is an identifier or main, and must be online. Without @HZ the display's current\n"
        "refresh rate is kept. set-mode uses SetDisplayResolutionEx, or with --plain\n"
        "SetDisplayResolution. Exit 1 when the switch does not take (the log tells why).\n";
    return {
        {"set-mode", "[--plain] DISPLAY WIDTHxHEIGHT[@HZ]",
         "switch through the mode list (no @HZ: the current rate)", runSetMode, kSwitchDetails},
        {"table", "DISPLAY", "the display's private mode table, the current entry marked", runTable,
         "DISPLAY is an identifier or main, and must be online.\n"},
        {"set-entry", "DISPLAY WIDTHxHEIGHT[@HZ]",
         "switch through the private mode table (no @HZ: the current rate)", runSetEntry,
         kSwitchDetails},
    };
}

}  // namespace tovra::host
