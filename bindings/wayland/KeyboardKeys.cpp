/*
 * Maps auxiliary-control key codes to keysym names through one constant table. specialKeyFor looks
 * up a single code, while specialKeysBegin and specialKeysEnd expose the same entries for
 * iteration. The table has static storage, so the returned pointers stay valid and callers must
 * not free them.
 */
#include "KeyboardKeys.h"

#include <array>

#include "TovraAppKit/TovraAppKit.h"

namespace tovra::wayland {

namespace {

// The contrast keys and the launch panel have no XF86 keysym.
constexpr std::array kSpecialKeys = {
    SpecialKey{TOVRA_KEYTYPE_SOUND_UP, "XF86AudioRaiseVolume"},
    SpecialKey{TOVRA_KEYTYPE_SOUND_DOWN, "XF86AudioLowerVolume"},
    SpecialKey{TOVRA_KEYTYPE_BRIGHTNESS_UP, "XF86MonBrightnessUp"},
    SpecialKey{TOVRA_KEYTYPE_BRIGHTNESS_DOWN, "XF86MonBrightnessDown"},
    SpecialKey{TOVRA_KEYTYPE_CAPS_LOCK, "Caps_Lock"},
    SpecialKey{TOVRA_KEYTYPE_HELP, "Help"},
    SpecialKey{TOVRA_KEYTYPE_POWER, "XF86PowerOff"},
    SpecialKey{TOVRA_KEYTYPE_MUTE, "XF86AudioMute"},
    SpecialKey{TOVRA_KEYTYPE_UP_ARROW, "Up"},
    SpecialKey{TOVRA_KEYTYPE_DOWN_ARROW, "Down"},
    SpecialKey{TOVRA_KEYTYPE_NUM_LOCK, "Num_Lock"},
    SpecialKey{TOVRA_KEYTYPE_EJECT, "XF86Eject"},
    SpecialKey{TOVRA_KEYTYPE_VIDMIRROR, "XF86Display"},
    SpecialKey{TOVRA_KEYTYPE_PLAY, "XF86AudioPlay"},
    SpecialKey{TOVRA_KEYTYPE_NEXT, "XF86AudioNext"},
    SpecialKey{TOVRA_KEYTYPE_PREVIOUS, "XF86AudioPrev"},
    SpecialKey{TOVRA_KEYTYPE_FAST, "XF86AudioForward"},
    SpecialKey{TOVRA_KEYTYPE_REWIND, "XF86AudioRewind"},
    SpecialKey{TOVRA_KEYTYPE_ILLUMINATION_UP, "XF86KbdBrightnessUp"},
    SpecialKey{TOVRA_KEYTYPE_ILLUMINATION_DOWN, "XF86KbdBrightnessDown"},
    SpecialKey{TOVRA_KEYTYPE_ILLUMINATION_TOGGLE, "XF86KbdLightOnOff"},
};

}  // namespace

// Scans the table from the front, so the first entry with a given code would win if one were
// listed twice. TOVRA_KEYTYPE_MUTE, for example, yields the entry named XF86AudioMute.
const SpecialKey* specialKeyFor(int code) {
    for (const SpecialKey& key : kSpecialKeys) {
        if (key.code == code) {
            return &key;
        }
    }
    return nullptr;
}

const SpecialKey* specialKeysBegin() {
    return kSpecialKeys.data();
}

// One past the last entry: a bound to compare against, not to dereference. It follows the array's
// size, so a new entry needs no change here.
const SpecialKey* specialKeysEnd() {
    return kSpecialKeys.data() + kSpecialKeys.size();
}

}  // namespace tovra::wayland
