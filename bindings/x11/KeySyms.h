#pragma once
// The X keysyms of the auxiliary-control key codes that the library posts.
#include <xcb/xcb.h>

namespace tovra::x11 {

struct SpecialKey {
    int code;             // the auxiliary-control key code
    xcb_keysym_t keysym;  // its X counterpart
    const char* name;     // the keysym's name, for the log
};

// Null for a code without an X counterpart.
const SpecialKey* specialKeyFor(int code);

}  // namespace tovra::x11
