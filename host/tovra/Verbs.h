#pragma once
// The verbs of the tovra host, one family per file.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// A whole argument as a number of this type (decimal; a double also in its other forms), or none.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// A display identifier, or "main" for the main display.
std::optional<std::uint32_t> parseDisplay(const std::string& text);

// Prints the usage of a verb to standard error and returns the exit status for bad arguments.
int usageError(const Verb& verb);

}  // namespace tovra::host
