#pragma once
// The auxiliary-control key codes the library posts, as Linux input key codes
// (linux/input-event-codes.h), which KWin's fake input takes.
#include <cstdint>
#include <optional>

namespace tovra::kde {

// None for a code without a Linux counterpart (the contrast keys 11 and 12, the launch panel 13,
// and codes beyond 23).
std::optional<std::uint32_t> linuxKeyCode(int specialKey);

}  // namespace tovra::kde
