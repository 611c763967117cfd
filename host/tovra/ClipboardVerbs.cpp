// tovra clip: read, write and clear the clipboard's text and files, and watch it for changes.
// Text passes through unchanged, as with xclip: `tovra clip get | tovra clip set` keeps text as
// it is.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"
#include "Verbs.h"

namespace tovra::host {

namespace {

// The watch polls, so a change is printed up to about a quarter of a second late, and an interrupt
// may take as long to end the loop.
constexpr auto kWatchInterval = std::chrono::milliseconds(250);

// A signal handler may portably write only a few kinds of object, and this type is one of them;
// volatile makes the loop read it afresh on every pass.
volatile std::sig_atomic_t watchInterrupted = 0;

// The clipboard's file paths exactly (the newline-joined text could not carry a newline in one).
std::vector<std::string> clipboardPaths() {
    Clipboard_Init();
    std::vector<std::string> paths;
    // The list ends with a null entry instead of carrying a count. The paths are copied, so
    // callers do not depend on the library's array.
    for (const char* const* path = Clipboard_GetFiles(); *path != nullptr; ++path) {
        paths.emplace_back(*path);
    }
    return paths;
}

int getText(const std::vector<std::string>& arguments) {
    expectArguments(parseArguments(arguments, {}).operands, {}, 0);
    const char* text = GetClipboardText();
    // Null means no text at all and is a failure. An empty text is still text: it writes nothing
    // and succeeds.
    if (text == nullptr) {
        throw Failure("the clipboard holds no text");
    }
    writeOutput(text);
    return 0;
}

int setText(const std::vector<std::string>& arguments) {
    const std::vector<std::string> operands = parseArguments(arguments, {}).operands;
    expectArguments(operands, {"TEXT"}, 0);
    // A "-" reads standard input even after "--", because the operand looks the same by then. To
    // store a single dash as text, it has to come through standard input.
    const bool fromInput = operands.empty() || operands[0] == "-";
    const std::string text = fromInput ? readStandardInput() : operands[0];
    // The text is checked before the clipboard is touched, so refused input leaves the old
    // contents in place. An embedded NUL would otherwise cut the text short at c_str().
    SetClipboardText(checkedText(text, fromInput ? "the input" : "the text").c_str());
    const char* stored = GetClipboardText();
    // The text is read back and compared byte for byte, as no result of the call above is used.
    // Null must be tested first, since comparing a string with a null pointer is undefined.
    if (stored == nullptr || text != stored) {
        throw Failure("the clipboard did not take the text");
    }
    return 0;
}

int clear(const std::vector<std::string>& arguments) {
    expectArguments(parseArguments(arguments, {}).operands, {}, 0);
    ClearClipboard();
    return 0;
}

int files(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parseArguments(arguments, {"-0"});
    expectArguments(parsed.operands, {}, 0);
    const char terminator = parsed.has("-0") ? '\0' : '\n';
    const std::vector<std::string> paths = clipboardPaths();
    if (paths.empty()) {
        throw Failure("the clipboard holds no file");
    }
    for (const std::string& path : paths) {
        writeOutput(path);
        // The explicit length of 1 matters: built from a plain C string, a NUL terminator would
        // come out as nothing. The last path gets its terminator too.
        writeOutput({&terminator, 1});
    }
    return 0;
}

// Paths from the arguments, or with -0 as NUL-terminated paths from standard input.
std::vector<std::string> pathsToSet(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parseArguments(arguments, {"-0"});
    if (parsed.has("-0")) {
        // With -0 the paths come from standard input alone; giving operands as well is an error,
        // not a mixture of both.
        expectArguments(parsed.operands, {}, 0);
        std::vector<std::string> paths;
        const std::string input = readStandardInput();
        for (std::size_t start = 0; start < input.size();) {
            // When no NUL is left, find returns npos, and min brings it down to the end of the
            // input, so a last path without a terminator still counts. "a", NUL, "b" gives a and
            // b; a NUL at the very end adds no empty path, but two in a row do, which setFiles
            // refuses.
            const std::size_t end = std::min(input.find('\0', start), input.size());
            paths.push_back(input.substr(start, end - start));
            start = end + 1;
        }
        return paths;
    }
    if (parsed.operands.empty()) {
        throw UsageError("PATH is missing");
    }
    return parsed.operands;
}

int setFiles(const std::vector<std::string>& arguments) {
    const std::vector<std::string> paths = pathsToSet(arguments);
    // These pointers lead into the strings of paths, which must stay alive and unchanged until the
    // library call is done. checkedText returns the same string it was given, so no pointer refers
    // to a temporary.
    std::vector<const char*> texts;
    for (const std::string& path : paths) {
        if (path.empty()) {
            throw Failure("an empty path names no file");
        }
        texts.push_back(checkedText(path, "the path '" + path + "'").c_str());
    }
    SetClipboardFiles(texts.data(), static_cast<int>(texts.size()));
    // Success is judged by reading the clipboard back and comparing the number of paths, not their
    // text.
    if (clipboardPaths().size() != paths.size()) {
        throw Failure("the clipboard did not take every path");
    }
    return 0;
}

// One entry of the watch: the text, or the file paths one a line, or "(empty)", each ended by a
// line feed; with -0 (`separator` NUL) each entry is ended by a NUL byte instead, so that entries
// that hold line feeds stay apart, and an empty clipboard is an empty entry.
void printContents(char separator) {
    const bool nul = separator == '\0';
    std::string entry;
    // Text comes first: if the clipboard offers both text and files, only the text is printed. An
    // empty text is not null, so it gives an empty entry and not "(empty)".
    if (const char* text = Clipboard_GetText()) {
        entry = text;
    } else if (const char* const* list = Clipboard_GetFiles(); *list != nullptr) {
        for (; *list != nullptr; ++list) {
            entry += std::string(entry.empty() ? "" : "\n") + *list;
        }
    } else if (!nul) {
        entry = "(empty)";
    }
    entry += separator;
    writeOutput(entry);
    // Output to a pipe or file is normally held in a buffer, so without the flush a reader would
    // not see an entry when it happens. It also brings a write error to light while the watch is
    // running.
    if (std::fflush(stdout) != 0) {
        throw Failure("cannot write to standard output");
    }
}

int watch(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parseArguments(arguments, {"-0"});
    expectArguments(parsed.operands, {}, 0);
    const char separator = parsed.has("-0") ? '\0' : '\n';
    // The handlers only set the flag. The loop then ends by itself between entries, so an
    // interrupt does not cut one in half and the verb returns 0.
    std::signal(SIGINT, [](int) { watchInterrupted = 1; });
    std::signal(SIGTERM, [](int) { watchInterrupted = 1; });
    Clipboard_Init();
    // This notice goes to standard error, so standard output carries nothing but entries, which a
    // reader with -0 depends on.
    std::fprintf(stderr, "watching the clipboard (Ctrl-C to stop)\n");
    while (watchInterrupted == 0) {
        // The contents are read at the time of the poll, so of several changes within one interval
        // only the latest contents can be printed.
        if (Clipboard_HasChanged()) {
            printContents(separator);
        }
        std::this_thread::sleep_for(kWatchInterval);
    }
    return 0;
}

struct Action {
    const char* name;
    int (*run)(const std::vector<std::string>&);
};

constexpr Action kActions[] = {
    {"get", getText}, {"set", setText},        {"clear", clear},
    {"files", files}, {"set-files", setFiles}, {"watch", watch},
};

// The first word picks the action and the rest go to it unparsed, because the actions accept
// different options: -0 is valid for files but an unknown option for get.
int runClip(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        throw UsageError("an action is missing");
    }
    for (const Action& action : kActions) {
        if (arguments[0] == action.name) {
            return action.run({arguments.begin() + 1, arguments.end()});
        }
    }
    throw UsageError("'" + arguments[0] + "' is no action of clip");
}

}  // namespace

