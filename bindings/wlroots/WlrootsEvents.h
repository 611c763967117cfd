#pragma once
#include "Events.h"

namespace tovra::wlroots {

class WlrootsEvents : public platform::Events {
  public:
    platform::Event* createOtherEvent(const platform::OtherEventFields&) override {
        return nullptr;
    }
    platform::LowLevelEvent* lowLevelForm(platform::Event*) override { return nullptr; }
    void postEvent(int, platform::LowLevelEvent*) override {}
    void releaseEvent(platform::Event*) noexcept override {}
    double secondsSinceLastEventType(int sourceState, std::uint32_t eventType) override;
};

}  // namespace tovra::wlroots
