#include "X11Events.h"

#include <xcb/screensaver.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Connection.h"
#include "KeySyms.h"
#include "Platform.h"

namespace tovra::platform {

struct LowLevelEvent {
    OtherEventFields fields;
};

struct Event {
    LowLevelEvent lowLevel;
};

}  // namespace tovra::platform

namespace tovra::x11 {

namespace {

constexpr std::uint32_t kKeyDownState = 0x0A;
constexpr std::uint32_t kKeyUpState = 0x0B;

void log(const std::string& line) {
    platform::currentPlatform().log().write("X11: " + line);
}

struct KeySymbolsFree {
    void operator()(xcb_key_symbols_t* symbols) const noexcept { xcb_key_symbols_free(symbols); }
};

bool extensionPresent(xcb_connection_t* c, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* reply = xcb_get_extension_data(c, extension);
    return reply != nullptr && reply->present != 0;
}

// The first key that the server's keyboard map gives the keysym; 0 when none does.
xcb_keycode_t keycodeOf(xcb_connection_t* c, xcb_keysym_t keysym) {
    const std::unique_ptr<xcb_key_symbols_t, KeySymbolsFree> symbols(xcb_key_symbols_alloc(c));
    if (!symbols) {
        return 0;
    }
    const Reply<xcb_keycode_t> keycodes(xcb_key_symbols_get_keycode(symbols.get(), keysym));
    return keycodes ? keycodes.get()[0] : 0;
}

void postKey(const SpecialKey& key, bool down) {
    xcb_connection_t* c = connection().get();
    const xcb_window_t root = connection().root();
    if (c == nullptr || root == 0) {
        return;  // the connection has logged why
    }
    if (!extensionPresent(c, &xcb_test_id)) {
        log("the server has no XTEST extension; special key " + std::string(key.name) +
            " not posted");
        return;
    }
    const xcb_keycode_t keycode = keycodeOf(c, key.keysym);
    if (keycode == 0) {
        log("the keyboard map has no key for " + std::string(key.name) + " (special key " +
            std::to_string(key.code) + "); nothing posted");
        return;
    }
    const std::uint8_t type = down ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    if (!checkRequest(
            c, xcb_test_fake_input_checked(c, type, keycode, XCB_CURRENT_TIME, root, 0, 0, 0))) {
        log("the server refused special key " + std::string(key.name));
    }
}

}  // namespace

platform::Event* X11Events::createOtherEvent(const platform::OtherEventFields& fields) {
    return std::make_unique<platform::Event>(platform::Event{{fields}}).release();
}

// Only auxiliary-control keys have an X form.
platform::LowLevelEvent* X11Events::lowLevelForm(platform::Event* event) {
    if (event == nullptr || event->lowLevel.fields.type != platform::kSystemDefinedEventType ||
        event->lowLevel.fields.subtype != platform::kAuxControlButtonsSubtype) {
        return nullptr;
    }
    return &event->lowLevel;
}

void X11Events::postEvent(int, platform::LowLevelEvent* event) {
    if (event == nullptr) {
        return;
    }
    const auto data1 = static_cast<std::uint32_t>(event->fields.data1);
    const int code = static_cast<int>(data1 >> 16);
    const std::uint32_t state = (data1 >> 8) & 0xFF;
    const SpecialKey* key = specialKeyFor(code);
    if (key == nullptr) {
        log("special key " + std::to_string(code) + " has no X counterpart; nothing posted");
        return;
    }
    if (state != kKeyDownState && state != kKeyUpState) {
        return;
    }
    postKey(*key, state == kKeyDownState);
}

void X11Events::releaseEvent(platform::Event* event) noexcept {
    delete event;
}

double X11Events::secondsSinceLastEventType(int, std::uint32_t) {
    xcb_connection_t* c = connection().get();
    const xcb_window_t root = connection().root();
    if (c == nullptr || root == 0) {
        return 0;
    }
    if (!extensionPresent(c, &xcb_screensaver_id)) {
        log("the server has no MIT-SCREEN-SAVER extension; no idle time");
        return 0;
    }
    const auto info =
        waitReply(c, xcb_screensaver_query_info_reply, xcb_screensaver_query_info(c, root));
    return info ? info->ms_since_user_input / 1000.0 : 0;
}

}  // namespace tovra::x11
