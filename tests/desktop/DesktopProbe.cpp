// What a host sees of the desktop that the library chose for its process: run by DesktopTest
// under different environments, one process per choice. Prints one "key=value" line each.
#include <cstdio>

#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraDesktop.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

int main() {
    // The control API first: it must refuse unless the library runs the virtual desktop.
    const bool loaded = TovraVD_LoadScenario(R"({"displays": [{"id": 7, "main": true,
        "modes": [{"pixels": [640, 480]}]}]})");
    std::printf("vd_load=%d\nvd_error=%s\n", loaded ? 1 : 0, TovraVD_LastError());
    std::printf("name=%s\nreason=%s\n", TovraDesktop_Name(), TovraDesktop_Reason());
    // Several calls: the reason for no desktop is logged once, not per call.
    for (int call = 0; call < 3; ++call) {
        GetMainDisplayID();
        GetClipboardText();
        GetRunningAppsList();
    }
    const DisplayId main = GetMainDisplayID();
    std::printf("main=%u\n", main);
    std::printf("displays=%u\n", TovraDesktop_OnlineDisplays(nullptr, 0));
    const char* name = TovraDesktop_DisplayName(main);
    std::printf("main_name=%s\n", name != nullptr ? name : "(none)");
    std::printf("main_is_main=%d\n", TovraDesktop_IsMainDisplay(main) ? 1 : 0);
    SetClipboardText("probe");
    const char* read = GetClipboardText();
    std::printf("clipboard=%s\n", read != nullptr ? read : "(none)");
    return 0;
}
