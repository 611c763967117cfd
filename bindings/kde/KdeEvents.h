#pragma once
#include "Events.h"

namespace tovra::kde {

// Special keys through KWin's fake input; the idle time from its idle notifications.
class KdeEvents : public platform::Events {
  public:
    // KWin takes keys, not system-defined events: these have no low-level form here.
    platform::Event* createOtherEvent(const platform::OtherEventFields& fields) override;
    platform::LowLevelEvent* lowLevelForm(platform::Event* event) override;
    void postEvent(int tapLocation, platform::LowLevelEvent* event) override;
    void releaseEvent(platform::Event* event) noexcept override;
    void postSpecialKey(int keyCode, bool keyDown,
                        const platform::OtherEventFields& systemEvent) override;
    double secondsSinceLastEventType(int sourceState, std::uint32_t eventType) override;
};

// Why keys cannot be posted at all; none when KWin offers fake input.
std::optional<std::string> specialKeysUnavailable();

}  // namespace tovra::kde
