#pragma once
// The RandR state, kept between calls while the server tells of no change. A connection of its
// own listens for RandR's notify events (the shared connection's events belong to the other
// services); any event, or any doubt, means the state is read again. A change that another
// client made and finished has sent us its event by then, so no answer is older than the events
// already sent to us.
#include <cstdint>
#include <memory>
#include <mutex>

#include "Connection.h"
#include "Randr.h"

namespace tovra::x11 {

class DisplayCache {
  public:
    DisplayCache() = default;
    ~DisplayCache();
    DisplayCache(const DisplayCache&) = delete;
    DisplayCache& operator=(const DisplayCache&) = delete;

    // The current state, or null when there is no usable server.
    std::shared_ptr<const Snapshot> current();
    // The kept state without reading any, or null when events told of a change since it was
    // read. Safe with the server grabbed: it only looks at events that have arrived.
    std::shared_ptr<const Snapshot> kept();
    // Keeps a state read with the server grabbed by us, its replies received. Every event that
    // the listener has by then told of a change made before the read, so those are dropped; one
    // of ours that comes later only makes the next call read again.
    void keepReadUnderGrab(std::shared_ptr<const Snapshot> snapshot);
    // After our own changes.
    void forget();

  private:
    bool stillValidLocked();
    void listenLocked(const std::string& display);
    void closeListenerLocked();

    ForkSafeMutex mutex_;
    xcb_connection_t* listener_ = nullptr;
    pid_t listenerOpener_ = 0;  // a child leaves its parent's listener alone
    std::uint64_t generation_ = 0;
    std::shared_ptr<const Snapshot> snapshot_;
};

DisplayCache& displayCache();

}  // namespace tovra::x11
