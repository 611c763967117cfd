// Events onto AppKit's NSEvent and CoreGraphics' event functions.
// Calls: +[NSEvent otherEventWithType:location:modifierFlags:timestamp:windowNumber:context:
// subtype:data1:data2:], -[NSEvent CGEvent], CGEventPost,
// CGEventSourceSecondsSinceLastEventType.
// Ownership: the event is retained across its handle and released with it; its CGEvent belongs
// to the event (Get rule) and is only posted.
#import <AppKit/AppKit.h>
#import <CoreGraphics/CoreGraphics.h>

#include "Bridging.h"
#include "MacServices.h"

namespace tovra::macos {
namespace {

using platform::Event;
using platform::LowLevelEvent;

NSEvent* eventOf(Event* event) {
    return (__bridge NSEvent*)static_cast<void*>(event);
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
            return static_cast<Event*>((__bridge_retained void*)event);
        });
    }

    LowLevelEvent* lowLevelForm(Event* event) override {
        return translatingExceptions([&] {
            return reinterpret_cast<LowLevelEvent*>(event != nullptr ? eventOf(event).CGEvent
                                                                     : nullptr);
        });
    }

    void postEvent(int tapLocation, LowLevelEvent* event) override {
        translatingExceptions([&] {
            CGEventPost(static_cast<CGEventTapLocation>(tapLocation),
                        reinterpret_cast<CGEventRef>(event));
        });
    }

    void releaseEvent(Event* event) noexcept override {
        if (event != nullptr) {
            (void)(__bridge_transfer NSEvent*)static_cast<void*>(event);
        }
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
