#pragma once
// A mutex that fork() never catches held. fork() waits until every such mutex is free and holds
// them all across the fork, so that the child starts with them unlocked: a child forked while
// another thread was inside the library can still call it. For the locks that a call may hold
// for longer than a copy: while it waits on a server, reads files or walks an index.
// (posix_spawn and system() run no fork handlers, so the library's own programs start as before.)
#include <mutex>

namespace tovra::common {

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
};

}  // namespace tovra::common
