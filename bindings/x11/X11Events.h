#pragma once
#include <memory>

#include "Events.h"

namespace tovra::x11 {

class KeyPoster;

// Special keys become X key presses through the XTEST extension, each at the key that the
// server's current keyboard map gives its keysym (the map is never changed); the idle clock is
// the MIT-SCREEN-SAVER extension's time since the last user input.
class X11Events : public platform::Events {
  public:
    X11Events();
    ~X11Events() override;
    platform::Event* createOtherEvent(const platform::OtherEventFields& fields) override;
    platform::LowLevelEvent* lowLevelForm(platform::Event* event) override;
    void postEvent(int tapLocation, platform::LowLevelEvent* event) override;
    void releaseEvent(platform::Event* event) noexcept override;
    void postSpecialKey(int keyCode, bool keyDown,
                        const platform::OtherEventFields& systemEvent) override;
    double secondsSinceLastEventType(int sourceState, std::uint32_t eventType) override;

  private:
    void post(int code, bool keyDown);

    std::unique_ptr<KeyPoster> keys_;
};

}  // namespace tovra::x11
