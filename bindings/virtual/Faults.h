#pragma once
// Faults that a test arms on a named seam operation, and the count of every operation's calls.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "TovraAppKit/TovraVirtualDesktop.h"

namespace tovra::virtualdesktop {

struct ArmedFault {
    std::string operation;
    TovraVDFault kind = TOVRA_VD_FAULT_NONE;
    int status = 0;
    int callsToSkip = 0;
    int remaining = -1;  // -1: every call from then on
};

// What an operation must do on this call.
struct FaultOutcome {
    TovraVDFault kind = TOVRA_VD_FAULT_NONE;
    int status = 0;
    bool noResult() const { return kind == TOVRA_VD_FAULT_NO_RESULT; }
    bool hasStatus() const { return kind == TOVRA_VD_FAULT_STATUS; }
};

class Faults {
  public:
    using CallCounts = std::map<std::string, int, std::less<>>;

    // Arms the fault, or returns why it cannot be armed.
    std::string arm(ArmedFault fault);
    void clear() { armed_.clear(); }
    // Counts the call and, when a fault fires, throws the exception kinds itself.
    FaultOutcome enter(std::string_view operation);
    // Calls of each operation entered at least once.
    const CallCounts& calls() const { return calls_; }

  private:
    std::vector<ArmedFault> armed_;
    CallCounts calls_;
};

}  // namespace tovra::virtualdesktop
