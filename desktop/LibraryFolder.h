#pragma once
// Where this library lives, resolved once when it loads, as an absolute path. The loader's own
// record may be relative (a host that loaded us as "./lib/libTovraAppKit.so.1"), and the
// host may change its working folder later, so the path is never taken from either at use.
#include <string>

namespace tovra::desktop {

// The folder of libTovraDesktop (the library's folder); empty when it could not be resolved.
const std::string& libraryFolder();

}  // namespace tovra::desktop
