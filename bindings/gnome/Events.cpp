#include <memory>

#include "GnomeEvents.h"
#include "GnomeLog.h"
#include "KeySyms.h"
#include "RemoteDesktopSession.h"
#include "SessionBus.h"

namespace tovra::gnome {

// The seam's handles as this module makes them: an event is its own low-level form.
struct LowLevelEvent : platform::LowLevelEvent {
    platform::OtherEventFields fields;
};

struct Event : platform::Event {
    LowLevelEvent lowLevel;
};

namespace {

constexpr Method kGetIdletime{"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                              "org.gnome.Mutter.IdleMonitor", "GetIdletime"};

}  // namespace

platform::Event* GnomeEvents::createOtherEvent(const platform::OtherEventFields& fields) {
    auto event = std::make_unique<Event>();
    event->lowLevel.fields = fields;
    return event.release();
}

platform::LowLevelEvent* GnomeEvents::lowLevelForm(platform::Event* event) {
    return event != nullptr ? &static_cast<Event*>(event)->lowLevel : nullptr;
}

void GnomeEvents::postEvent(int, platform::LowLevelEvent*) {
    // Keys arrive through postSpecialKey; a system-defined event has no GNOME counterpart.
}

void GnomeEvents::releaseEvent(platform::Event* event) noexcept {
    delete static_cast<Event*>(event);
}

void GnomeEvents::postSpecialKey(int keyCode, bool keyDown, const platform::OtherEventFields&) {
    const x11::SpecialKey* key = x11::specialKeyFor(keyCode);
    if (key == nullptr) {
        gnomeLog("GNOME: special key " + std::to_string(keyCode) +
                 " has no keysym; nothing posted");
        return;
    }
    remoteDesktop().postKeysym(key->keysym, keyDown, key->name);
}

double GnomeEvents::secondsSinceLastEventType(int, std::uint32_t) {
    const Reply reply = sessionBus().call(kGetIdletime);
    std::uint64_t milliseconds = 0;
    if (reply.failed() || !readBasic(reply.message.get(), 't', &milliseconds)) {
        return 0;  // the outage is logged by the bus
    }
    return static_cast<double>(milliseconds) / 1000.0;
}

}  // namespace tovra::gnome
