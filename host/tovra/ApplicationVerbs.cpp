// tovra apps, active and icon: the application inventory.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"
#include "Verbs.h"

namespace tovra::host {

namespace {

using nlohmann::json;

// Bundle identifiers first: they are ASCII in practice, so the column lines up whatever script
// the names are in.
void printApplication(const json& application) {
    // The identifier is padded to 40 characters but never cut, so a longer one pushes its name to
    // the right. The empty default stands in for a missing key only; a key holding something other
    // than a string makes value() throw.
    std::printf("%-40s %s\n", application.value("BundleId", "").c_str(),
                application.value("Name", "").c_str());
}

// Whether the only argument allowed, --json, was given.
bool jsonAsked(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parseArguments(arguments, {"--json"});
    // With no names and none required, a single operand is already one too many and raises a
    // UsageError.
    expectArguments(parsed.operands, {}, 0);
    return parsed.has("--json");
}

int runApps(const std::vector<std::string>& arguments) {
    const bool asJson = jsonAsked(arguments);
    requireDesktop();  // without one the list is empty, not a list of nothing running
    const char* text = GetRunningAppsList();
    if (text == nullptr) {
        throw Failure("the library gave no list");
    }
    // The text goes out exactly as the library wrote it, without a parse, so key order and spacing
    // stay the same for scripts.
    if (asJson) {
        std::printf("%s\n", text);
        return 0;
    }
    std::printf("%-40s %s\n", "BUNDLE ID", "NAME");
    for (const json& application : json::parse(text)) {
        printApplication(application);
    }
    return 0;
}

int runActive(const std::vector<std::string>& arguments) {
    const bool asJson = jsonAsked(arguments);
    requireDesktop();
    const char* text = GetActiveApp();
    if (asJson) {
        std::printf("%s\n", text);
        return 0;
    }
    const json application = json::parse(text);
    // An empty object is how the lack of a frontmost application shows. It must be caught before
    // printing, which would otherwise give a row of blanks.
    if (application.empty()) {
        std::printf("no frontmost application\n");
        return 0;
    }
    printApplication(application);
    return 0;
}

int runIcon(const std::vector<std::string>& arguments) {
    const std::vector<std::string> operands = parseArguments(arguments, {}).operands;
    expectArguments(operands, {"BUNDLE-ID", "FILE.png"}, 2);
    // Both references point into operands, because checkedText hands back its own argument, so
    // operands has to outlive them. The check also keeps c_str() from cutting a value short at an
    // embedded NUL.
    const std::string& bundleId = checkedText(operands[0], "the bundle identifier");
    const std::string& path = checkedText(operands[1], "the path");
    // The library's result is the only sign of success used here, and the path is printed only
    // after it, so a script can take the output as the name of a saved file.
    if (!SaveAppIconById(bundleId.c_str(), path.c_str())) {
        throw Failure("no icon of " + bundleId + " saved to " + path);
    }
    std::printf("%s\n", path.c_str());
    return 0;
}

}  // namespace

// Each entry holds the verb's name, its argument synopsis, a one-line summary, the function to run
// and the longer help text, in that order.
std::vector<Verb> applicationVerbs() {
    return {
        {"apps", "[--json]", "the regular running applications (--json: the library's own text)",
         runApps, "Exit 1 when there is no desktop to ask (no display at all).\n"},
        {"active", "[--json]", "the frontmost application", runActive,
         "Without a frontmost application: \"no frontmost application\" (--json: {}). Exit 1\n"
         "when there is no desktop to ask (no display at all).\n"},
        {"icon", "BUNDLE-ID FILE.png", "saves a running application's icon as a PNG file", runIcon,
         "The file is written atomically; exit 1 when no such application runs or the file\n"
         "cannot be written.\n"},
    };
}

}  // namespace tovra::host
