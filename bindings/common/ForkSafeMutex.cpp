#include "ForkSafeMutex.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tovra::common {

namespace {

struct Registry {
    // Held from a fork's preparation to its end (parent and child), and while a mutex goes:
    // one fork at a time, on mutexes that stay.
    std::mutex forking;
    // Guards `all` only: held for no longer than a copy or a change, so that a mutex can be
    // made while another is held without ordering it against a fork.
    std::mutex list;
    std::vector<ForkSafeMutex*> all;
    std::vector<ForkSafeMutex*> held;  // what the fork in progress holds
};

Registry& registry() {
    static Registry* kept = new Registry();  // outlives every mutex, whatever the order of exit
    return *kept;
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

void prepare() {
    Registry& r = registry();
    r.forking.lock();
    {
        const std::lock_guard lock(r.list);
        r.held = r.all;
    }
    if (!r.held.empty()) {
        lockAll(r.held);
    }
}

void resume() {
    Registry& r = registry();
    for (ForkSafeMutex* mutex : r.held) {
        mutex->unlock();
    }
    r.held.clear();
    r.forking.unlock();
}

}  // namespace

ForkSafeMutex::ForkSafeMutex() {
    static const bool registered = pthread_atfork(prepare, resume, resume) == 0;
    (void)registered;
    Registry& r = registry();
    const std::lock_guard lock(r.list);
    r.all.push_back(this);
}

ForkSafeMutex::~ForkSafeMutex() {
    Registry& r = registry();
    const std::lock_guard forking(r.forking);
    const std::lock_guard lock(r.list);
    r.all.erase(std::remove(r.all.begin(), r.all.end(), this), r.all.end());
}

}  // namespace tovra::common
