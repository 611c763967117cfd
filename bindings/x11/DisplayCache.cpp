#include "DisplayCache.h"

#include <poll.h>
#include <sys/socket.h>
#include <xcb/randr.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace tovra::x11 {

namespace {

constexpr std::uint16_t kRandrChanges =
    XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
    XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY;

constexpr std::string_view kMarkProperty = "_TOVRA_DISPLAY_MARK";

// The mark's event follows the read's requests by one trip through the server and a thread's
// wake-up; past this the state is read again instead.
constexpr auto kMarkWait = std::chrono::milliseconds(20);

// Goes up in a child after fork: the listener's thread is not there, and its connection is the
// parent's (closing it would shut the parent's socket down).
std::atomic<std::uint64_t> processEpoch{0};

void countForks() {
    static std::once_flag once;
    std::call_once(once, [] { common::onForkChild([] { processEpoch.fetch_add(1); }); });
}

// A thread of the parent's, which this child can neither join nor detach: pthread would refuse
// a thread that is not in this process, and std::thread would end it for that. Kept, never
// destroyed (a joinable std::thread's destructor would end the process too).
void abandonInherited(std::thread&& thread) {
    static std::mutex mutex;
    static auto* inherited = new std::vector<std::thread>();
    const std::lock_guard lock(mutex);
    inherited->push_back(std::move(thread));
}

// The calling thread's library call, and the state it was given in it: the later looks of the
// same call (a walk of the mode table reads the state twice per entry) take it again while it is
// still the kept one, so the kept state is checked once per call and not once per look.
thread_local std::uint64_t tCall = 0;
struct CallView {
    std::uint64_t call = 0;
    std::shared_ptr<const Snapshot> snapshot;
};
thread_local CallView tView;

}  // namespace

struct DisplayCache::Listener {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t atom = XCB_ATOM_NONE;
    std::uint64_t epoch = processEpoch.load();
    std::atomic<std::uint64_t> events{0};  // RandR events seen, marks not counted
    std::atomic<bool> alive{true};
    // The thread has read, or is reading, what it has not counted yet.
    std::atomic<bool> reading{false};
    std::mutex markMutex;
    std::condition_variable marked;
    std::uint64_t marksSeen = 0;         // under markMutex
    std::uint64_t eventsAtLastMark = 0;  // under markMutex
    std::thread thread;

    explicit Listener(xcb_connection_t* connection) : c(connection) {}
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    ~Listener() {
        if (epoch != processEpoch.load()) {
            if (thread.joinable()) {
                abandonInherited(std::move(thread));  // not in this process
            }
            leaveInherited(c);  // the parent's: closing it would shut its socket down
            return;
        }
        shutdown(xcb_get_file_descriptor(c), SHUT_RDWR);  // wakes the thread
        if (thread.joinable()) {
            thread.join();
        }
        xcb_disconnect(c);
    }

    bool usable() const { return alive.load() && epoch == processEpoch.load(); }
    // Whether the server has sent something that the thread has not read yet.
    bool unread() const {
        pollfd socket{xcb_get_file_descriptor(c), POLLIN, 0};
        return poll(&socket, 1, 0) > 0 && (socket.revents & POLLIN) != 0;
    }

    bool isMark(const xcb_generic_event_t* event) const {
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) {
            return false;
        }
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        return notify->window == window && notify->atom == atom;
    }

    // Reads the socket itself, so that whatever one read brought is counted before a mark is
    // told: xcb reads all that has come, and an event behind a mark would otherwise wait in xcb's
    // queue, in neither the socket nor the count, while the state is found valid.
    void run() {
        std::uint64_t counted = 0;
        for (;;) {
            pollfd socket{xcb_get_file_descriptor(c), POLLIN, 0};
            if (poll(&socket, 1, -1) < 0 && errno != EINTR) {
                break;
            }
            reading.store(true);  // before the read that empties the socket: see countedAll()
            std::uint64_t marks = 0;
            std::uint64_t eventsAtMark = 0;
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                if (isMark(event)) {
                    ++marks;
                    eventsAtMark = counted;
                } else {
                    ++counted;
                }
                std::free(event);
            }
            events.store(counted);
            if (marks != 0) {
                {
                    std::lock_guard lock(markMutex);
                    marksSeen += marks;
                    eventsAtLastMark = eventsAtMark;
                }
                marked.notify_all();
            }
            reading.store(false);
            if (xcb_connection_has_error(c) != 0) {
                break;
            }
        }
        alive.store(false);
        events.fetch_add(1);
        { std::lock_guard lock(markMutex); }
        marked.notify_all();
    }

    // Whether every event that has reached this process is counted. The order of the looks
    // matters: data that a read took out of the socket was taken while reading was set, and the
    // count was stored before reading was cleared.
    bool countedAll(std::uint64_t expected) const {
        return !unread() && !reading.load() && events.load() == expected;
    }
};

DisplayCache::~DisplayCache() {
    closeListenerLocked();
}

void DisplayCache::startCall() {
    ++tCall;
}

std::shared_ptr<const Snapshot> DisplayCache::current(bool grabbed) {
    if (grabbed) {
        return lookUp(true);
    }
    if (tView.call == tCall && tView.snapshot) {
        std::lock_guard lock(mutex_);
        if (snapshot_ == tView.snapshot) {
            return snapshot_;  // still the kept state, found valid earlier in this call
        }
    }
    std::shared_ptr<const Snapshot> found = lookUp(false);
    tView = {tCall, found};
    return found;
}