// The whole family is one verb with its actions listed in the synopsis, so a new action needs an
// entry in kActions and in both help texts here.
std::vector<Verb> clipboardVerbs() {
    return {
        {"clip", "get | set [TEXT|-] | clear | files [-0] | set-files PATH...|-0 | watch [-0]",
         "clipboard text and files; set without TEXT reads standard input", runClip,
         "  get               writes the clipboard's text unchanged (no line feed added);\n"
         "                    exit 1 when it holds no text\n"
         "  set [TEXT|-]      puts TEXT, or standard input, on the clipboard; input with a\n"
         "                    NUL byte or that is not UTF-8 is refused\n"
         "  clear             empties the clipboard\n"
         "  files [-0]        the clipboard's file paths, one a line (-0: each ended by NUL)\n"
         "  set-files PATH... puts these files on the clipboard (-0: NUL-ended paths from\n"
         "                    standard input)\n"
         "  watch [-0]        prints the clipboard each time it changes, until interrupted:\n"
         "                    the text, or the file paths one a line, or (empty), each\n"
         "                    entry ended by a line feed (-0: by a NUL byte; empty is an\n"
         "                    empty entry)\n"
         "A TEXT or PATH that starts with - follows --, which ends the options.\n"
         "\nexamples:\n"
         "  tovra clip get | tovra clip set     leaves text on the clipboard as it is (with\n"
         "                                      files on it, get fails and set puts empty text)\n"
         "  tovra clip set -- -n                puts the text -n on the clipboard\n"
         "  find . -name '*.png' -print0 | tovra clip set-files -0\n"}};
}

}  // namespace tovra::host
