#pragma once
// The library's side of the owner program (tovra-wayland-clipboard-owner, in the library's
// private folder): one program per copy, started with posix_spawn in a session of its own, that
// takes the selection with the contents it was handed and serves them until another client
// replaces them, also after the host has exited.
#include <string>
#include <vector>

#include "ClipboardFormats.h"

namespace tovra::wayland::clipboard {

// Hands the contents to a new owner program and waits until it holds the selection; false, with
// the reason, when it does not within a deadline (it is then stopped).
bool serveCopy(const std::string& privateFolder, const std::vector<Representation>& contents,
               std::string& reason);

}  // namespace tovra::wayland::clipboard
