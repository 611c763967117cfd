// tovra: a command-line host of libTovraAppKit. It uses only the public header and runs on
// whichever flavor of the library the loader finds.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Verbs.h"

namespace {

using tovra::host::Verb;

std::vector<Verb> allVerbs() {
    std::vector<Verb> verbs;
    for (auto family :
         {tovra::host::displayVerbs, tovra::host::modeVerbs, tovra::host::arrangementVerbs,
          tovra::host::clipboardVerbs, tovra::host::applicationVerbs, tovra::host::inputVerbs}) {
        for (Verb& verb : family()) {
            verbs.push_back(std::move(verb));
        }
    }
    return verbs;
}

void printHelp(const std::vector<Verb>& verbs) {
    std::printf("usage: tovra VERB [ARGUMENTS]\n\nverbs:\n");
    for (const Verb& verb : verbs) {
        const std::string call = verb.name + (verb.usage.empty() ? "" : " " + verb.usage);
        std::printf("  %-48s %s\n", call.c_str(), verb.summary.c_str());
    }
}

}  // namespace

namespace tovra::host {

int usageError(const Verb& verb) {
    std::fprintf(stderr, "usage: tovra %s %s\n", verb.name.c_str(), verb.usage.c_str());
    return 2;
}

}  // namespace tovra::host

int main(int argc, char** argv) {
    const std::vector<Verb> verbs = allVerbs();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h" ||
        arguments[0] == "help") {
        printHelp(verbs);
        return arguments.empty() ? 2 : 0;
    }
    for (const Verb& verb : verbs) {
        if (verb.name == arguments[0]) {
            try {
                return verb.run({arguments.begin() + 1, arguments.end()});
            } catch (const std::exception& error) {
                std::fprintf(stderr, "tovra %s: %s\n", verb.name.c_str(), error.what());
                return 1;
            }
        }
    }
    std::fprintf(stderr, "tovra: unknown verb '%s' (see tovra --help)\n", arguments[0].c_str());
    return 2;
}
