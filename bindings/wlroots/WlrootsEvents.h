#pragma once
#include "Events.h"
#include "IdleClock.h"
#include "VirtualKeyboard.h"

namespace tovra::wlroots {

// Special keys through a virtual keyboard of ours (the shared Wayland code), each at the key of
// its keysym in our keymap; the idle clock from the compositor's idle notifications.
class WlrootsEvents : public platform::Events {
  public:
    // The system-defined event has no Wayland counterpart: keys are posted by code.
    platform::Event* createOtherEvent(const platform::OtherEventFields&) override {
        return nullptr;
    }
    platform::LowLevelEvent* lowLevelForm(platform::Event*) override { return nullptr; }
    void postEvent(int, platform::LowLevelEvent*) override {}
    void releaseEvent(platform::Event*) noexcept override {}
    void postSpecialKey(int keyCode, bool keyDown,
                        const platform::OtherEventFields& systemEvent) override;
    double secondsSinceLastEventType(int sourceState, std::uint32_t eventType) override;

  private:
    wayland::VirtualKeyboard keyboard_;
    wayland::IdleClock idle_;
};

}  // namespace tovra::wlroots
