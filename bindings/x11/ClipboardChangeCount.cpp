/*
 * Counts clipboard changes so that one of ours adds one, whether the server reports it before or
 * after we know its owner and time. Early reports wait in reportedMeanwhile_ until ownChangeEnded
 * sorts them; a change still unreported waits in ownNotYetReported_ for ownerChanged to absorb its
 * report.
 */
#include "ClipboardChangeCount.h"

#include <algorithm>

namespace tovra::x11::clipboard {

void ClipboardChangeCount::ownChangeBegan() {
    const std::lock_guard lock(mutex_);
    ownChangeUnderWay_ = true;
}

void ClipboardChangeCount::ownChangeEnded(std::optional<OwnerChange> made) {
    const std::lock_guard lock(mutex_);
    ownChangeUnderWay_ = false;
    std::int64_t changes = made ? 1 : 0;
    bool reported = false;
    for (const OwnerChange& change : reportedMeanwhile_) {
        // Only one report is matched to our change: with two held and one equal to made, the count
        // rises by 2.
        if (made && !reported && change == *made) {
            reported = true;
        } else {
            ++changes;
        }
    }
    reportedMeanwhile_.clear();
    if (made && !reported) {
        ownNotYetReported_.push_back(*made);
        // A report that never comes (the watcher was down) must not pin memory.
        if (ownNotYetReported_.size() > kRememberedOwnChanges) {
            ownNotYetReported_.pop_front();
        }
    }
    add(changes);
}

void ClipboardChangeCount::ownerChanged(OwnerChange change) {
    const std::lock_guard lock(mutex_);
    const auto ours = std::find(ownNotYetReported_.begin(), ownNotYetReported_.end(), change);
    if (ours != ownNotYetReported_.end()) {
        ownNotYetReported_.erase(ours);
        return;
    }
    if (ownChangeUnderWay_) {
        reportedMeanwhile_.push_back(change);
        return;
    }
    add(1);
}

void ClipboardChangeCount::changedUnseen() {
    const std::lock_guard lock(mutex_);
    add(1);
}

void ClipboardChangeCount::add(std::int64_t changes) {
    // The load and store need no atomic addition because each caller holds mutex_.
    value_.store(value_.load(std::memory_order_relaxed) + changes, std::memory_order_release);
}

}  // namespace tovra::x11::clipboard
