#include "ForkSafeMutex.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace tovra::common {

struct ForkRegistry {
    ForkRegistry();

    // Held from a fork's preparation to its end (parent and child), and while a mutex goes:
    // one fork at a time, on mutexes that stay.
    std::mutex forking;
    // Guards `all` only: held for no longer than a copy or a change, so that a mutex can be
    // made while another is held without ordering it against a fork.
    std::mutex list;
    std::vector<ForkSafeMutex*> all;
    std::vector<ForkSafeMutex*> held;       // what the fork in progress holds
    std::vector<void (*)()> childHandlers;  // under `list`
};

namespace {

// Outlives every mutex, whatever the order of exit.
ForkRegistry& localRegistry() {
    static ForkRegistry* kept = new ForkRegistry();
    return *kept;
}

std::atomic<ForkRegistry*> joined{nullptr};

ForkRegistry& registry() {
    ForkRegistry* shared = joined.load(std::memory_order_acquire);
    return shared != nullptr ? *shared : localRegistry();
}

// All of them, without deadlock against a thread that holds one and waits for another: block on
// one, try the rest, and when one is busy let go and block on that one first (as std::lock).
void lockAll(std::vector<ForkSafeMutex*>& all) {
    std::size_t first = 0;
    for (;;) {
        all[first]->lock();
        std::size_t taken = 0;  // the others, in order, up to the first busy one
        while (taken < all.size() && (taken == first || all[taken]->try_lock())) {
            ++taken;
        }
        if (taken == all.size()) {
            return;
        }
        for (std::size_t i = 0; i < taken; ++i) {
            all[i]->unlock();  // first among them when it comes before the busy one
        }
        if (first > taken) {
            all[first]->unlock();
        }
        first = taken;
    }
}

void unlockAll(const std::vector<ForkSafeMutex*>& all) {
    for (ForkSafeMutex* mutex : all) {
        mutex->unlock();
    }
}

// The handlers are the local registry's; a module that joined another has no mutex of its own.
void prepare() {
    ForkRegistry& r = localRegistry();
    r.forking.lock();
    // Again while mutexes were made during the wait (a module loaded by the thread that the fork
    // waited for): those may be held by now too.
    for (;;) {
        {
            const std::lock_guard lock(r.list);
            r.held = r.all;
        }
        if (!r.held.empty()) {
            lockAll(r.held);
        }
        const std::lock_guard lock(r.list);
        if (r.all.size() == r.held.size()) {
            return;  // none goes while forking is held, so the same size is the same set
        }
        unlockAll(r.held);
    }
}

void resumeParent() {
    ForkRegistry& r = localRegistry();
    unlockAll(r.held);
    r.held.clear();
    r.forking.unlock();
}

void resumeChild() {
    ForkRegistry& r = localRegistry();
    unlockAll(r.held);
    r.held.clear();
    {
        const std::lock_guard lock(r.list);
        for (void (*handler)() : r.childHandlers) {
            handler();
        }
    }
    r.forking.unlock();
}

}  // namespace

ForkRegistry::ForkRegistry() {
    pthread_atfork(prepare, resumeParent, resumeChild);
}

ForkRegistry& forkRegistry() {
    return registry();
}

void joinForkRegistry(ForkRegistry& shared) {
    joined.store(&shared, std::memory_order_release);
}

void onForkChild(void (*handler)()) {
    ForkRegistry& r = registry();
    const std::lock_guard lock(r.list);
    r.childHandlers.push_back(handler);
}

ForkSafeMutex::ForkSafeMutex() : registry_(registry()) {
    const std::lock_guard lock(registry_.list);
    registry_.all.push_back(this);
}

ForkSafeMutex::~ForkSafeMutex() {
    const std::lock_guard forking(registry_.forking);
    const std::lock_guard lock(registry_.list);
    registry_.all.erase(std::remove(registry_.all.begin(), registry_.all.end(), this),
                        registry_.all.end());
}

}  // namespace tovra::common
