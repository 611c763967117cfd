#pragma once
#include "Events.h"

namespace tovra::x11 {

// Key posting and the idle clock: not offered yet, so nothing is created or posted.
class X11Events : public platform::Events {
  public:
    platform::Event* createOtherEvent(const platform::OtherEventFields& fields) override;
    platform::LowLevelEvent* lowLevelForm(platform::Event* event) override;
    void postEvent(int tapLocation, platform::LowLevelEvent* event) override;
    void releaseEvent(platform::Event* event) noexcept override;
    double secondsSinceLastEventType(int sourceState, std::uint32_t eventType) override;
};

}  // namespace tovra::x11
