#pragma once
// The XCB libraries of special keys and the idle time, loaded the first time a key is posted or
// the idle time asked for: most processes never do either, and every library the module links
// is loaded (and bound) by the first call of any.
#include <xcb/screensaver.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <string>

#include "LoadedLibrary.h"

namespace tovra::x11 {

struct XTestLibrary : common::FunctionTable {
    xcb_extension_t* id = nullptr;
    decltype(&xcb_test_fake_input_checked) fakeInputChecked = nullptr;
};

struct KeySymbolsLibrary : common::FunctionTable {
    decltype(&xcb_key_symbols_alloc) alloc = nullptr;
    decltype(&xcb_key_symbols_free) free = nullptr;
    decltype(&xcb_key_symbols_get_keycode) getKeycode = nullptr;
    decltype(&xcb_refresh_keyboard_mapping) refreshKeyboardMapping = nullptr;
};

struct ScreenSaverLibrary : common::FunctionTable {
    xcb_extension_t* id = nullptr;
    decltype(&xcb_screensaver_query_info) queryInfo = nullptr;
    decltype(&xcb_screensaver_query_info_reply) queryInfoReply = nullptr;
};

// Each is loaded once per process; its missing says why it cannot be used.
const XTestLibrary& xtestLibrary();
const KeySymbolsLibrary& keySymbolsLibrary();
const ScreenSaverLibrary& screenSaverLibrary();

}  // namespace tovra::x11
