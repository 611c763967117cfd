// The display's private mode table: entries addressed by index, each described by a block that the
// platform fills (its layout is in ModeDescription.h).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "Diagnostics.h"
#include "Guard.h"
#include "Messages.h"
#include "Owned.h"
#include "TovraAppKit/TovraAppKit.h"

namespace {

using tovra::platform::Configuration;
using tovra::platform::DisplayServices;
using tovra::platform::kModeDescriptionLength;
using tovra::platform::ModeDescription;
using tovra::platform::PlatformException;

// The mode number of an entry that must never be selected.
constexpr std::int32_t kUnselectable = -1;

// The call's status is not read: a refused call leaves the zeros the block starts with.
ModeDescription describeEntry(DisplayServices& services, DisplayId display, int index) {
    tovra::platform::ModeDescriptionBytes bytes{};
    services.displayModeDescription(display, index, bytes.data(), kModeDescriptionLength);
    return tovra::platform::decodeModeDescription(bytes.data());
}

// Fills a whole entry, the 4 bytes after extraFloat included, so the host never sees stale memory.
void storeEntry(ResolutionEntry& entry, const ModeDescription& description) {
    std::memset(&entry, 0, sizeof entry);
    entry.width = description.width;
    entry.height = description.height;
    entry.refreshRate = description.refresh;
    entry.extraFloat = description.extraFloat;
}

// The size test is defined for the four right angles only; any other rotation matches nothing.
bool sizeMatches(const ModeDescription& description, const Resolution& request, double rotation) {
    const double width = description.width;
    const double height = description.height;
    if (rotation == 0 || rotation == 180) {
        return width == request.width && height == request.height;
    }
    if (rotation == 90 || rotation == 270) {
        return width == request.height && height == request.width;
    }
    return false;
}

// At most 1 Hz apart; a requested rate that is not a number never fails the test.
bool refreshMatches(const ModeDescription& description, const Resolution& request) {
    return !(std::fabs(description.refresh - request.refreshRate) > 1.0);
}

std::optional<std::int32_t> firstMatchingModeNumber(DisplayServices& services, DisplayId display,
                                                    const Resolution& request, int entries) {
    for (int index = 0; index < entries; ++index) {
        const ModeDescription description = describeEntry(services, display, index);
        const double rotation = services.displayRotation(display);  // read for every candidate
        if (sizeMatches(description, request, rotation) && refreshMatches(description, request)) {
            return description.modeNumber;
        }
    }
    return std::nullopt;
}

}  // namespace

extern "C" {

ResolutionEntry GetDisplayCurResolutionNew(DisplayId display) {
    DisplayServices& services = tovra::platform::currentPlatform().displays();
    int index = 0;
    // Without the platform's word on which entry is current, no entry is: entry 0 would be a
    // wrong answer.
    const bool known = services.currentDisplayMode(display, &index) == 0;
    ResolutionEntry entry;
    storeEntry(entry, known ? describeEntry(services, display, index) : ModeDescription{});
    tovra::logLine(tovra::messages::kResolution, entry.width, entry.height, entry.refreshRate);
    return entry;
}

ResolutionEntry* GetDisplayAllResolutionsNew(DisplayId display, int* count) {
    tovra::platform::Platform& platform = tovra::platform::currentPlatform();
    DisplayServices& services = platform.displays();
    // What the host reads in *count always equals the number of entries it receives.
    const auto tellCount = [count](int entries) {
        if (count != nullptr) {
            *count = entries;
        }
    };
    const std::optional<std::vector<ModeDescription>> table = services.modeTable(display);
    if (!table) {
        tellCount(0);
        return nullptr;
    }
    const std::size_t entries = table->size();
    if (entries == 0) {
        tellCount(0);
        return static_cast<ResolutionEntry*>(platform.system().allocate(0));
    }
    // Held until filled, so that an exception passing through does not leak the array.
    std::unique_ptr<ResolutionEntry, tovra::FreeDeleter> array(static_cast<ResolutionEntry*>(
        platform.system().allocate(entries * sizeof(ResolutionEntry))));
    if (!array) {
        tellCount(0);
        return nullptr;
    }
    for (std::size_t index = 0; index < entries; ++index) {
        storeEntry(array.get()[index], (*table)[index]);
    }
    tellCount(static_cast<int>(entries));
    return array.release();
}

bool SetDisplayResolutionNew(DisplayId display, Resolution request) {
    DisplayServices& services = tovra::platform::currentPlatform().displays();
    int entries = 0;
    services.numberOfDisplayModes(display, &entries);  // outside the guard
    if (entries <= 0) {
        return false;
    }
    return tovra::guarded(
        [&] {
            const std::optional<std::int32_t> modeNumber =
                firstMatchingModeNumber(services, display, request, entries);
            if (!modeNumber || *modeNumber == kUnselectable) {
                return false;
            }
            Configuration* config = nullptr;
            services.beginConfiguration(&config);  // status not read
            // A refused selection still completes the transaction, which then changes nothing.
            const bool selected = services.configureDisplayMode(config, display, *modeNumber) == 0;
            const bool completed = services.completeConfiguration(
                                       config, tovra::platform::kPermanentConfiguration) == 0;
            return selected && completed;
        },
        [](const PlatformException& exception) {
            tovra::logLine(tovra::messages::kSetResolutionException, exception.description());
            return false;
        });
}

}  // extern "C"
