#include "X11Events.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Connection.h"
#include "ForkSafeMutex.h"
#include "InputLibraries.h"
#include "KeySyms.h"
#include "X11Log.h"

namespace tovra::x11 {

// The seam's handles as this binding makes them: an event is its own low-level form.
struct LowLevelEvent : platform::LowLevelEvent {
    platform::OtherEventFields fields;
};

struct Event : platform::Event {
    LowLevelEvent lowLevel;
};

namespace {

constexpr std::uint32_t kKeyDownState = 0x0A;
constexpr std::uint32_t kKeyUpState = 0x0B;

void log(const std::string& line) {
    x11Log("X11: " + line);
}

struct KeySymbolsFree {
    decltype(&xcb_key_symbols_free) free = nullptr;
    void operator()(xcb_key_symbols_t* symbols) const noexcept { free(symbols); }
};

}  // namespace

// Keys go out on a connection of their own. The server tells every client of a change to the
// keyboard map (MappingNotify, no selection needed), and only this connection's events are
// read here, so its copy of the map is kept current without asking for the map on every key.
class KeyPoster {
  public:
    ~KeyPoster() { close(); }

    void post(const SpecialKey& key, bool down) {
        const std::lock_guard lock(mutex_);
        if (!ready()) {
            return;  // logged
        }
        takeMapChanges();
        const xcb_keycode_t keycode = keycodeOf(key.keysym);
        if (keycode == 0) {
            log("the keyboard map has no key for " + std::string(key.name) + " (special key " +
                std::to_string(key.code) + "); nothing posted");
            return;
        }
        const std::uint8_t type = down ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        // Checked, so that the key has been handled when the call returns.
        if (!checkRequest(c_, xtest_->fakeInputChecked(c_, type, keycode, XCB_CURRENT_TIME, root_,
                                                       0, 0, 0))) {
            log("the server refused special key " + std::string(key.name));
            close();  // opened afresh for the next key, should the server have gone silent
        }
    }

  private:
    // Opened with the shared connection's display, and again whenever that one was renewed.
    bool ready() {
        Connection& shared = connection();
        const std::uint64_t generation = shared.generation();  // reconnects when it must
        if (c_ != nullptr && xcb_connection_has_error(c_) == 0 && generation == generation_ &&
            openedByThisProcess(opener_)) {
            return true;
        }
        close();
        if (shared.get() == nullptr || !librariesLoaded()) {
            return false;
        }
        int screen = 0;
        std::string reason;
        c_ = openConnection(shared.displayName(), &screen, reason, {xtest_->id});
        opener_ = getpid();
        generation_ = generation;
        if (c_ == nullptr) {
            return false;  // the shared connection logs the outage
        }
        xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screen && roots.rem > 0; ++i) {
            xcb_screen_next(&roots);
        }
        root_ = roots.rem > 0 ? roots.data->root : 0;
        if (root_ == 0 || !extensionPresent(c_, xtest_->id)) {
            log("the server has no XTEST extension; special keys are not posted");
            close();
            return false;
        }
        // The map is read lazily by a wait of XCB's own: have it here first.
        symbols_ = std::unique_ptr<xcb_key_symbols_t, KeySymbolsFree>(
            keySymbols_->alloc(c_), KeySymbolsFree{keySymbols_->free});
        return symbols_ != nullptr && sync(c_);
    }

    // XTEST's library and the keyboard map's, loaded with the first key; a library that
    // cannot be loaded is logged once.
    bool librariesLoaded() {
        xtest_ = &xtestLibrary();
        keySymbols_ = &keySymbolsLibrary();
        const std::string& missing = xtest_->usable() ? keySymbols_->missing : xtest_->missing;
        if (missing.empty()) {
            return true;
        }
        if (!missingLogged_) {
            log("special keys are not posted: " + missing);
            missingLogged_ = true;
        }
        return false;
    }

