#pragma once
// The verbs of the tovra host, one family per file.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"

namespace tovra::host {

struct Verb {
    std::string name;
    std::string usage;    // arguments, as the usage line shows them
    std::string summary;  // one line
    std::function<int(const std::vector<std::string>& arguments)> run;  // exit status
    std::string details = {};  // more lines for VERB --help
};

std::vector<Verb> displayVerbs();      // DisplayVerbs.cpp
std::vector<Verb> modeVerbs();         // ModeVerbs.cpp: set-mode, table, set-entry
std::vector<Verb> arrangementVerbs();  // ArrangementVerbs.cpp: mirror, extend, rotate
std::vector<Verb> clipboardVerbs();    // ClipboardVerbs.cpp: clip
std::vector<Verb> applicationVerbs();  // ApplicationVerbs.cpp: apps, active, icon
std::vector<Verb> inputVerbs();        // InputVerbs.cpp: key, script, sleep, idle

// A wrong argument: tovra names it, shows the verb's usage and exits with 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A request that could not be carried out: tovra gives the reason and exits with 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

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

// A verb's arguments split into options and operands. Options count only before a "--", which
// ends them; "-" and negative numbers are operands.
struct ParsedArguments {
    std::vector<std::string> flags;             // the flags given, such as --json
    std::map<std::string, std::string> values;  // options with a value, such as --svg FILE
    std::vector<std::string> operands;          // everything else, in order

    bool has(const std::string& flag) const;
    std::optional<std::string> value(const std::string& option) const;
};

// Refuses an option that is neither one of `flags` nor one of `valued` (which take the next word
// as their value), and a valued option without a value.
ParsedArguments parseArguments(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& flags,
                               const std::vector<std::string>& valued = {});

// Refuses arguments beyond these names (naming the first extra one) and fewer than `required`
// of them (naming the missing ones).
void expectArguments(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& names, std::size_t required);

// A display identifier, a display's name as the desktop calls it ("DP-1"), or "main", of a
// display that is online (it has a mode list); refused otherwise.
std::uint32_t onlineDisplay(const std::string& text);

// The online displays, the main one first (from libTovraDesktop).
std::vector<DisplayId> knownDisplays();

// Refuses (Failure) to go on when there is no desktop to ask: the library serves none, or there
// is no main display and no display online, as on X11 without a reachable server. The queries
// that give a plain answer even then (an idle time of 0, an empty list) would otherwise tell
// something false.
void requireDesktop();

// The text of an errno value (thread-safe, unlike strerror).
std::string errnoText(int error);

// The bytes as the library's text: refused (Failure) when they hold a NUL byte or are not UTF-8,
// which the library would drop or cut without a word. `what` names them in the message.
const std::string& checkedText(const std::string& bytes, const std::string& what);

// Everything on standard input, bytes unchanged.
std::string readStandardInput();

// Writes bytes to standard output unchanged; a failed write is found when tovra ends.
void writeOutput(std::string_view bytes);

}  // namespace tovra::host
