#pragma once
// A mutex that fork() never catches held. fork() waits until every such mutex is free and holds
// them all across the fork, so that the child starts with them unlocked: a child forked while
// another thread was inside the library can still call it. For the locks that a call may hold
// for longer than a copy: while it waits on a server, reads files or walks an index.
// (posix_spawn and system() run no fork handlers, so the library's own programs start as before.)
#include <mutex>

namespace tovra::common {

// The mutexes that one set of fork handlers takes. Each library has its own; a desktop module
// joins its loader's before it makes any mutex, so that one fork waits for the loader's and the
// module's together (a module loaded while a fork is already under way could not add fork
// handlers of its own to that fork).
struct ForkRegistry;
// The registry that this library's mutexes are in: its own, or the one it joined.
ForkRegistry& forkRegistry();
void joinForkRegistry(ForkRegistry& registry);
// Runs in every child that fork() makes from now on, after the mutexes are free: in place of
// pthread_atfork, whose handlers a fork that is already under way would not run.
void onForkChild(void (*handler)());

class ForkSafeMutex {
  public:
    ForkSafeMutex();
    ~ForkSafeMutex();
    ForkSafeMutex(const ForkSafeMutex&) = delete;
    ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;

    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

  private:
    std::mutex mutex_;
    ForkRegistry& registry_;
};

}  // namespace tovra::common