    void takeMapChanges() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            if ((event->response_type & 0x7F) == XCB_MAPPING_NOTIFY) {
                keySymbols_->refreshKeyboardMapping(
                    symbols_.get(), reinterpret_cast<xcb_mapping_notify_event_t*>(event));
                keycodes_.clear();
                sync(c_);
            }
            std::free(event);
        }
    }

    // The first key that the map gives the keysym; 0 when none does. Finding it scans the whole
    // map, so the answer is kept until the map changes.
    xcb_keycode_t keycodeOf(xcb_keysym_t keysym) {
        if (const auto known = keycodes_.find(keysym); known != keycodes_.end()) {
            return known->second;
        }
        const Reply<xcb_keycode_t> found(keySymbols_->getKeycode(symbols_.get(), keysym));
        const xcb_keycode_t keycode = found ? found.get()[0] : 0;
        keycodes_.emplace(keysym, keycode);
        return keycode;
    }

    // A connection inherited from a parent process is left as it is: disconnecting would shut
    // the parent's down.
    void close() {
        symbols_.reset();  // memory only
        if (c_ != nullptr && openedByThisProcess(opener_)) {
            xcb_disconnect(c_);
        } else if (c_ != nullptr) {
            leaveInherited(c_);
        }
        keycodes_.clear();
        c_ = nullptr;
    }

    common::ForkSafeMutex mutex_;
    xcb_connection_t* c_ = nullptr;
    pid_t opener_ = 0;
    xcb_window_t root_ = 0;
    std::uint64_t generation_ = 0;
    const XTestLibrary* xtest_ = nullptr;
    const KeySymbolsLibrary* keySymbols_ = nullptr;
    bool missingLogged_ = false;
    std::unique_ptr<xcb_key_symbols_t, KeySymbolsFree> symbols_;
    std::unordered_map<xcb_keysym_t, xcb_keycode_t> keycodes_;
};

X11Events::X11Events() : keys_(std::make_unique<KeyPoster>()) {}

X11Events::~X11Events() = default;

platform::Event* X11Events::createOtherEvent(const platform::OtherEventFields& fields) {
    auto event = std::make_unique<Event>();
    event->lowLevel.fields = fields;
    return event.release();
}

// Only auxiliary-control keys have an X form.
platform::LowLevelEvent* X11Events::lowLevelForm(platform::Event* event) {
    auto* own = static_cast<Event*>(event);
    if (own == nullptr || own->lowLevel.fields.type != platform::kSystemDefinedEventType ||
        own->lowLevel.fields.subtype != platform::kAuxControlButtonsSubtype) {
        return nullptr;
    }
    return &own->lowLevel;
}

void X11Events::postEvent(int, platform::LowLevelEvent* event) {
    if (event == nullptr) {
        return;
    }
    const auto data1 = static_cast<std::uint32_t>(static_cast<LowLevelEvent*>(event)->fields.data1);
    const std::uint32_t state = (data1 >> 8) & 0xFF;
    if (state != kKeyDownState && state != kKeyUpState) {
        return;
    }
    post(static_cast<int>(data1 >> 16), state == kKeyDownState);
}

void X11Events::releaseEvent(platform::Event* event) noexcept {
    delete static_cast<Event*>(event);
}

// The key goes out as it is, without the system event the library describes it by.
void X11Events::postSpecialKey(int keyCode, bool keyDown, const platform::OtherEventFields&) {
    post(keyCode & 0xFFFF, keyDown);  // the system event keeps only the low 16 bits
}

void X11Events::post(int code, bool keyDown) {
    const SpecialKey* key = specialKeyFor(code);
    if (key == nullptr) {
        log("special key " + std::to_string(code) + " has no X counterpart; nothing posted");
        return;
    }
    keys_->post(*key, keyDown);
}

double X11Events::secondsSinceLastEventType(int, std::uint32_t) {
    xcb_connection_t* c = connection().get();
    const xcb_window_t root = connection().root();
    if (c == nullptr || root == 0) {
        return 0;
    }
    const ScreenSaverLibrary& screenSaver = screenSaverLibrary();
    if (!screenSaver.usable()) {
        static std::once_flag logged;
        std::call_once(logged, [&] { log("no idle time: " + screenSaver.missing); });
        return 0;
    }
    if (!connection().hasExtension(screenSaver.id)) {
        if (xcb_connection_has_error(c) == 0) {  // else the outage is logged
            log("the server has no MIT-SCREEN-SAVER extension; no idle time");
        }
        return 0;
    }
    const auto info = waitReply(c, screenSaver.queryInfoReply, screenSaver.queryInfo(c, root));
    return info ? info->ms_since_user_input / 1000.0 : 0;
}

}  // namespace tovra::x11
