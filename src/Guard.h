#pragma once
// The exception guard: catches the platform's exception and only it; any other exception passes
// through to the host.
#include "Platform.h"

namespace tovra {

template <typename Body, typename OnPlatformException>
auto guarded(Body&& body, OnPlatformException&& onCaught) -> decltype(body()) {
    try {
        return body();
    } catch (const platform::PlatformException& exception) {
        return onCaught(exception);
    }
}

}  // namespace tovra
