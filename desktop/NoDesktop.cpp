/*
 * Serves a process without a desktop: one platform object hands out a service of each kind, and
 * those services answer at once with null, zero, false, an empty value or a failed status. Callers
 * therefore reach their ordinary failure paths without a test for this case. Memory, the standard
 * streams, the clock and the log still work, because they need no desktop. No desktop object is
 * ever created, so the release methods have nothing to do.
 */
#include "NoDesktop.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "LogPrefix.h"

namespace tovra::desktop {

namespace {

using platform::DisplayId;

// Must stay nonzero, as the callers of the configuration methods tell failure from success by the
// status alone.
constexpr int kFailure = 1000;  // a failed status, as the display services give it

// The answers agree with each other: display 0 as the main one, an empty list of displays, a null
// mode list and a count of 0 modes, so a loop over displays or modes ends before its first step.
// The methods that take a mode or a list ignore it, so null is fine here.
class NoDisplays : public platform::DisplayServices {
  public:
    DisplayId mainDisplayId() override { return 0; }
    std::uint32_t onlineDisplayList(std::uint32_t, DisplayId*) override { return 0; }
    double displayRotation(DisplayId) override { return 0; }
    platform::ModeList* copyAllDisplayModes(DisplayId) override { return nullptr; }
    std::int64_t modeCount(const platform::ModeList*) override { return 0; }
    const platform::DisplayMode* modeAt(const platform::ModeList*, std::int64_t) override {
        return nullptr;
    }
    void releaseModeList(platform::ModeList*) noexcept override {}
    platform::DisplayMode* copyDisplayMode(DisplayId) override { return nullptr; }
    void releaseDisplayMode(platform::DisplayMode*) noexcept override {}
    std::uint64_t modePixelWidth(const platform::DisplayMode*) override { return 0; }
    std::uint64_t modePixelHeight(const platform::DisplayMode*) override { return 0; }
    std::uint64_t modeWidth(const platform::DisplayMode*) override { return 0; }
    std::uint64_t modeHeight(const platform::DisplayMode*) override { return 0; }
    double modeRefreshRate(const platform::DisplayMode*) override { return 0; }
    int beginConfiguration(platform::Configuration** config) override {
        // The handle is cleared as well as the status returned, so a caller that looks at it after
        // the failure finds null and not an uninitialised pointer.
        if (config != nullptr) {
            *config = nullptr;
        }
        return kFailure;
    }
    int configureDisplayWithMode(platform::Configuration*, DisplayId,
                                 const platform::DisplayMode*) override {
        return kFailure;
    }
    int configureMirrorOfDisplay(platform::Configuration*, DisplayId, DisplayId) override {
        return kFailure;
    }
    int completeConfiguration(platform::Configuration*, int) override { return kFailure; }
    // Unlike beginConfiguration, the methods from here on leave their output untouched, so the
    // caller must look at the status before it reads the number or the description.
    int numberOfDisplayModes(DisplayId, int*) override { return kFailure; }
    int displayModeDescription(DisplayId, int, unsigned char*, int) override { return kFailure; }
    int currentDisplayMode(DisplayId, int*) override { return kFailure; }
    int configureDisplayMode(platform::Configuration*, DisplayId, int) override { return kFailure; }
    platform::DisplayObject* createDisplayObject(DisplayId) override { return nullptr; }
    void setOrientation(platform::DisplayObject*, int) override {}
    void releaseDisplayObject(platform::DisplayObject*) noexcept override {}
};

class NoScreens : public platform::Screens {
  public:
    std::vector<std::optional<platform::Frame>> screens() override { return {}; }
};

// Even conversions that need no desktop give nothing here: a valid path or valid UTF-8 text comes
// back without a value, the same as a malformed one.
class NoUrls : public platform::Urls {
  public:
    std::optional<platform::Url> urlWithString(const std::string&) override { return {}; }
    std::optional<platform::Url> fileUrlWithPath(const std::string&) override { return {}; }
    bool isFileUrl(const platform::Url&) override { return false; }
    std::optional<std::string> path(const platform::Url&) override { return {}; }
    std::optional<std::string> stringWithUtf8(const char*) override { return {}; }
};

// The change count stays at 0, so a host that polls it sees no change, and both writes report
// false, in keeping with the empty contents that a read finds afterwards.
class NoPasteboard : public platform::Pasteboard {
  public:
    std::int64_t changeCount() override { return 0; }
    std::vector<platform::PasteboardItem> items() override { return {}; }
    std::optional<std::string> stringForType(std::string_view) override { return {}; }
    void clearContents() override {}
    bool setStringForType(const std::string&, std::string_view) override { return false; }
    bool writeUrls(const std::vector<platform::Url>&) override { return false; }
    platform::Urls& urls() override { return urls_; }

