// tovra: a command-line host of libTovraAppKit. It uses only the public header and runs on
// whichever flavor of the library the loader finds.
#include <link.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"
#include "Verbs.h"

namespace {

using tovra::host::Verb;

// Matched as a substring, so it fits both a short name such as libTovraAppKit.so.1 and the full
// versioned file name.
constexpr char kLibraryFileStem[] = "libTovraAppKit.so";

// The order of the families here is the order of the usage listing, and dispatch runs the first
// verb whose name matches. The braced list deduces a single type, so the family functions must
// share one signature.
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

void printUsage(FILE* stream, const std::vector<Verb>& verbs) {
    std::fprintf(stream,
                 "usage: tovra VERB [ARGUMENTS]    (tovra VERB --help: more on one verb)\n"
                 "       tovra --version\n\nverbs:\n");
    for (const Verb& verb : verbs) {
        const std::string call = verb.name + (verb.usage.empty() ? "" : " " + verb.usage);
        // A call longer than 48 characters is not cut; it pushes its summary to the right.
        std::fprintf(stream, "  %-48s %s\n", call.c_str(), verb.summary.c_str());
    }
}

void printVerbHelp(const Verb& verb) {
    std::printf("usage: tovra %s%s%s\n\n%s\n", verb.name.c_str(), verb.usage.empty() ? "" : " ",
                verb.usage.c_str(), verb.summary.c_str());
    // The details are printed without an added newline, so the text has to bring its own.
    if (!verb.details.empty()) {
        std::printf("\n%s", verb.details.c_str());
    }
}

// The file of the libTovraAppKit that the loader chose, by its real name.
std::string loadedLibraryPath() {
    std::string path;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            const char* name = info->dlpi_name;
            if (name != nullptr && std::strstr(name, kLibraryFileStem) != nullptr) {
                *static_cast<std::string*>(found) = name;
                // A nonzero result ends the walk over the loaded objects, so the first match wins.
                return 1;
            }
            return 0;
        },
        &path);
    char real[PATH_MAX];
    // Resolving symbolic links turns a name like libTovraAppKit.so.1 into the real file name that
    // carries the full version. If that fails, the loader's name is kept.
    if (!path.empty() && realpath(path.c_str(), real) != nullptr) {
        path = real;
    }
    return path;
}

// The library's version is the one its file carries (libTovraAppKit.so.1.0.0): the interface
// has no function that tells it.
void printVersion() {
    std::printf("tovra %s\n", TOVRA_VERSION_STRING);
    const std::string path = loadedLibraryPath();
    // Searching from the end finds the file name even when a folder in the path contains the same
    // text.
    const std::size_t stem = path.rfind(std::string(kLibraryFileStem) + ".");
    if (stem == std::string::npos) {
        std::printf("libTovraAppKit, version unknown (%s)\n", path.c_str());
        return;
    }
    // sizeof counts the terminating NUL, which here stands in for the dot after the stem: 17
    // characters plus 1. In /usr/lib/libTovraAppKit.so.1.0.0 the stem starts at 9, so the version
    // starts at 27 and reads 1.0.0.
    const std::string version = path.substr(stem + sizeof kLibraryFileStem);
    std::printf("libTovraAppKit %s (%s)\n", version.c_str(), path.c_str());
}

// --help among the options, that is before a "--".
bool asksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") {
            return false;
        }
        if (argument == "--help") {
            return true;
        }
    }
    return false;
}

// Gives the exit status: the verb's own result, 0 for help, 2 for a usage error, 1 for another
// standard exception. Help is tested first, so a call that asks for it never runs the verb.
int runVerb(const Verb& verb, const std::vector<std::string>& arguments) {
    try {
        if (asksForHelp(arguments)) {
            printVerbHelp(verb);
            return 0;
        }
        return verb.run(arguments);
    } catch (const tovra::host::UsageError& error) {
        std::fprintf(stderr, "tovra %s: %s\nusage: tovra %s%s%s\n", verb.name.c_str(), error.what(),
                     verb.name.c_str(), verb.usage.empty() ? "" : " ", verb.usage.c_str());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovra %s: %s\n", verb.name.c_str(), error.what());
        return 1;
    }
}

int dispatch(const std::vector<std::string>& arguments) {
    const std::vector<Verb> verbs = allVerbs();
    // A missing verb is an error, so the usage goes to standard error with status 2; when asked
    // for, it goes to standard output with 0.
    if (arguments.empty()) {
        printUsage(stderr, verbs);
        return 2;
    }
    const std::string& first = arguments[0];
    if (first == "--help" || first == "-h" || first == "help") {
        printUsage(stdout, verbs);
        return 0;
    }
    if (first == "--version") {
        printVersion();
        return 0;
    }
    for (const Verb& verb : verbs) {
        if (verb.name == first) {
            return runVerb(verb, {arguments.begin() + 1, arguments.end()});
        }
    }
    std::fprintf(stderr, "tovra: unknown verb '%s' (see tovra --help)\n", first.c_str());
    return 2;
}

// What did not reach standard output (a full disk, a closed pipe) makes the run a failure.
int withOutputWritten(int status) {
    // Cleared so that an old error is not reported: an earlier write may have set the stream's
    // error flag while this flush succeeds, and then errno stays 0 and the general text is used.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tovra: cannot write to standard output: %s\n",
                     errno != 0 ? tovra::host::errnoText(errno).c_str() : "write error");
        // An earlier failure keeps its status: 2 stays 2, and only 0 becomes 1.
        return status == 0 ? 1 : status;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    return withOutputWritten(dispatch({argv + 1, argv + argc}));
}