std::shared_ptr<const Snapshot> DisplayCache::lookUp(bool grabbed) {
    Connection& shared = connection();
    // Kept state needs no look at the shared connection: were the server gone, the listener
    // would have seen it too.
    {
        std::lock_guard lock(mutex_);
        if (validLocked(shared.lastGeneration())) {
            return snapshot_;
        }
    }
    xcb_connection_t* c = shared.get();
    const xcb_window_t root = shared.root();
    if (c == nullptr || root == 0) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    const std::uint64_t generation = shared.generation();
    if (validLocked(generation)) {
        return snapshot_;  // another thread read it meanwhile
    }
    if (!randrUsable(c)) {
        return nullptr;
    }
    listenLocked(shared, generation, grabbed);
    return readLocked(c, root);
}

void DisplayCache::listen() {
    Connection& shared = connection();
    if (shared.get() == nullptr) {
        return;
    }
    std::lock_guard lock(mutex_);
    listenLocked(shared, shared.generation(), false);
}

std::uint64_t DisplayCache::sendMark(xcb_connection_t* c) {
    std::lock_guard lock(mutex_);
    return sendMarkLocked(c);
}

std::uint64_t DisplayCache::sendMarkLocked(xcb_connection_t* c) {
    if (!listener_ || !listener_->usable()) {
        return 0;
    }
    // Numbered and sent under the lock, so the marks reach the server in the order of their
    // numbers.
    const auto value = static_cast<std::uint32_t>(++marksSent_);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, listener_->window, listener_->atom,
                        XCB_ATOM_CARDINAL, 32, 1, &value);
    return marksSent_;
}

void DisplayCache::keep(std::shared_ptr<const Snapshot> snapshot, std::uint64_t mark) {
    std::lock_guard lock(mutex_);
    last_ = snapshot;
    snapshot_.reset();
    if (mark == 0 || mark != marksSent_ || !snapshot) {
        return;  // a later read is on its way, or nothing can tell when this one goes stale
    }
    snapshot_ = std::move(snapshot);
    snapshotMark_ = mark;
    confirmed_ = false;
}

void DisplayCache::forget() {
    std::lock_guard lock(mutex_);
    snapshot_.reset();
}

bool DisplayCache::validLocked(std::uint64_t connectionGeneration) {
    if (!snapshot_ || !listener_ || connectionGeneration != connectionGeneration_ ||
        !listener_->usable()) {
        return false;
    }
    if (!confirmed_) {
        Listener& listener = *listener_;
        std::unique_lock lock(listener.markMutex);
        listener.marked.wait_for(lock, kMarkWait, [&] {
            return listener.marksSeen >= snapshotMark_ || !listener.alive.load();
        });
        if (listener.marksSeen != snapshotMark_) {
            snapshot_.reset();  // not seen in time, or a later read's mark came first
            return false;
        }
        confirmed_ = true;
        validGeneration_ = listener.eventsAtLastMark;
    }
    // An event the server already sent may still wait in the socket for the thread to be
    // scheduled: the kept state is older than it, so it is not kept.
    if (!listener_->countedAll(validGeneration_)) {
        snapshot_.reset();
        return false;
    }
    return true;
}

std::shared_ptr<const Snapshot> DisplayCache::readLocked(xcb_connection_t* c, xcb_window_t root) {
    const std::uint64_t mark = sendMarkLocked(c);
    std::optional<Snapshot> read =
        last_ ? readSnapshotLike(c, root, *last_) : readSnapshot(c, root);
    snapshot_.reset();
    if (!read) {
        return nullptr;
    }
    auto snapshot = std::make_shared<const Snapshot>(std::move(*read));
    last_ = snapshot;
    if (mark != 0) {
        snapshot_ = snapshot;
        snapshotMark_ = mark;
        confirmed_ = false;
    }
    return snapshot;
}

void DisplayCache::listenLocked(Connection& shared, std::uint64_t generation, bool grabbed) {
    if (generation != connectionGeneration_) {
        closeListenerLocked();
        last_.reset();
        connectionGeneration_ = generation;
    }
    if (listener_ && listener_->usable()) {
        return;
    }
    closeListenerLocked();
    if (!grabbed) {
        connectLocked(shared.displayName());
    }
}

void DisplayCache::connectLocked(const std::string& display) {
    countForks();
    // A child of a process that kept state reads afresh on every call: a listener thread of its
    // own would take over the stack of the parent's, which is not in the child (glibc reuses it),
    // and thread checkers count that thread as still running.
    if (processEpoch.load() != 0) {
        return;
    }
    int screenNumber = 0;
    // With the deadline and one set-up at a time, as every connection of the binding.
    std::string reason;
    xcb_connection_t* c = openConnection(display, &screenNumber, reason, {&xcb_randr_id});
    if (c == nullptr) {
        return;  // no keeping then: every call reads afresh
    }
    auto listener = std::make_unique<Listener>(c);
    listener->marksSeen = marksSent_;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return;
    }
    const xcb_window_t root = screens.data->root;
    listener->window = xcb_generate_id(c);
    const std::uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    const auto windowCookie = xcb_create_window_checked(
        c, 0, listener->window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    const auto atomCookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(kMarkProperty.size()),
                                            kMarkProperty.data());
    const auto selectCookie = xcb_randr_select_input_checked(c, root, kRandrChanges);
    const bool windowMade = checkRequest(c, windowCookie);
    const auto atom = waitReply(c, xcb_intern_atom_reply, atomCookie);
    const bool selected = checkRequest(c, selectCookie);
    if (!windowMade || !atom || !selected) {
        return;
    }
    listener->atom = atom->atom;
    Listener* raw = listener.get();
    listener->thread = std::thread([raw] { raw->run(); });
    listener_ = std::move(listener);
}

void DisplayCache::closeListenerLocked() {
    listener_.reset();
    snapshot_.reset();
}

DisplayCache& displayCache() {
    static DisplayCache instance;
    return instance;
}

}  // namespace tovra::x11
