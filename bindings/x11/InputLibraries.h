#pragma once
// The XCB libraries of special keys and the idle time, loaded the first time a key is posted or
// the idle time asked for: most processes never do either, and every library the module links
// is loaded (and bound) by the first call of any.
#include <xcb/screensaver.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <string>

namespace tovra::x11 {

struct XTestLibrary {
    xcb_extension_t* id = nullptr;
    decltype(&xcb_test_fake_input_checked) fakeInputChecked = nullptr;
};

struct KeySymbolsLibrary {
    decltype(&xcb_key_symbols_alloc) alloc = nullptr;
    decltype(&xcb_key_symbols_free) free = nullptr;
    decltype(&xcb_key_symbols_get_keycode) getKeycode = nullptr;
    decltype(&xcb_refresh_keyboard_mapping) refreshKeyboardMapping = nullptr;
};

struct ScreenSaverLibrary {
    xcb_extension_t* id = nullptr;
    decltype(&xcb_screensaver_query_info) queryInfo = nullptr;
    decltype(&xcb_screensaver_query_info_reply) queryInfoReply = nullptr;
};

// Each is loaded once per process. Null when it cannot be, with the loader's words in reason.
const XTestLibrary* xtestLibrary(std::string& reason);
const KeySymbolsLibrary* keySymbolsLibrary(std::string& reason);
const ScreenSaverLibrary* screenSaverLibrary(std::string& reason);

}  // namespace tovra::x11
