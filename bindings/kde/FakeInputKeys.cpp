/*
 * Turns a special key number into a Linux input key code by a bounds-checked table lookup.
 */
#include "FakeInputKeys.h"

#include <linux/input-event-codes.h>

#include <array>

namespace tovra::kde {

std::optional<std::uint32_t> linuxKeyCode(int specialKey) {
    // Marks a gap in the table; Linux reserves code 0, so no real key is lost to it.
    constexpr std::uint32_t kNone = 0;
    // Indexed by the auxiliary-control key code.
    constexpr std::array<std::uint32_t, 24> kCodes{
        KEY_VOLUMEUP,  KEY_VOLUMEDOWN, KEY_BRIGHTNESSUP, KEY_BRIGHTNESSDOWN,
        KEY_CAPSLOCK,  KEY_HELP,       KEY_POWER,        KEY_MUTE,
        KEY_UP,        KEY_DOWN,       KEY_NUMLOCK,      kNone,
        kNone,         kNone,          KEY_EJECTCD,      KEY_SWITCHVIDEOMODE,
        KEY_PLAYPAUSE, KEY_NEXTSONG,   KEY_PREVIOUSSONG, KEY_FASTFORWARD,
        KEY_REWIND,    KEY_KBDILLUMUP, KEY_KBDILLUMDOWN, KEY_KBDILLUMTOGGLE,
    };
    // The range is tested before the table is indexed: 16 gives KEY_PLAYPAUSE, 11 hits a gap, and
    // -1 and 24 fall outside.
    if (specialKey < 0 || static_cast<std::size_t>(specialKey) >= kCodes.size() ||
        kCodes[static_cast<std::size_t>(specialKey)] == kNone) {
        return std::nullopt;
    }
    return kCodes[static_cast<std::size_t>(specialKey)];
}

}  // namespace tovra::kde
