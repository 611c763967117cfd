#pragma once
// The display component as the display algorithms see it. Handles are the platform's own objects;
// the library wraps each one it obtains in an owner (see Owned.h) so that it is released on every
// path.
#include <cstdint>

namespace tovra::platform {

using DisplayId = std::uint32_t;

struct ModeList;       // a copied array of display modes, owned by whoever copied it
struct DisplayMode;    // one display mode; owned only when copied with copyDisplayMode
struct Configuration;  // an open display-configuration transaction
struct DisplayObject;  // the platform's per-display object that accepts rotation requests

inline constexpr int kPermanentConfiguration = 2;  // completion option: keep across sessions
inline constexpr int kModeDescriptionLength = 212;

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
};

}  // namespace tovra::platform
