#pragma once
// Owners for the platform objects that the library obtains, so that each is released on every
// path, exceptions included.
#include <cstdlib>
#include <memory>

#include "Platform.h"

namespace tovra {

namespace detail {
template <typename Release>
struct ReleaseSignature;
// Releases cannot fail: they run in destructors.
template <typename Service, typename Handle>
struct ReleaseSignature<void (Service::*)(Handle*) noexcept> {
    using ServiceType = Service;
    using HandleType = Handle;
};
}  // namespace detail

// Releases a handle through the service member that gives it back.
template <auto Release>
struct ReleaseThrough {
    using Signature = detail::ReleaseSignature<decltype(Release)>;
    typename Signature::ServiceType* service;
    void operator()(typename Signature::HandleType* handle) const { (service->*Release)(handle); }
};

// A handle that the service's Release member gives back, e.g.
// OwnedBy<&Workspace::releaseImage> icon(workspace.copyIcon(application), {&workspace});
template <auto Release>
using OwnedBy = std::unique_ptr<typename detail::ReleaseSignature<decltype(Release)>::HandleType,
                                ReleaseThrough<Release>>;

using OwnedModeList = OwnedBy<&platform::DisplayServices::releaseModeList>;

inline OwnedModeList copyAllDisplayModes(platform::DisplayServices& services,
                                         platform::DisplayId display) {
    return OwnedModeList(services.copyAllDisplayModes(display), {&services});
}

// Released on every path even when the platform gave none, for the handles whose release
// accepts null (the current mode, the display object).
template <auto Release>
class ReleasedOnExit {
  public:
    using Signature = detail::ReleaseSignature<decltype(Release)>;
    using Handle = typename Signature::HandleType;

    ReleasedOnExit(typename Signature::ServiceType& service, Handle* handle)
        : service_(service), handle_(handle) {}
    ~ReleasedOnExit() { (service_.*Release)(handle_); }
    ReleasedOnExit(const ReleasedOnExit&) = delete;
    ReleasedOnExit& operator=(const ReleasedOnExit&) = delete;
    Handle* get() const { return handle_; }

  private:
    typename Signature::ServiceType& service_;
    Handle* handle_;
};

using OwnedDisplayMode = ReleasedOnExit<&platform::DisplayServices::releaseDisplayMode>;
using OwnedDisplayObject = ReleasedOnExit<&platform::DisplayServices::releaseDisplayObject>;

// Memory from the system allocator, which the host would otherwise free itself.
struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

}  // namespace tovra
