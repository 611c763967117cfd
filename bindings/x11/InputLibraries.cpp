/*
 * Binds the XCB functions for posting keys, reading the keyboard map and querying idle time at run
 * time. Each accessor gives functionTable a library name and a lookup function, which fills the
 * table's pointers by symbol name; callers check the table before calling through it.
 */
#include "InputLibraries.h"

namespace tovra::x11 {

namespace {

void lookUpXTest(common::LoadedLibrary& library, XTestLibrary& t) {
    // The address of a data symbol, not a function: XCB's own record of the extension, used to ask
    // whether the server has it.
    library.lookUp("xcb_test_id", t.id);
    library.lookUp("xcb_test_fake_input_checked", t.fakeInputChecked);
}

void lookUpKeySymbols(common::LoadedLibrary& library, KeySymbolsLibrary& t) {
    library.lookUp("xcb_key_symbols_alloc", t.alloc);
    library.lookUp("xcb_key_symbols_free", t.free);
    library.lookUp("xcb_key_symbols_get_keycode", t.getKeycode);
    library.lookUp("xcb_refresh_keyboard_mapping", t.refreshKeyboardMapping);
}

void lookUpScreenSaver(common::LoadedLibrary& library, ScreenSaverLibrary& t) {
    library.lookUp("xcb_screensaver_id", t.id);
    library.lookUp("xcb_screensaver_query_info", t.queryInfo);
    library.lookUp("xcb_screensaver_query_info_reply", t.queryInfoReply);
}

}  // namespace

const XTestLibrary& xtestLibrary() {
    return common::functionTable("libxcb-xtest.so.0", lookUpXTest);
}

const KeySymbolsLibrary& keySymbolsLibrary() {
    return common::functionTable("libxcb-keysyms.so.1", lookUpKeySymbols);
}

const ScreenSaverLibrary& screenSaverLibrary() {
    return common::functionTable("libxcb-screensaver.so.0", lookUpScreenSaver);
}

}  // namespace tovra::x11
