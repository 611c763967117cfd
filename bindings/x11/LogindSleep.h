#pragma once
// Suspending the machine through logind (org.freedesktop.login1) on the system bus.
#include <string>

namespace tovra::x11 {

struct SuspendOutcome {
    bool accepted = false;
    std::string answer;  // logind's answer in words, for the log
};

// Asks CanSuspend, then Suspend(false) when the answer is "yes". Returns once logind has
// answered the request; interactive authorisation is never asked for.
SuspendOutcome requestSuspend();

}  // namespace tovra::x11
