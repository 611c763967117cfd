#pragma once
// Display identifiers for output devices: derived from the device's uuid (its name when it has
// none), so that a device keeps its identifier for the whole session, also across a lost and
// restored connection or a device that goes and comes back. Never 0.
#include <cstdint>
#include <string>

namespace tovra::kde {

// The identifier of the device with this uuid: the 32-bit FNV-1a hash of the uuid, with 0 and
// identifiers already handed to another uuid skipped by counting on.
std::uint32_t displayIdFor(const std::string& uuid);

}  // namespace tovra::kde
