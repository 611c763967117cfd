#include "KeySyms.h"

#include <X11/XF86keysym.h>
#define XK_MISCELLANY
#include <X11/keysymdef.h>

#include <array>

namespace tovra::x11 {

namespace {

// By auxiliary-control code. The contrast keys and the launch panel have no XF86 keysym.
constexpr std::array kSpecialKeys = {
    SpecialKey{0, XF86XK_AudioRaiseVolume, "XF86AudioRaiseVolume"},
    SpecialKey{1, XF86XK_AudioLowerVolume, "XF86AudioLowerVolume"},
    SpecialKey{2, XF86XK_MonBrightnessUp, "XF86MonBrightnessUp"},
    SpecialKey{3, XF86XK_MonBrightnessDown, "XF86MonBrightnessDown"},
    SpecialKey{4, XK_Caps_Lock, "Caps_Lock"},
    SpecialKey{5, XK_Help, "Help"},
    SpecialKey{6, XF86XK_PowerOff, "XF86PowerOff"},
    SpecialKey{7, XF86XK_AudioMute, "XF86AudioMute"},
    SpecialKey{8, XK_Up, "Up"},
    SpecialKey{9, XK_Down, "Down"},
    SpecialKey{10, XK_Num_Lock, "Num_Lock"},
    SpecialKey{14, XF86XK_Eject, "XF86Eject"},
    SpecialKey{15, XF86XK_Display, "XF86Display"},
    SpecialKey{16, XF86XK_AudioPlay, "XF86AudioPlay"},
    SpecialKey{17, XF86XK_AudioNext, "XF86AudioNext"},
    SpecialKey{18, XF86XK_AudioPrev, "XF86AudioPrev"},
    SpecialKey{19, XF86XK_AudioForward, "XF86AudioForward"},
    SpecialKey{20, XF86XK_AudioRewind, "XF86AudioRewind"},
    SpecialKey{21, XF86XK_KbdBrightnessUp, "XF86KbdBrightnessUp"},
    SpecialKey{22, XF86XK_KbdBrightnessDown, "XF86KbdBrightnessDown"},
    SpecialKey{23, XF86XK_KbdLightOnOff, "XF86KbdLightOnOff"},
};

}  // namespace

const SpecialKey* specialKeyFor(int code) {
    for (const SpecialKey& key : kSpecialKeys) {
        if (key.code == code) {
            return &key;
        }
    }
    return nullptr;
}

}  // namespace tovra::x11
