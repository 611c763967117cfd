// tovra clip: read, write and clear the clipboard's text and files, and watch it for changes.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "TovraAppKit/TovraAppKit.h"
#include "Verbs.h"

namespace tovra::host {

namespace {

constexpr auto kWatchInterval = std::chrono::milliseconds(250);

volatile std::sig_atomic_t watchInterrupted = 0;

// Prints text and a line feed; 1 when there is none, so scripts can tell "no text" from "".
int printOrFail(const char* text) {
    if (text == nullptr) {
        return 1;
    }
    std::printf("%s\n", text);
    return 0;
}

void printContents() {
    if (const char* text = Clipboard_GetText()) {
        std::printf("%s\n", text);
    } else if (const char* const* files = Clipboard_GetFiles(); *files != nullptr) {
        for (; *files != nullptr; ++files) {
            std::printf("%s\n", *files);
        }
    } else {
        std::printf("(empty)\n");
    }
    std::fflush(stdout);
}

int watch() {
    std::signal(SIGINT, [](int) { watchInterrupted = 1; });
    std::signal(SIGTERM, [](int) { watchInterrupted = 1; });
    Clipboard_Init();
    std::fprintf(stderr, "watching the clipboard (Ctrl-C to stop)\n");
    while (watchInterrupted == 0) {
        if (Clipboard_HasChanged()) {
            printContents();
        }
        std::this_thread::sleep_for(kWatchInterval);
    }
    return 0;
}

int runClip(const std::vector<std::string>& arguments) {
    const std::string action = arguments.empty() ? "" : arguments[0];
    const std::size_t count = arguments.size();
    if (action == "get" && count == 1) {
        return printOrFail(GetClipboardText());
    }
    if (action == "set" && count == 2) {
        if (arguments[1] == "-") {
            const std::string input{std::istreambuf_iterator<char>(std::cin), {}};
            SetClipboardText(input.c_str());
        } else {
            SetClipboardText(arguments[1].c_str());
        }
        return 0;
    }
    if (action == "clear" && count == 1) {
        ClearClipboard();
        return 0;
    }
    if (action == "files" && count == 1) {
        return printOrFail(GetClipboardFiles());
    }
    if (action == "set-files" && count >= 2) {
        std::vector<const char*> paths;
        for (std::size_t i = 1; i < count; ++i) {
            paths.push_back(arguments[i].c_str());
        }
        SetClipboardFiles(paths.data(), static_cast<int>(paths.size()));
        return 0;
    }
    if (action == "watch" && count == 1) {
        return watch();
    }
    return -1;
}

}  // namespace

std::vector<Verb> clipboardVerbs() {
    static const Verb clip{
        "clip", "get | set TEXT | set - | clear | files | set-files PATH... | watch",
        "clipboard text and files (set - reads standard input); watch prints each change",
        [](const std::vector<std::string>& arguments) {
            const int status = runClip(arguments);
            return status >= 0 ? status : usageError(clip);
        }};
    return {clip};
}

}  // namespace tovra::host
