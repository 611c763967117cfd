/*
 * Counts the calls of each operation by name and decides on every entry whether an armed fault
 * fires. Arming appends to a list, and entering walks it in that order. The first matching fault
 * that is due either throws or is returned as an outcome, which the operation must act on itself.
 */
#include "Faults.h"

#include <new>
#include <stdexcept>

#include "PlatformException.h"

namespace tovra::virtualdesktop {

namespace {

// Releases run in the library's destructors and are noexcept in the seam: an exception there
// would end the host in std::terminate, which no platform's release does.
bool isRelease(std::string_view operation) {
    return operation.starts_with("release");
}

bool throws(TovraVDFault kind) {
    return kind == TOVRA_VD_FAULT_PLATFORM_EXCEPTION || kind == TOVRA_VD_FAULT_OTHER_EXCEPTION ||
           kind == TOVRA_VD_FAULT_ALLOCATION;
}

}  // namespace

std::string Faults::arm(ArmedFault fault) {
    if (isRelease(fault.operation) && throws(fault.kind)) {
        return fault.operation + " cannot throw: a release cannot fail";
    }
    armed_.push_back(std::move(fault));
    return {};
}

FaultOutcome Faults::enter(std::string_view operation) {
    auto counted = calls_.find(operation);
    if (counted == calls_.end()) {
        counted = calls_.emplace(std::string(operation), 0).first;
    }
    // Counted before the faults are tried, so a call that throws is counted too.
    ++counted->second;
    for (ArmedFault& fault : armed_) {
        if (fault.operation != operation || fault.remaining == 0) {
            continue;
        }
        // With callsToSkip 2 and remaining 1, two calls pass, the third fires and later ones
        // ignore this fault. A fault listed behind one that fires does not count that call as
        // skipped.
        if (fault.callsToSkip > 0) {
            --fault.callsToSkip;
            continue;
        }
        if (fault.remaining > 0) {
            --fault.remaining;
        }
        const std::string where(operation);
        switch (fault.kind) {
            case TOVRA_VD_FAULT_PLATFORM_EXCEPTION:
                throw platform::PlatformException("TovraVirtualDesktopFault",
                                                  "injected platform exception in " + where);
            case TOVRA_VD_FAULT_OTHER_EXCEPTION:
                throw std::runtime_error("injected exception in " + where);
            case TOVRA_VD_FAULT_ALLOCATION:
                throw std::bad_alloc();
            default:
                return FaultOutcome{fault.kind, fault.status};
        }
    }
    return {};
}

}  // namespace tovra::virtualdesktop
