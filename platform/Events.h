#pragma once
// The system's event stream as the input algorithms use it: building an event of the "other"
// kinds, posting its low-level form into the stream, and the idle clock of the input devices.
#include <cstdint>
#include <memory>

namespace tovra::platform {

// Empty bases that each binding derives from in its own namespace (see DisplayServices.h).
struct Event {};            // an event object, owned by whoever created it
struct LowLevelEvent {};    // an event's low-level form, owned by its event
struct GraphicsContext {};  // the drawing context an event may name

inline constexpr std::uint64_t kSystemDefinedEventType = 14;
inline constexpr std::int16_t kAuxControlButtonsSubtype = 8;
inline constexpr int kHidEventTap = 0;                           // where hardware events enter
inline constexpr int kHidSystemState = 1;                        // all hardware input combined
inline constexpr std::uint32_t kAnyInputEventType = 0xFFFFFFFF;  // for the idle clock

struct Point {
    double x = 0, y = 0;
};

// Every field of an event of the "other" kinds (system-defined, application-defined, ...).
struct OtherEventFields {
    std::uint64_t type = 0;
    Point location;
    std::uint64_t modifierFlags = 0;
    double timestamp = 0;
    std::int64_t windowNumber = 0;
    GraphicsContext* context = nullptr;  // none
    std::int16_t subtype = 0;
    std::int64_t data1 = 0;
    std::int64_t data2 = 0;
};

class Events {
  public:
    virtual ~Events() = default;
    // A new event owned by the caller, or null.
    virtual Event* createOtherEvent(const OtherEventFields& fields) = 0;
    // Null when the event has no low-level form; accepts a null event.
    virtual LowLevelEvent* lowLevelForm(Event* event) = 0;
    virtual void postEvent(int tapLocation, LowLevelEvent* event) = 0;
    virtual void releaseEvent(Event* event) noexcept = 0;  // accepts null
    // A special key's press or release, the whole job. systemEvent is the key as a system-defined
    // event, which the default posts through the operations above; a desktop with keys of its
    // own posts keyCode directly. An event without a low-level form is dropped unannounced.
    virtual void postSpecialKey(int /*keyCode*/, bool /*keyDown*/,
                                const OtherEventFields& systemEvent) {
        const auto release = [this](Event* event) { releaseEvent(event); };
        const std::unique_ptr<Event, decltype(release)> event(createOtherEvent(systemEvent),
                                                              release);
        if (LowLevelEvent* lowLevel = lowLevelForm(event.get())) {
            postEvent(kHidEventTap, lowLevel);
        }
    }
    // Seconds since the last event of this type in this source state.
    virtual double secondsSinceLastEventType(int sourceState, std::uint32_t eventType) = 0;
};

}  // namespace tovra::platform
