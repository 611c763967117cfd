#include "InputLibraries.h"

#include "LoadedLibrary.h"

namespace tovra::x11 {

namespace {

template <typename Table>
const Table* usable(const common::LoadedLibrary& library, const Table& table, std::string& reason) {
    if (!library.usable()) {
        reason = library.missing();
        return nullptr;
    }
    return &table;
}

}  // namespace

const XTestLibrary* xtestLibrary(std::string& reason) {
    static common::LoadedLibrary library("libxcb-xtest.so.0");
    static const XTestLibrary table = [] {
        XTestLibrary t;
        library.lookUp("xcb_test_id", t.id);
        library.lookUp("xcb_test_fake_input_checked", t.fakeInputChecked);
        return t;
    }();
    return usable(library, table, reason);
}

const KeySymbolsLibrary* keySymbolsLibrary(std::string& reason) {
    static common::LoadedLibrary library("libxcb-keysyms.so.1");
    static const KeySymbolsLibrary table = [] {
        KeySymbolsLibrary t;
        library.lookUp("xcb_key_symbols_alloc", t.alloc);
        library.lookUp("xcb_key_symbols_free", t.free);
        library.lookUp("xcb_key_symbols_get_keycode", t.getKeycode);
        library.lookUp("xcb_refresh_keyboard_mapping", t.refreshKeyboardMapping);
        return t;
    }();
    return usable(library, table, reason);
}

const ScreenSaverLibrary* screenSaverLibrary(std::string& reason) {
    static common::LoadedLibrary library("libxcb-screensaver.so.0");
    static const ScreenSaverLibrary table = [] {
        ScreenSaverLibrary t;
        library.lookUp("xcb_screensaver_id", t.id);
        library.lookUp("xcb_screensaver_query_info", t.queryInfo);
        library.lookUp("xcb_screensaver_query_info_reply", t.queryInfoReply);
        return t;
    }();
    return usable(library, table, reason);
}

}  // namespace tovra::x11
