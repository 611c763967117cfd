#pragma once
// The clipboard's change count on X: our own writes and clears, and every change of the
// selection's owner that the server reports and that was not ours. Events are counted rather than
// owners compared, because X reuses window identifiers. Reading the count costs one atomic load.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace tovra::x11::clipboard {

// A change of the selection's owner as the server reports it: the new owner (none after a clear)
// and the time that the change carried. Ours are told apart by both.
struct OwnerChange {
    std::uint32_t owner = 0;
    std::uint32_t timestamp = 0;
    bool operator==(const OwnerChange&) const = default;
};

class ClipboardChangeCount {
  public:
    std::int64_t value() const { return value_.load(std::memory_order_acquire); }

    // Around a change of ours: the server's report of it may come before we know its owner and
    // time, or after; either way it is counted once, by ownChangeEnded.
    void ownChangeBegan();
    // The change we made, or none when it failed (the count stays as it was).
    void ownChangeEnded(std::optional<OwnerChange> made);
    // A change the server reported.
    void ownerChanged(OwnerChange change);
    // A change nobody reported, e.g. the clipboard lost with its server.
    void changedUnseen();

  private:
    static constexpr std::size_t kRememberedOwnChanges = 16;

    void add(std::int64_t changes);

    std::mutex mutex_;
    std::atomic<std::int64_t> value_{0};
    bool ownChangeUnderWay_ = false;
    std::vector<OwnerChange> reportedMeanwhile_;
    std::deque<OwnerChange> ownNotYetReported_;
};

}  // namespace tovra::x11::clipboard
