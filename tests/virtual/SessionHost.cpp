// A host of the control API on a session file, for the session tests: copies to the clipboard,
// writes text through the library, saves, and prints each result and the last error, one a line.
#include <cstdio>

#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

namespace {

void save() {
    const bool saved = TovraVD_SaveSession();
    std::printf("save %d %s\n", saved, TovraVD_LastError());
}

}  // namespace

int main() {
    TovraVD_SetLogEcho(false);
    const bool copied = TovraVD_CopyToClipboard(R"([{"public.utf8-plain-text":"copied"}])");
    std::printf("copy %d %s\n", copied, TovraVD_LastError());
    save();
    SetClipboardText("written");
    const char* text = GetClipboardText();
    std::printf("text %s\n", text != nullptr ? text : "(none)");
    save();
    return 0;
}
