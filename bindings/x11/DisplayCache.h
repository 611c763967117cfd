#pragma once
// The RandR state, kept between calls while the server tells of no change. A thread with a
// connection of its own waits for RandR's notify events (the shared connection's events belong
// to the other services) and counts them, so checking the kept state is one atomic load.
//
// Which events a read already shows is told by a mark: before the read's requests, the shared
// connection changes a property of the listener's window; the server sends the events of every
// change it made before that ahead of the mark's PropertyNotify. The state is valid when the
// thread has seen its mark and no event after it.
#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "Connection.h"
#include "Randr.h"

namespace tovra::x11 {

class DisplayCache {
  public:
    DisplayCache() = default;
    ~DisplayCache();
    DisplayCache(const DisplayCache&) = delete;
    DisplayCache& operator=(const DisplayCache&) = delete;

    // The current state, or null when there is no usable server. With the server grabbed, no
    // listener is connected (the server would not serve its set-up before the grab ends).
    std::shared_ptr<const Snapshot> current(bool grabbed = false);
    // A new library call on this thread: the kept state is checked again at its first look.
    static void startCall();

    // A transaction's read after its changes, in the same batch: the mark goes out first (0
    // without a listener, and then nothing is kept), then the read's requests; the state
    // received is kept with it.
    std::uint64_t sendMark(xcb_connection_t* c);
    void keep(std::shared_ptr<const Snapshot> snapshot, std::uint64_t mark);
    // After changes whose outcome was not read.
    void forget();
    // Makes sure the listener is there, as a transaction must before it grabs the server (a new
    // connection is not served while another client holds the grab).
    void listen();

  private:
    struct Listener;

    std::uint64_t sendMarkLocked(xcb_connection_t* c);
    std::shared_ptr<const Snapshot> lookUp(bool grabbed);
    bool validLocked(std::uint64_t connectionGeneration);
    std::shared_ptr<const Snapshot> readLocked(xcb_connection_t* c, xcb_window_t root);
    void listenLocked(Connection& shared, std::uint64_t generation, bool grabbed);
    void connectLocked(const std::string& display);
    void closeListenerLocked();

    common::ForkSafeMutex mutex_;  // held while reading the server: fork must never catch it held
    std::unique_ptr<Listener> listener_;
    std::uint64_t connectionGeneration_ = 0;
    std::uint64_t marksSent_ = 0;  // never reset: a mark's number names it across listeners
    std::shared_ptr<const Snapshot> snapshot_;  // null: read again
    std::shared_ptr<const Snapshot> last_;      // the last read, valid or not: its ids guess well
    std::uint64_t snapshotMark_ = 0;
    bool confirmed_ = false;             // the thread has seen snapshotMark_
    std::uint64_t validGeneration_ = 0;  // the thread's count of events at that mark
};

DisplayCache& displayCache();

}  // namespace tovra::x11
