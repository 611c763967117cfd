#pragma once
// Owners for the platform objects that the library obtains, so that each is released on every
// path, exceptions included.
#include <cstdlib>
#include <memory>
#include <utility>

#include "Platform.h"

namespace tovra {

struct ModeListRelease {
    platform::DisplayServices* services;
    void operator()(platform::ModeList* modes) const { services->releaseModeList(modes); }
};
using OwnedModeList = std::unique_ptr<platform::ModeList, ModeListRelease>;

inline OwnedModeList copyAllDisplayModes(platform::DisplayServices& services,
                                         platform::DisplayId display) {
    return OwnedModeList(services.copyAllDisplayModes(display), ModeListRelease{&services});
}

// The current mode is released even when the platform gave none: release accepts null.
class OwnedDisplayMode {
  public:
    OwnedDisplayMode(platform::DisplayServices& services, platform::DisplayId display)
        : services_(services), mode_(services.copyDisplayMode(display)) {}
    ~OwnedDisplayMode() { services_.releaseDisplayMode(mode_); }
    OwnedDisplayMode(const OwnedDisplayMode&) = delete;
    OwnedDisplayMode& operator=(const OwnedDisplayMode&) = delete;
    const platform::DisplayMode* get() const { return mode_; }

  private:
    platform::DisplayServices& services_;
    platform::DisplayMode* mode_;
};

class OwnedDisplayObject {
  public:
    OwnedDisplayObject(platform::DisplayServices& services, platform::DisplayId display)
        : services_(services), object_(services.createDisplayObject(display)) {}
    ~OwnedDisplayObject() { services_.releaseDisplayObject(object_); }
    OwnedDisplayObject(const OwnedDisplayObject&) = delete;
    OwnedDisplayObject& operator=(const OwnedDisplayObject&) = delete;
    platform::DisplayObject* get() const { return object_; }

  private:
    platform::DisplayServices& services_;
    platform::DisplayObject* object_;
};

// Memory from the system allocator, which the host would otherwise free itself.
struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

// Runs a cleanup at scope exit.
template <typename Cleanup>
class ScopeGuard {
  public:
    explicit ScopeGuard(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
    ~ScopeGuard() { cleanup_(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

  private:
    Cleanup cleanup_;
};

}  // namespace tovra
