// A host that stays running and uses the clipboard on command, one command a line on standard
// input, answering "done" after each:
//   copy ITEMS-JSON   another application's copy, through the control API
//   set TEXT          SetClipboardText
//   clear             ClearClipboard
//   get               prints GetClipboardText, or "(none)"
//   items             prints the items as the control API gives them
//   count             prints the change count
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <string>

#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

int main() {
    TovraVD_SetLogEcho(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.starts_with("copy ")) {
            if (!TovraVD_CopyToClipboard(line.c_str() + 5)) {
                std::fprintf(stderr, "%s\n", TovraVD_LastError());
                return 1;
            }
        } else if (line.starts_with("set ")) {
            SetClipboardText(line.c_str() + 4);
        } else if (line == "clear") {
            ClearClipboard();
        } else if (line == "get") {
            const char* text = GetClipboardText();
            std::printf("%s\n", text != nullptr ? text : "(none)");
        } else if (line == "items") {
            std::printf("%s\n", TovraVD_ClipboardItems());
        } else if (line == "count") {
            std::printf("%" PRId64 "\n", TovraVD_ClipboardChangeCount());
        } else {
            std::fprintf(stderr, "unknown command: %s\n", line.c_str());
            return 2;
        }
        std::printf("done\n");
        std::fflush(stdout);
    }
    return 0;
}
