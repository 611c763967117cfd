#pragma once
// Suspending the machine through logind (org.freedesktop.login1) on the system bus. libsystemd is
// loaded on the first request, so that a desktop that never sleeps never maps it.
#include <string>

namespace tovra::freedesktop {

struct SuspendOutcome {
    bool accepted = false;
    std::string answer;  // logind's answer in words, for the log
};

// How long one call on the system bus may take: a bus that accepts and never answers must not
// hold the caller for D-Bus's default 25 seconds.
inline constexpr unsigned kBusCallTimeoutSeconds = 5;

// Asks CanSuspend, then Suspend(false) when the answer is "yes". Returns once logind has
// answered the request or a call ran into kBusCallTimeoutSeconds; interactive authorisation is
// never asked for.
SuspendOutcome requestSuspend();

}  // namespace tovra::freedesktop
