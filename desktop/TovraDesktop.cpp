// The companion library's C interface: the desktop the library serves, and its displays.
#include "TovraAppKit/TovraDesktop.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Chooser.h"

namespace {

using tovra::platform::DisplayServices;

DisplayServices& displays() {
    return tovra::desktop::chosenPlatform().displays();
}

}  // namespace

extern "C" {

// The pointer leads into the one choice kept for the process, so the caller must not free it.
const char* TovraDesktop_Name(void) {
    return tovra::desktop::chosenDesktop().name.c_str();
}

const char* TovraDesktop_Reason(void) {
    return tovra::desktop::chosenDesktop().reason.c_str();
}

// Returns how many displays are online, which may be more than were copied: with 70 online and a
// capacity of 10, the first query offers 64 places, the second 70, then 10 ids are copied and 70
// is returned. A null ids asks for the count alone.
uint32_t TovraDesktop_OnlineDisplays(uint32_t* ids, uint32_t capacity) {
    DisplayServices& services = displays();
    // The seam fills at most what it is given: ask with room to spare, then with room for all.
    std::vector<uint32_t> listed(std::max<uint32_t>(capacity, 64));
    uint32_t count =
        services.onlineDisplayList(static_cast<uint32_t>(listed.size()), listed.data());
    if (count > listed.size()) {
        listed.resize(count);
        // The count is capped at the places offered, in case displays were added between the two
        // queries.
        count = std::min(services.onlineDisplayList(count, listed.data()), count);
    }
    if (ids != nullptr) {
        std::copy_n(listed.begin(), std::min(count, capacity), ids);
    }
    return count;
}

const char* TovraDesktop_DisplayName(uint32_t id) {
    const std::optional<std::string> name = id != 0 ? displays().displayName(id) : std::nullopt;
    if (!name) {
        return nullptr;
    }
    // The text is kept per thread, so the pointer holds until this thread next asks for a name and
    // finds one.
    thread_local std::string kept;
    kept = *name;
    return kept.c_str();
}

bool TovraDesktop_IsMainDisplay(uint32_t id) {
    return id != 0 && displays().mainDisplayId() == id;
}

bool TovraDesktop_DisplayFrame(uint32_t id, TovraDesktopFrame* frame) {
    if (id == 0 || frame == nullptr) {
        return false;
    }
    const std::optional<tovra::platform::Frame> shown = displays().displayFrame(id);
    if (!shown) {
        return false;
    }
    *frame = {shown->x, shown->y, shown->width, shown->height};
    return true;
}

}  // extern "C"
