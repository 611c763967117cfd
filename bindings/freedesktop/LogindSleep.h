#pragma once
// Suspending the machine through logind (org.freedesktop.login1) on the system bus. libsystemd is
// loaded on the first request, so that a desktop that never sleeps never maps it.
#include <string>

namespace tovra::freedesktop {

struct SuspendOutcome {
    bool accepted = false;
    std::string answer;  // logind's answer in words, for the log
};

// How long the connection's handshake, and then each call on the system bus, may take: a bus that
// accepts and never answers must not hold the caller for sd-bus's 90 seconds or D-Bus's 25.
inline constexpr unsigned kBusCallTimeoutSeconds = 5;

// Asks CanSuspend, then Suspend(false) when the answer is "yes". Returns once logind has
// answered the request or a call ran into kBusCallTimeoutSeconds; interactive authorisation is
// never asked for.
SuspendOutcome requestSuspend();

}  // namespace tovra::freedesktop
