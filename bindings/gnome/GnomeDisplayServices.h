/*
 * Declares the GNOME side of the display interface, where callers name a display by its id and
 * reach modes, configurations and display objects through pointers. A mode list is walked by count
 * and index and then released, while changes to displays go through a configuration that is begun,
 * filled and completed. The class declares no data members, so the object itself remembers nothing
 * between calls.
 */
#pragma once
// The display services over org.gnome.Mutter.DisplayConfig: a display is a monitor (a connector
// and what it shows), its modes the monitor's, its frame its logical monitor's.
#include "DisplayServices.h"

namespace tovra::gnome {

using platform::DisplayId;

class GnomeDisplayServices : public platform::DisplayServices {
  public:
    DisplayId mainDisplayId() override;
    std::uint32_t onlineDisplayList(std::uint32_t capacity, DisplayId* displays) override;
    double displayRotation(DisplayId display) override;
    platform::ModeList* copyAllDisplayModes(DisplayId display) override;
    std::int64_t modeCount(const platform::ModeList* modes) override;
    // The pointer is const and so does not fit releaseDisplayMode, which takes a non-const one;
    // only the result of copyDisplayMode fits there.
    const platform::DisplayMode* modeAt(const platform::ModeList* modes,
                                        std::int64_t index) override;
    // An exception that leaves a noexcept function ends the program, so the implementation has to
    // deal with its failures inside.
    void releaseModeList(platform::ModeList* modes) noexcept override;
    platform::DisplayMode* copyDisplayMode(DisplayId display) override;
    void releaseDisplayMode(platform::DisplayMode* mode) noexcept override;
    std::uint64_t modePixelWidth(const platform::DisplayMode* mode) override;
    std::uint64_t modePixelHeight(const platform::DisplayMode* mode) override;
    std::uint64_t modeWidth(const platform::DisplayMode* mode) override;
    std::uint64_t modeHeight(const platform::DisplayMode* mode) override;
    double modeRefreshRate(const platform::DisplayMode* mode) override;
    // The configuration is handed out through the pointer argument, since the return value is an
    // int; the configure calls and completeConfiguration then take that pointer.
    int beginConfiguration(platform::Configuration** config) override;
    int configureDisplayWithMode(platform::Configuration* config, DisplayId display,
                                 const platform::DisplayMode* mode) override;
    int configureMirrorOfDisplay(platform::Configuration* config, DisplayId display,
                                 DisplayId master) override;
    int completeConfiguration(platform::Configuration* config, int option) override;
    // This call and the ones down to configureDisplayMode name a mode by number, not by pointer.
    int numberOfDisplayModes(DisplayId display, int* count) override;
    int displayModeDescription(DisplayId display, int index, unsigned char* description,
                               int length) override;
    int currentDisplayMode(DisplayId display, int* index) override;
    int configureDisplayMode(platform::Configuration* config, DisplayId display,
                             int modeNumber) override;
    platform::DisplayObject* createDisplayObject(DisplayId display) override;
    void setOrientation(platform::DisplayObject* object, int degrees) override;
    void releaseDisplayObject(platform::DisplayObject* object) noexcept override;
    std::optional<std::vector<platform::ModeDescription>> modeTable(DisplayId display) override;
    std::optional<std::string> displayName(DisplayId display) override;
    std::optional<platform::Frame> displayFrame(DisplayId display) override;
};

}  // namespace tovra::gnome
