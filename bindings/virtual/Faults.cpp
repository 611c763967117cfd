#include "Faults.h"

#include <stdexcept>

#include "PlatformException.h"

namespace tovra::virtualdesktop {

FaultOutcome Faults::enter(std::string_view operation) {
    for (ArmedFault& fault : armed_) {
        if (fault.operation != operation || fault.remaining == 0) {
            continue;
        }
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
            default:
                return FaultOutcome{fault.kind, fault.status};
        }
    }
    return {};
}

}  // namespace tovra::virtualdesktop
