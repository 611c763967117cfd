// The control API of the applications family: the running applications, the icon pipeline and
// JSON writer switches, and the records of icons, bitmaps and file writes.
#include <exception>

#include "ControlSupport.h"
#include "Desktop.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

using namespace tovra::virtualdesktop;

extern "C" {

// The text is parsed into a separate ApplicationsState first, so a parse or load that throws
// leaves the desktop's list as it was; applyText turns the exception into false and keeps its
// message as the last error.
bool TovraVD_SetApplications(const char* text) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return applyText(text, "no applications given", [](const std::string& list) {
        ApplicationsState loaded;
        loadApplicationList(loaded, nlohmann::json::parse(list));
        Desktop& d = desktop();
        // Just these two members are replaced. Assigning the whole of loaded would also reset the
        // icon switches, the live objects and the counts kept in the same state.
        d.applications.running = std::move(loaded.running);
        d.applications.frontmost = loaded.frontmost;
        return true;
    });
}

void TovraVD_SetIconStepYieldsNothing(TovraVDIconStep step, bool yieldsNothing) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    const auto index = static_cast<std::size_t>(step);
    // A step at or past kIconSteps is ignored without an error. A negative one wraps to a huge
    // value in the cast, so this one comparison covers both ends.
    if (index < kIconSteps) {
        desktop().applications.stepYieldsNothing[index] = yieldsNothing;
    }
}

void TovraVD_SetJsonWriterFails(bool fails) {
    if (controlRefused()) {
        return;
    }
    const DesktopLock desktopLock;
    desktop().applications.jsonWriterFails = fails;
}

int TovraVD_OutstandingIconObjects(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    const ApplicationsState& state = desktop().applications;
    // Three live images and two live bitmaps give 5.
    return static_cast<int>(state.liveImages.size() + state.liveBitmaps.size());
}

int TovraVD_StrayIconReleases(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return desktop().applications.strayReleases;
}

int TovraVD_FileWriteCount(void) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    return desktop().applications.fileWrites;
}

}  // extern "C"
