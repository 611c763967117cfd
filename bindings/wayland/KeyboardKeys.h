#pragma once
// The keysyms of the auxiliary-control key codes that the library posts, by the names xkbcommon
// knows them by (the XF86 names, as on X11).
namespace tovra::wayland {

struct SpecialKey {
    int code;            // the auxiliary-control key code
    const char* keysym;  // its keysym's name
};

// Every key of the table, in code order; null for a code without a keysym.
const SpecialKey* specialKeyFor(int code);
const SpecialKey* specialKeysBegin();
const SpecialKey* specialKeysEnd();

}  // namespace tovra::wayland
