#pragma once
// The display component as the display algorithms see it. Handles are the platform's own objects;
// the library wraps each one it obtains in an owner (see Owned.h) so that it is released on every
// path.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ModeDescription.h"
#include "Screens.h"

namespace tovra::platform {

using DisplayId = std::uint32_t;

// The handles are empty bases: each binding derives its own in its own namespace and casts back,
// so that bindings with different layouts never complete one type (and can share a process).
// The library only passes them on; it never makes or deletes one.
struct ModeList {};       // a copied array of display modes, owned by whoever copied it
struct DisplayMode {};    // one display mode; owned only when copied with copyDisplayMode
struct Configuration {};  // an open display-configuration transaction
struct DisplayObject {};  // the platform's per-display object that accepts rotation requests

inline constexpr int kPermanentConfiguration = 2;  // completion option: keep across sessions

class DisplayServices {
  public:
    virtual ~DisplayServices() = default;

    virtual DisplayId mainDisplayId() = 0;
    // Fills up to capacity identifiers and returns how many displays were listed.
    virtual std::uint32_t onlineDisplayList(std::uint32_t capacity, DisplayId* displays) = 0;
    virtual double displayRotation(DisplayId display) = 0;

    // The public mode list: a new list owned by the caller, or null.
    virtual ModeList* copyAllDisplayModes(DisplayId display) = 0;
    virtual std::int64_t modeCount(const ModeList* modes) = 0;
    // The mode at index, owned by the list.
    virtual const DisplayMode* modeAt(const ModeList* modes, std::int64_t index) = 0;
    virtual void releaseModeList(ModeList* modes) noexcept = 0;

    // The current mode, owned by the caller, or null. Accessors and release accept null.
    virtual DisplayMode* copyDisplayMode(DisplayId display) = 0;
    virtual void releaseDisplayMode(DisplayMode* mode) noexcept = 0;
    virtual std::uint64_t modePixelWidth(const DisplayMode* mode) = 0;
    virtual std::uint64_t modePixelHeight(const DisplayMode* mode) = 0;
    virtual std::uint64_t modeWidth(const DisplayMode* mode) = 0;   // points
    virtual std::uint64_t modeHeight(const DisplayMode* mode) = 0;  // points
    virtual double modeRefreshRate(const DisplayMode* mode) = 0;

    // Transactions: begin, configure, complete. Statuses are 0 on success. A begun configuration
    // is never cancelled; completing it ends it.
    virtual int beginConfiguration(Configuration** config) = 0;
    virtual int configureDisplayWithMode(Configuration* config, DisplayId display,
                                         const DisplayMode* mode) = 0;
    virtual int configureMirrorOfDisplay(Configuration* config, DisplayId display,
                                         DisplayId master) = 0;
    virtual int completeConfiguration(Configuration* config, int option) = 0;

    // The private mode table, addressed by index; descriptions are kModeDescriptionLength bytes.
    virtual int numberOfDisplayModes(DisplayId display, int* count) = 0;
    virtual int displayModeDescription(DisplayId display, int index, unsigned char* description,
                                       int length) = 0;
    virtual int currentDisplayMode(DisplayId display, int* index) = 0;
    virtual int configureDisplayMode(Configuration* config, DisplayId display, int modeNumber) = 0;

    // Rotation is requested through the display object, outside any transaction.
    virtual DisplayObject* createDisplayObject(DisplayId display) = 0;  // may be null
    virtual void setOrientation(DisplayObject* object, int degrees) = 0;
    virtual void releaseDisplayObject(DisplayObject* object) noexcept = 0;  // accepts null

    // Whole jobs. The defaults do them through the operations above; a desktop that can answer
    // at once overrides them.

    // Every entry of the private mode table in index order; none when the table's size is
    // negative (the display cannot say). An entry whose description is refused is all zeros.
    virtual std::optional<std::vector<ModeDescription>> modeTable(DisplayId display) {
        int count = 0;
        numberOfDisplayModes(display, &count);
        if (count < 0) {
            return std::nullopt;
        }
        std::vector<ModeDescription> entries;
        entries.reserve(static_cast<std::size_t>(count));
        for (int index = 0; index < count; ++index) {
            ModeDescriptionBytes bytes{};
            displayModeDescription(display, index, bytes.data(), kModeDescriptionLength);
            entries.push_back(decodeModeDescription(bytes.data()));
        }
        return entries;
    }

    // What the desktop calls the display ("DP-1", "HDMI-A-1"), and its frame in the desktop's
    // coordinates (points, origin at the main display's top left); none when it cannot say.
    virtual std::optional<std::string> displayName(DisplayId /*display*/) { return std::nullopt; }
    virtual std::optional<Frame> displayFrame(DisplayId /*display*/) { return std::nullopt; }
};

}  // namespace tovra::platform
