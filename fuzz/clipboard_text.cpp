// Clipboard text: UTF-8 text comes back as written; anything else changes nothing.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

using namespace tovra::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TovraVD_SetLogEcho(false);
    return 0;
}

// The first text is a marker that shows whether the second was refused. Only the bytes before the
// first NUL count, so "ab", NUL, "cd" must read back as "ab". Empty input is valid UTF-8 and must
// read back as empty text, not null.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes = bytesOf(data, size);
    const std::string text = asCString(bytes);
    TovraVD_ClearLog();
    SetClipboardText("before");
    SetClipboardText(bytes.c_str());
    const char* now = GetClipboardText();
    check(now != nullptr, "the clipboard holds text");
    if (isUtf8(text)) {
        check(text == now, "UTF-8 text reads back as written");
    } else {
        check(std::string(now) == "before", "text that is not UTF-8 changes nothing");
    }
    return 0;
}
