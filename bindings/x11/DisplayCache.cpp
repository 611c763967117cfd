#include "DisplayCache.h"

#include <unistd.h>

namespace tovra::x11 {

namespace {

constexpr std::uint16_t kRandrChanges =
    XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
    XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY;

}  // namespace

DisplayCache::~DisplayCache() {
    closeListenerLocked();
}

std::shared_ptr<const Snapshot> DisplayCache::current() {
    Connection& shared = connection();
    // Kept state needs no look at the shared connection: were the server gone, the listener
    // would have seen it too.
    {
        std::lock_guard lock(mutex_);
        if (snapshot_ && generation_ == shared.lastGeneration() && stillValidLocked()) {
            return snapshot_;
        }
        snapshot_.reset();  // the events that told of a change are gone from the queue
    }
    xcb_connection_t* c = shared.get();
    const xcb_window_t root = shared.root();
    if (c == nullptr || root == 0) {
        return nullptr;
    }
    const std::uint64_t generation = shared.generation();
    std::lock_guard lock(mutex_);
    if (generation != generation_) {
        closeListenerLocked();
        snapshot_.reset();
        generation_ = generation;
    }
    if (!randrUsable(c)) {
        return nullptr;
    }
    if (listener_ == nullptr) {
        listenLocked(shared.displayName());  // before reading, so no change falls between
    }
    std::optional<Snapshot> read = readSnapshot(c, root);
    if (!read) {
        return nullptr;
    }
    auto snapshot = std::make_shared<const Snapshot>(std::move(*read));
    if (listener_ != nullptr) {
        snapshot_ = snapshot;
    }
    return snapshot;
}

std::shared_ptr<const Snapshot> DisplayCache::kept() {
    std::lock_guard lock(mutex_);
    if (snapshot_ && generation_ == connection().lastGeneration() && stillValidLocked()) {
        return snapshot_;
    }
    snapshot_.reset();
    return nullptr;
}

void DisplayCache::keepReadUnderGrab(std::shared_ptr<const Snapshot> snapshot) {
    std::lock_guard lock(mutex_);
    snapshot_.reset();
    if (generation_ != connection().lastGeneration()) {
        return;
    }
    stillValidLocked();  // drops the events
    if (listener_ != nullptr) {
        snapshot_ = std::move(snapshot);
    }
}

void DisplayCache::forget() {
    std::lock_guard lock(mutex_);
    snapshot_.reset();
}

bool DisplayCache::stillValidLocked() {
    if (listener_ != nullptr && !openedByThisProcess(listenerOpener_)) {
        leaveInherited(listener_);  // the parent's: never read or closed here
        listener_ = nullptr;
    }
    if (listener_ == nullptr) {
        return false;
    }
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(listener_)) {
        changed = true;
        std::free(event);
    }
    if (xcb_connection_has_error(listener_) != 0) {
        closeListenerLocked();
        return false;
    }
    return !changed;
}

void DisplayCache::listenLocked(const std::string& display) {
    int screenNumber = 0;
    std::string reason;
    xcb_connection_t* listener = openConnection(display, &screenNumber, reason, {&xcb_randr_id});
    if (listener == nullptr) {
        return;  // no keeping then: every call reads afresh
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(listener));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0 ||
        !checkRequest(listener, xcb_randr_select_input_checked(listener, screens.data->root,
                                                               kRandrChanges))) {
        xcb_disconnect(listener);
        return;
    }
    listener_ = listener;
    listenerOpener_ = getpid();
}

void DisplayCache::closeListenerLocked() {
    if (listener_ != nullptr && openedByThisProcess(listenerOpener_)) {
        xcb_disconnect(listener_);
    } else if (listener_ != nullptr) {
        leaveInherited(listener_);
    }
    listener_ = nullptr;
}

DisplayCache& displayCache() {
    static DisplayCache instance;
    return instance;
}

}  // namespace tovra::x11
