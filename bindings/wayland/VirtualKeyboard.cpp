/*
 * Turns entries of the special-key table into key events on a virtual keyboard. post() is the
 * entry point: it connects lazily through open(), which binds the seat and manager, creates the
 * keyboard and uploads the keymap before any key goes out. The keymap and post() must number the
 * keys alike, since a key event carries only a code. The proxies, the connection and the lock
 * state live together in Live, so dropping it forgets them all and the next post() starts afresh.
 */
#include "VirtualKeyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>
#include <string_view>

#include "WaylandConnection.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace tovra::wayland {

namespace {

constexpr std::uint32_t kEvdevOffset = 8;  // XKB keycodes are evdev codes + 8

// The lock keys lock as on a real keyboard; the others only name their keysyms. A virtual
// keyboard tells the compositor its modifier state itself, so the locks are kept here: XKB's
// real modifiers have fixed indices (Lock 1, Mod2 4).
struct LockKey {
    std::string_view keysym;
    const char* modifier;
    // Bit of the real modifier in the locked mask: 2 for Lock, 16 for Mod2. It has to agree with
    // the modifier name beside it, which goes into the keymap's modifier_map.
    std::uint32_t mask;
};
constexpr LockKey kLockKeys[] = {{"Caps_Lock", "Lock", 1U << 1}, {"Num_Lock", "Mod2", 1U << 4}};

// The result points into the static table, so it stays valid; null means an ordinary key with no
// lock to track.
const LockKey* lockKeyOf(std::string_view keysym) {
    for (const LockKey& key : kLockKeys) {
        if (key.keysym == keysym) {
            return &key;
        }
    }
    return nullptr;
}

// A keymap of one-level keys, one per keysym of the table.
std::string keymapSource() {
    std::string keycodes;
    std::string symbols;
    // Starts at 9, the XKB code of evdev code 1, and rises by one with each table entry. The entry
    // at index 2 becomes <K11> = 11, which post() sends as 3. With the maximum of 255 declared
    // below there is room for 247 keys.
    std::uint32_t code = kEvdevOffset + 1;
    for (const SpecialKey* key = specialKeysBegin(); key != specialKeysEnd(); ++key, ++code) {
        const std::string name = "<K" + std::to_string(code) + ">";
        keycodes += "        " + name + " = " + std::to_string(code) + ";\n";
        symbols += "        key " + name + " { [ " + key->keysym + " ] };\n";
        // Binds the lock key to its real modifier; the interpret entries in xkb_compat then give
        // it the locking action.
        if (const LockKey* lock = lockKeyOf(key->keysym)) {
            symbols +=
                std::string("        modifier_map ") + lock->modifier + " { " + name + " };\n";
        }
    }
    return "xkb_keymap {\n"
           "    xkb_keycodes \"tovra\" {\n        minimum = 8;\n        maximum = 255;\n" +
           keycodes +
           "    };\n"
           "    xkb_types \"tovra\" {\n"
           "        virtual_modifiers NumLock;\n"
           "        type \"ONE_LEVEL\" { modifiers = none; level_name[Level1] = \"Any\"; };\n"
           "    };\n"
           "    xkb_compat \"tovra\" {\n"
           "        virtual_modifiers NumLock;\n"
           "        interpret Caps_Lock { action = LockMods(modifiers = Lock); };\n"
           "        interpret Num_Lock { virtualModifier = NumLock;\n"
           "                             action = LockMods(modifiers = NumLock); };\n"
           "    };\n"
           "    xkb_symbols \"tovra\" {\n" +
           symbols + "    };\n};\n";
}

// Keeps the low 32 bits of the steady clock, so the value wraps after about 49.7 days. Only
// differences between event times carry meaning.
std::uint32_t nowMilliseconds() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

// Compiles our source and serialises the result, so a source that xkbcommon rejects yields an
// empty string here instead of a bad keymap at the compositor. A failure at each of the three
// steps gives the same empty result.
std::string specialKeymap() {
    // The source includes no other keymap files, so the context needs neither the system's include
    // paths nor names from the environment, and the result does not depend on them.
    const std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                       XKB_CONTEXT_NO_ENVIRONMENT_NAMES)),
        xkb_context_unref);
    if (!context) {
        return {};
    }
    const std::string source = keymapSource();
    const std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_keymap_new_from_string(context.get(), source.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                   XKB_KEYMAP_COMPILE_NO_FLAGS),
        xkb_keymap_unref);
    if (!keymap) {
        return {};
    }
    // The text is allocated by xkbcommon with malloc and is ours to free.
    const std::unique_ptr<char, decltype(&std::free)> text(
        xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1), std::free);
    return text ? std::string(text.get()) : std::string();
}

