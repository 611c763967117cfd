#pragma once
// The verbs of the tovra host, one family per file.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tovra::host {

struct Verb {
    std::string name;
    std::string usage;    // arguments, as shown by --help
    std::string summary;  // one line
    std::function<int(const std::vector<std::string>& arguments)> run;  // exit status
};

std::vector<Verb> displayVerbs();      // DisplayVerbs.cpp
std::vector<Verb> modeVerbs();         // ModeVerbs.cpp: set-mode, table, set-entry
std::vector<Verb> arrangementVerbs();  // ArrangementVerbs.cpp: mirror, extend, rotate
std::vector<Verb> clipboardVerbs();    // ClipboardVerbs.cpp: clip
std::vector<Verb> applicationVerbs();  // ApplicationVerbs.cpp: apps, active, icon
std::vector<Verb> inputVerbs();        // InputVerbs.cpp: key, script, sleep, idle

// Owner of memory that the library allocated for the host to free().
struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

// Prints the usage of a verb to standard error and returns the exit status for bad arguments.
int usageError(const Verb& verb);

}  // namespace tovra::host
