/*
 * Declares the display, screen, system and log services and joins them with the pasteboard,
 * workspace, event and script services in one platform object. A caller gets that object from
 * virtualPlatform() and asks it for a service, which it hands out by reference. The four services
 * declared here hold no data of their own: what they read and change is in the shared Desktop, so
 * two instances would see the same state.
 */
#pragma once
// The virtual desktop as a platform: every seam service, answering from the one Desktop.
#include "Desktop.h"
#include "Platform.h"

namespace tovra::virtualdesktop {

// Taken from the seam's constant and not repeated as a number, so that the two cannot drift apart.
inline constexpr int kDescriptionLength = platform::kModeDescriptionLength;

// Objects go out as raw pointers and come back through the matching release method. The release
// methods are noexcept, so a caller can use them in destructors and while an exception unwinds.
class VirtualDisplayServices : public platform::DisplayServices {
  public:
    DisplayId mainDisplayId() override;
    std::uint32_t onlineDisplayList(std::uint32_t capacity, DisplayId* displays) override;
    double displayRotation(DisplayId display) override;
    platform::ModeList* copyAllDisplayModes(DisplayId display) override;
    std::int64_t modeCount(const platform::ModeList* modes) override;
    // The mode comes back as a pointer to const, unlike that of copyDisplayMode, so it cannot be
    // passed to releaseDisplayMode without a cast.
    const platform::DisplayMode* modeAt(const platform::ModeList* modes,
                                        std::int64_t index) override;
    void releaseModeList(platform::ModeList* modes) noexcept override;
    platform::DisplayMode* copyDisplayMode(DisplayId display) override;
    void releaseDisplayMode(platform::DisplayMode* mode) noexcept override;
    std::uint64_t modePixelWidth(const platform::DisplayMode* mode) override;
    std::uint64_t modePixelHeight(const platform::DisplayMode* mode) override;
    std::uint64_t modeWidth(const platform::DisplayMode* mode) override;
    std::uint64_t modeHeight(const platform::DisplayMode* mode) override;
    double modeRefreshRate(const platform::DisplayMode* mode) override;
    // Hands the configuration back through the pointer argument; the configure calls and
    // completeConfiguration then take that same object.
    int beginConfiguration(platform::Configuration** config) override;
    int configureDisplayWithMode(platform::Configuration* config, DisplayId display,
                                 const platform::DisplayMode* mode) override;
    int configureMirrorOfDisplay(platform::Configuration* config, DisplayId display,
                                 DisplayId master) override;
    int completeConfiguration(platform::Configuration* config, int option) override;
    int numberOfDisplayModes(DisplayId display, int* count) override;
    int displayModeDescription(DisplayId display, int index, unsigned char* description,
                               int length) override;
    int currentDisplayMode(DisplayId display, int* index) override;
    int configureDisplayMode(platform::Configuration* config, DisplayId display,
                             int modeNumber) override;
    platform::DisplayObject* createDisplayObject(DisplayId display) override;
    void setOrientation(platform::DisplayObject* object, int degrees) override;
    void releaseDisplayObject(platform::DisplayObject* object) noexcept override;
    std::optional<platform::Frame> displayFrame(DisplayId display) override;
};

class VirtualScreens : public platform::Screens {
  public:
    // Each element is optional, so a screen without a frame still keeps its place in the list.
    std::vector<std::optional<platform::Frame>> screens() override;
};

class VirtualSystem : public platform::System {
  public:
    void* allocate(std::size_t bytes) override;
    void writeStandardOutput(const std::string& text) override;
    void writeStandardError(const std::string& text) override;
    // Reading has a side effect: each call moves the virtual clock on by the desktop's step per
    // read.
    std::int64_t wallClockSeconds() override;
    void sleepMilliseconds(int milliseconds) override;
    int runShellCommand(const std::string& commandLine) override;
    // Goes through runShellCommand, so a fault set for that name decides the result here too.
    int sleepNow() override;
};

class VirtualLog : public platform::Log {
  public:
    void write(const std::string& line) override;
};

class VirtualPlatform : public platform::Platform {
  public:
    platform::DisplayServices& displays() override { return displays_; }
    platform::Screens& screens() override { return screens_; }
    platform::Pasteboard& pasteboard() override { return pasteboard_; }
    platform::Workspace& workspace() override { return workspace_; }
    platform::Events& events() override { return events_; }
    platform::Scripts& scripts() override { return scripts_; }
    platform::System& system() override { return system_; }
    platform::Log& log() override { return log_; }

  private:
    // Held by value, so a reference from the accessors above stays valid for as long as the
    // platform object lives.
    VirtualDisplayServices displays_;
    VirtualScreens screens_;
    VirtualPasteboard pasteboard_;
    VirtualWorkspace workspace_;
    VirtualEvents events_;
    VirtualScripts scripts_;
    VirtualSystem system_;
    VirtualLog log_;
};

// Drops every platform object still alive (on reset).
void forgetDisplayObjects();

}  // namespace tovra::virtualdesktop

namespace tovra::virtualdesktop::exported {
// The platform that the virtual flavor of the library binds to. Exported only in the private
// version node of exports.map, never as part of the control API.
__attribute__((visibility("default"))) platform::Platform& virtualPlatform();
}  // namespace tovra::virtualdesktop::exported
