/*
 * Translates auxiliary-control key codes into X keysyms through one constant table. Each row ties
 * a code to its keysym and to the text that names it, and the lookup hands out a pointer into the
 * table instead of a copy. The table is built at compile time and does not change, so lookups need
 * no lock, and a returned pointer stays good while the module is loaded and must not be freed.
 */
#include "KeySyms.h"

#include <X11/XF86keysym.h>
#define XK_MISCELLANY
#include <X11/keysymdef.h>

#include <array>

#include "TovraAppKit/TovraAppKit.h"

namespace tovra::x11 {

namespace {

// By auxiliary-control code. The contrast keys and the launch panel have no XF86 keysym.
constexpr std::array kSpecialKeys = {
    SpecialKey{TOVRA_KEYTYPE_SOUND_UP, XF86XK_AudioRaiseVolume, "XF86AudioRaiseVolume"},
    SpecialKey{TOVRA_KEYTYPE_SOUND_DOWN, XF86XK_AudioLowerVolume, "XF86AudioLowerVolume"},
    SpecialKey{TOVRA_KEYTYPE_BRIGHTNESS_UP, XF86XK_MonBrightnessUp, "XF86MonBrightnessUp"},
    SpecialKey{TOVRA_KEYTYPE_BRIGHTNESS_DOWN, XF86XK_MonBrightnessDown, "XF86MonBrightnessDown"},
    SpecialKey{TOVRA_KEYTYPE_CAPS_LOCK, XK_Caps_Lock, "Caps_Lock"},
    SpecialKey{TOVRA_KEYTYPE_HELP, XK_Help, "Help"},
    SpecialKey{TOVRA_KEYTYPE_POWER, XF86XK_PowerOff, "XF86PowerOff"},
    SpecialKey{TOVRA_KEYTYPE_MUTE, XF86XK_AudioMute, "XF86AudioMute"},
    SpecialKey{TOVRA_KEYTYPE_UP_ARROW, XK_Up, "Up"},
    SpecialKey{TOVRA_KEYTYPE_DOWN_ARROW, XK_Down, "Down"},
    SpecialKey{TOVRA_KEYTYPE_NUM_LOCK, XK_Num_Lock, "Num_Lock"},
    SpecialKey{TOVRA_KEYTYPE_EJECT, XF86XK_Eject, "XF86Eject"},
    SpecialKey{TOVRA_KEYTYPE_VIDMIRROR, XF86XK_Display, "XF86Display"},
    SpecialKey{TOVRA_KEYTYPE_PLAY, XF86XK_AudioPlay, "XF86AudioPlay"},
    SpecialKey{TOVRA_KEYTYPE_NEXT, XF86XK_AudioNext, "XF86AudioNext"},
    SpecialKey{TOVRA_KEYTYPE_PREVIOUS, XF86XK_AudioPrev, "XF86AudioPrev"},
    SpecialKey{TOVRA_KEYTYPE_FAST, XF86XK_AudioForward, "XF86AudioForward"},
    SpecialKey{TOVRA_KEYTYPE_REWIND, XF86XK_AudioRewind, "XF86AudioRewind"},
    SpecialKey{TOVRA_KEYTYPE_ILLUMINATION_UP, XF86XK_KbdBrightnessUp, "XF86KbdBrightnessUp"},
    SpecialKey{TOVRA_KEYTYPE_ILLUMINATION_DOWN, XF86XK_KbdBrightnessDown, "XF86KbdBrightnessDown"},
    SpecialKey{TOVRA_KEYTYPE_ILLUMINATION_TOGGLE, XF86XK_KbdLightOnOff, "XF86KbdLightOnOff"},
};

}  // namespace

const SpecialKey* specialKeyFor(int code) {
    // The scan stops at the first match, so the order of the rows does not matter as long as no
    // two share a code; with a duplicate, the upper row would win.
    for (const SpecialKey& key : kSpecialKeys) {
        if (key.code == code) {
            return &key;
        }
    }
    return nullptr;
}

}  // namespace tovra::x11
