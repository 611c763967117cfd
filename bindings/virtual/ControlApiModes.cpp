// The control API of resolution switching and the private mode table: whole mode lists and
// tables in one call, for tables too large to write as scenario text.
#include <cstddef>
#include <vector>

#include "ControlSupport.h"
#include "TovraAppKit/TovraVirtualDesktop.h"
#include "VirtualPlatform.h"

namespace {

using namespace tovra::virtualdesktop;

// A null pointer is accepted just for an empty list. A current of -1 means none is current: a
// count of 3 allows -1 to 2, and a count of 0 allows -1 alone.
bool validList(const void* items, int count, int current) {
    return count >= 0 && (count == 0 || items != nullptr) && current >= -1 && current < count;
}

}  // namespace

extern "C" {

bool TovraVD_SetModes(uint32_t id, const TovraVDMode* modes, int count, int current) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    // The search never matches id 0, so 0 fails in the same way as an unknown id.
    VirtualDisplay* display = desktop().find(id);
    if (display == nullptr || !validList(modes, count, current)) {
        return false;
    }
    // Built in full before the display changes. The values are copied, so the caller may free its
    // array after the call.
    std::vector<VirtualMode> list;
    list.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const TovraVDMode& mode = modes[i];
        list.push_back(VirtualMode{mode.pixelWidth, mode.pixelHeight, mode.width, mode.height,
                                   mode.refreshRate});
    }
    display->modes = std::move(list);
    // Must change together with the list, because frameOf looks up the frame's size by this index;
    // with -1 the frame is 0 by 0.
    display->currentMode = current;
    return true;
}

// Replaces the private table and its current entry but leaves the public modes and currentMode
// alone. The two are brought in step later, when applyCompleted finds a mode and an entry with the
// same pixel size and whole hertz.
bool TovraVD_SetTable(uint32_t id, const TovraVDTableEntry* entries, int count, int current) {
    if (controlRefused()) {
        return {};
    }
    const DesktopLock desktopLock;
    VirtualDisplay* display = desktop().find(id);
    if (display == nullptr || !validList(entries, count, current)) {
        return false;
    }
    std::vector<TableEntry> table;
    table.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const TovraVDTableEntry& entry = entries[i];
        table.push_back(TableEntry{entry.modeNumber, entry.width, entry.height, entry.refresh,
                                   entry.extraFloat});
    }
    display->table = std::move(table);
    display->currentEntry = current;
    return true;
}

}  // extern "C"
