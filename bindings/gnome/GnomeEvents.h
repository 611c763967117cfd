#pragma once
#include "Events.h"

namespace tovra::gnome {

// Special keys become keysym presses of a RemoteDesktop session (RemoteDesktopSession); the idle
// clock is Mutter's core idle monitor. The system-defined event path is not used: postSpecialKey
// posts the key code directly.
class GnomeEvents : public platform::Events {
  public:
    platform::Event* createOtherEvent(const platform::OtherEventFields& fields) override;
    platform::LowLevelEvent* lowLevelForm(platform::Event* event) override;
    void postEvent(int tapLocation, platform::LowLevelEvent* event) override;
    void releaseEvent(platform::Event* event) noexcept override;
    void postSpecialKey(int keyCode, bool keyDown,
                        const platform::OtherEventFields& systemEvent) override;
    double secondsSinceLastEventType(int sourceState, std::uint32_t eventType) override;
};

}  // namespace tovra::gnome
