// Events onto AppKit's NSEvent and CoreGraphics' event functions.
// Calls: +[NSEvent otherEventWithType:location:modifierFlags:timestamp:windowNumber:context:
// subtype:data1:data2:], -[NSEvent CGEvent], CGEventPost,
// CGEventSourceSecondsSinceLastEventType.
// Ownership: the event is retained across its handle and released with it. AppKit hands out the
// event's CGEvent autoreleased (the CGEvent property, NSEvent.h), so it would end
// with the pool of the seam operation that read it: the handle retains it (CFRetain) until the
// event is released (CFRelease).
#import <AppKit/AppKit.h>
#import <CoreGraphics/CoreGraphics.h>

#include <memory>

#include "Bridging.h"
#include "MacServices.h"

namespace tovra::macos {
namespace {

using platform::Event;
using platform::LowLevelEvent;

// What an event handle holds: the event and, once read, its low-level form.
struct HeldEvent {
    NSEvent* event;
    CGEventRef lowLevel = nullptr;  // retained

    explicit HeldEvent(NSEvent* made) : event(made) {}
    ~HeldEvent() {
        if (lowLevel != nullptr) {
            CFRelease(lowLevel);
        }
    }
    HeldEvent(const HeldEvent&) = delete;
    HeldEvent& operator=(const HeldEvent&) = delete;
};

HeldEvent* heldOf(Event* event) {
    return reinterpret_cast<HeldEvent*>(event);
}

class MacEvents final : public platform::Events {
  public:
    Event* createOtherEvent(const platform::OtherEventFields& fields) override {
        return translatingExceptions([&] {
            NSEvent* event = [NSEvent
                otherEventWithType:static_cast<NSEventType>(fields.type)
                          location:NSMakePoint(fields.location.x, fields.location.y)
                     modifierFlags:static_cast<NSEventModifierFlags>(fields.modifierFlags)
                         timestamp:fields.timestamp
                      windowNumber:static_cast<NSInteger>(fields.windowNumber)
                           context:(__bridge NSGraphicsContext*)static_cast<void*>(fields.context)
                           subtype:fields.subtype
                             data1:static_cast<NSInteger>(fields.data1)
                             data2:static_cast<NSInteger>(fields.data2)];
            return event != nil
                       ? reinterpret_cast<Event*>(std::make_unique<HeldEvent>(event).release())
                       : nullptr;
        });
    }

    LowLevelEvent* lowLevelForm(Event* event) override {
        return translatingExceptions([&]() -> LowLevelEvent* {
            if (event == nullptr) {
                return nullptr;
            }
            HeldEvent& held = *heldOf(event);
            if (held.lowLevel == nullptr) {
                held.lowLevel = held.event.CGEvent;
                if (held.lowLevel != nullptr) {
                    CFRetain(held.lowLevel);
                }
            }
            return reinterpret_cast<LowLevelEvent*>(held.lowLevel);
        });
    }

    void postEvent(int tapLocation, LowLevelEvent* event) override {
        translatingExceptions([&] {
            CGEventPost(static_cast<CGEventTapLocation>(tapLocation),
                        reinterpret_cast<CGEventRef>(event));
        });
    }

    void releaseEvent(Event* event) noexcept override {
        inAutoreleasePool([&] { const std::unique_ptr<HeldEvent> ending(heldOf(event)); });
    }

    double secondsSinceLastEventType(int sourceState, std::uint32_t eventType) override {
        return translatingExceptions([&] {
            return static_cast<double>(CGEventSourceSecondsSinceLastEventType(
                static_cast<CGEventSourceStateID>(sourceState),
                static_cast<CGEventType>(eventType)));
        });
    }
};

}  // namespace

platform::Events& events() {
    static MacEvents service;
    return service;
}

}  // namespace tovra::macos
