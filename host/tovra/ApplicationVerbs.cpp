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
    std::printf("%-40s %s\n", application.value("BundleId", "").c_str(),
                application.value("Name", "").c_str());
}

int runApps(const Verb& verb, const std::vector<std::string>& arguments) {
    const bool asJson = arguments.size() == 1 && arguments[0] == "--json";
    if (!arguments.empty() && !asJson) {
        return usageError(verb);
    }
    const char* text = GetRunningAppsList();
    if (text == nullptr) {
        std::fprintf(stderr, "tovra apps: the library gave no list\n");
        return 1;
    }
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

int runActive(const Verb& verb, const std::vector<std::string>& arguments) {
    const bool asJson = arguments.size() == 1 && arguments[0] == "--json";
    if (!arguments.empty() && !asJson) {
        return usageError(verb);
    }
    const char* text = GetActiveApp();
    if (asJson) {
        std::printf("%s\n", text);
        return 0;
    }
    const json application = json::parse(text);
    if (application.empty()) {
        std::printf("no frontmost application\n");
        return 0;
    }
    printApplication(application);
    return 0;
}

int runIcon(const Verb& verb, const std::vector<std::string>& arguments) {
    if (arguments.size() != 2) {
        return usageError(verb);
    }
    if (!SaveAppIconById(arguments[0].c_str(), arguments[1].c_str())) {
        std::fprintf(stderr, "tovra icon: no icon of %s saved to %s\n", arguments[0].c_str(),
                     arguments[1].c_str());
        return 1;
    }
    std::printf("%s\n", arguments[1].c_str());
    return 0;
}

// A verb whose body can print its own usage.
Verb verbWithUsage(std::string name, std::string usage, std::string summary,
                   int (*body)(const Verb&, const std::vector<std::string>&)) {
    Verb verb{std::move(name), std::move(usage), std::move(summary), {}};
    verb.run = [described = verb, body](const std::vector<std::string>& arguments) {
        return body(described, arguments);
    };
    return verb;
}

}  // namespace

std::vector<Verb> applicationVerbs() {
    return {
        verbWithUsage("apps", "[--json]",
                      "the regular running applications (--json: the library's own text)", runApps),
        verbWithUsage("active", "[--json]", "the frontmost application", runActive),
        verbWithUsage("icon", "BUNDLE-ID FILE.png",
                      "saves a running application's icon as a PNG file", runIcon),
    };
}

}  // namespace tovra::host