// One working session with the compositor. open() fills it step by step, and the destructor copes
// with a session left half-built, as each proxy may still be null.
struct VirtualKeyboard::Live {
    std::unique_ptr<Connection> connection;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    // Begins at zero with each new session, because the new keyboard starts with nothing locked.
    std::uint32_t locked = 0;  // the lock keys' modifiers that are locked

    // The proxies go before the connection, which as a member is destroyed only after this body
    // and then disconnects the display they belong to. On a broken connection the last roundtrip
    // returns at once.
    ~Live() {
        if (keyboard != nullptr) {
            zwp_virtual_keyboard_v1_destroy(keyboard);
        }
        if (manager != nullptr) {
            zwp_virtual_keyboard_manager_v1_destroy(manager);
        }
        if (seat != nullptr) {
            wl_seat_destroy(seat);
        }
        if (connection) {
            connection->roundtrip();  // the keyboard's end reaches the compositor
        }
    }
};

namespace {

// The keymap in a sealed memory file, as the protocol hands keymaps over.
bool uploadKeymap(zwp_virtual_keyboard_v1* keyboard, std::string& why) {
    const std::string keymap = specialKeymap();
    if (keymap.empty()) {
        why = "xkbcommon did not compile our keymap";
        return false;
    }
    const int fd = memfd_create("tovra-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        why = std::string("no memory file for the keymap: ") + std::strerror(errno);
        return false;
    }
    // The size announced to the compositor is this same count, so a text of 100 characters is
    // written and announced as 101 bytes.
    const std::size_t size = keymap.size() + 1;  // with its NUL, as compositors expect
    // A short write counts as failure too: the announced size would otherwise reach past the data.
    const bool written = write(fd, keymap.c_str(), size) == static_cast<ssize_t>(size);
    if (written) {
        zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       static_cast<std::uint32_t>(size));
    }
    close(fd);  // libwayland sent its own duplicate
    if (!written) {
        why = "the keymap was not written";
    }
    return written;
}

// Builds a complete session or returns null with the reason in why. An early return destroys the
// partial Live, which releases whatever was bound so far.
std::unique_ptr<VirtualKeyboard::Live> open(std::string& why) {
    auto live = std::make_unique<VirtualKeyboard::Live>();
    live->connection = Connection::open(&why);
    if (!live->connection) {
        return nullptr;
    }
    live->seat = static_cast<wl_seat*>(live->connection->bind(&wl_seat_interface, 1));
    live->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        live->connection->bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    if (live->seat == nullptr || live->manager == nullptr) {
        why = live->seat == nullptr ? "the compositor has no seat"
                                    : "the compositor has no zwp_virtual_keyboard_manager_v1";
        return nullptr;
    }
    live->keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(live->manager, live->seat);
    // The keymap has to precede the first key, since the protocol treats a key without one as an
    // error.
    if (!uploadKeymap(live->keyboard, why)) {
        return nullptr;
    }
    // Requests are only buffered until now; this exchange shows whether the compositor accepted
    // the keyboard and its keymap.
    if (!live->connection->roundtrip()) {
        why = live->connection->failure();
        return nullptr;
    }
    return live;
}

}  // namespace

VirtualKeyboard::VirtualKeyboard() = default;
VirtualKeyboard::~VirtualKeyboard() = default;

bool VirtualKeyboard::post(const SpecialKey& key, bool down, std::string& why) {
    // Connection is not thread-safe, so the lock is held for the whole exchange, including a
    // reconnect. A caller can therefore wait for another's exchange to end.
    const std::lock_guard lock(mutex_);
    // A session found broken is replaced within this same call, so the key still has a chance to
    // go out.
    if (live_ && live_->connection->broken()) {
        live_.reset();
    }
    if (!live_) {
        live_ = open(why);
        if (!live_) {
            return false;
        }
    }
    // The position in the table is the code, so key must be a reference to an element of the table
    // itself, not to a copy. Index 0 gives evdev code 1, which the keymap knows as 9.
    const auto code = static_cast<std::uint32_t>(&key - specialKeysBegin()) + 1;
    zwp_virtual_keyboard_v1_key(
        live_->keyboard, nowMilliseconds(), code,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    if (const LockKey* lockKey = lockKeyOf(key.keysym); lockKey != nullptr && down) {
        // Releases leave the mask alone. From 0, pressing Caps_Lock gives 2, then Num_Lock gives
        // 18, and Caps_Lock again leaves 16.
        live_->locked ^= lockKey->mask;  // each press turns the lock over, as XKB's LockMods does
        zwp_virtual_keyboard_v1_modifiers(live_->keyboard, 0, 0, live_->locked, 0);
    }
    // The exchange both sends the key now and tells whether the compositor is still there.
    if (!live_->connection->roundtrip()) {
        why = live_->connection->failure();
        live_.reset();
        return false;
    }
    return true;
}

}  // namespace tovra::wayland