  private:
    // Held as a member because urls() returns a reference, which has to outlive the call.
    NoUrls urls_;
};

// No application is handed out, neither as the frontmost one nor in the list, so the methods that
// take one ignore their argument. The icon steps fail one by one in the same way: no image, no
// bitmap, no PNG data, and no file written.
class NoWorkspace : public platform::Workspace {
  public:
    const platform::Application* frontmostApplication() override { return nullptr; }
    std::vector<const platform::Application*> runningApplications() override { return {}; }
    std::optional<std::string> localizedName(const platform::Application*) override { return {}; }
    std::optional<std::string> bundleIdentifier(const platform::Application*) override {
        return {};
    }
    int activationPolicy(const platform::Application*) override { return 0; }
    platform::Image* copyIcon(const platform::Application*) override { return nullptr; }
    void releaseImage(platform::Image*) noexcept override {}
    std::optional<platform::Bytes> imageData(const platform::Image*) override { return {}; }
    platform::Bitmap* createBitmap(const platform::Bytes&) override { return nullptr; }
    void releaseBitmap(platform::Bitmap*) noexcept override {}
    std::optional<platform::Bytes> pngData(const platform::Bitmap*) override { return {}; }
    std::optional<std::string> jsonText(const nlohmann::json&) override { return {}; }
    bool writeFileAtomically(const std::string&, const platform::Bytes&) override { return false; }
};

// Creating an event gives null, and the methods that would normally follow accept that null: the
// low-level form is null too, and posting or releasing it does nothing.
class NoEvents : public platform::Events {
  public:
    platform::Event* createOtherEvent(const platform::OtherEventFields&) override {
        return nullptr;
    }
    platform::LowLevelEvent* lowLevelForm(platform::Event*) override { return nullptr; }
    void postEvent(int, platform::LowLevelEvent*) override {}
    void releaseEvent(platform::Event*) noexcept override {}
    double secondsSinceLastEventType(int, std::uint32_t) override { return 0; }
};

class NoScripts : public platform::Scripts {
  public:
    platform::Script* createScript(const std::string&) override { return nullptr; }
    std::optional<std::string> executeScript(platform::Script*) override { return {}; }
    void releaseScript(platform::Script*) noexcept override {}
};

// What the process itself offers stays: memory, the two standard streams, the clock.
class NoDesktopSystem : public platform::System {
  public:
    // The block comes from malloc, so free is what gives it back; the result is null when memory
    // runs out.
    void* allocate(std::size_t bytes) override { return std::malloc(bytes); }
    void writeStandardOutput(const std::string& text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Standard output is usually fully buffered when it goes to a pipe or a file. Without the
        // flush the text could wait there until exit and appear after later lines of standard
        // error, which needs no flush as it is not fully buffered.
        std::fflush(stdout);
    }
    void writeStandardError(const std::string& text) override {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
    std::int64_t wallClockSeconds() override {
        return static_cast<std::int64_t>(std::time(nullptr));
    }
    // Returns at once, so a caller that waits in a loop gets no pause from it.
    void sleepMilliseconds(int) override {}
    int runShellCommand(const std::string&) override { return kFailedCommand; }
    int sleepNow() override { return kFailedCommand; }

  private:
    // The value is 256: its low seven bits are 0, which reads as a normal exit, and the next byte
    // holds the status 1. A plain 1 would read as a process ended by signal 1.
    static constexpr int kFailedCommand = 1 << 8;  // as system() reports an exit status of 1
};

class NoDesktopLog : public platform::Log {
  public:
    void write(const std::string& line) override { writeLogLine(line); }
};

// Owns its services by value, so the references it returns stay good for as long as the platform
// itself does.
class NoDesktopPlatform : public platform::Platform {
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
    NoDisplays displays_;
    NoScreens screens_;
    NoPasteboard pasteboard_;
    NoWorkspace workspace_;
    NoEvents events_;
    NoScripts scripts_;
    NoDesktopSystem system_;
    NoDesktopLog log_;
};

}  // namespace

// Built on the first call, which the language makes safe against several threads arriving
// together; later calls return the same object. The services add no state that changes, so threads
// can share them without a lock.
platform::Platform& noDesktop() {
    static NoDesktopPlatform platform;
    return platform;
}

// The prefix is added once at the front, so a line with line breaks of its own carries it on the
// first part only. The newline is added here and callers leave it out.
void writeLogLine(const std::string& line) {
    // One fwrite per line, so that lines of different threads do not interleave.
    const std::string written = common::logLinePrefix() + line + "\n";
    std::fwrite(written.data(), 1, written.size(), stderr);
}

}  // namespace tovra::desktop
