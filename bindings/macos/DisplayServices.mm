// Display services onto CoreGraphics, the CGS mode-table functions and MonitorPanel's MPDisplay.
// Calls: CGMainDisplayID, CGGetOnlineDisplayList, CGDisplayRotation, CGDisplayCopyAllDisplayModes,
// CFArrayGetCount, CFArrayGetValueAtIndex, CFRelease, CGDisplayCopyDisplayMode,
// CGDisplayModeRelease, CGDisplayModeGet{PixelWidth,PixelHeight,Width,Height,RefreshRate},
// CG{Begin,Complete}DisplayConfiguration, CGConfigureDisplay{WithDisplayMode,MirrorOfDisplay},
// CGS{GetNumberOfDisplayModes,GetDisplayModeDescriptionOfLength,GetCurrentDisplayMode,
// ConfigureDisplayMode} (looked up with dlopen(RTLD_NOLOAD) and dlsym), NSClassFromString,
// MPDisplay initWithCGSDisplayID: and setOrientation:.
// Ownership: the mode array and the current mode are copies (Create/Copy rule), released here
// with CFRelease and CGDisplayModeRelease; a mode read from the array belongs to the array; the
// MPDisplay is retained across its handle and released with it; the handle of CoreGraphics that
// the lookup opens (the framework is loaded already) is closed when the process ends.
#import <CoreGraphics/CoreGraphics.h>
#import <Foundation/Foundation.h>

#include <dlfcn.h>

#include <string>

#include "Bridging.h"
#include "MacServices.h"
#include "PrivateDisplay.h"

namespace tovra::macos {
namespace {

using platform::Configuration;
using platform::DisplayId;
using platform::DisplayMode;
using platform::DisplayObject;
using platform::ModeList;

CFArrayRef arrayOf(const ModeList* modes) {
    return reinterpret_cast<CFArrayRef>(modes);
}

CGDisplayModeRef modeOf(const DisplayMode* mode) {
    return reinterpret_cast<CGDisplayModeRef>(const_cast<DisplayMode*>(mode));
}

CGDisplayConfigRef configOf(Configuration* config) {
    return reinterpret_cast<CGDisplayConfigRef>(config);
}

constexpr char kCoreGraphicsPath[] =
    "/System/Library/Frameworks/CoreGraphics.framework/Versions/A/CoreGraphics";

// CoreGraphics as dlsym sees it: its own symbols and those of the libraries it re-exports.
class CoreGraphicsImage {
  public:
    CoreGraphicsImage() : handle_(dlopen(kCoreGraphicsPath, RTLD_LAZY | RTLD_NOLOAD)) {}
    ~CoreGraphicsImage() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    CoreGraphicsImage(const CoreGraphicsImage&) = delete;
    CoreGraphicsImage& operator=(const CoreGraphicsImage&) = delete;

    void* symbol(const char* name) const {
        return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
    }

  private:
    void* handle_;
};

const CoreGraphicsImage& coreGraphics() {
    static const CoreGraphicsImage image;
    return image;
}

// The private function of that name, or null; a missing one is logged once, when first looked up.
template <typename Function>
Function* privateFunction(const char* name) {
    auto* function = reinterpret_cast<Function*>(coreGraphics().symbol(name));
    if (function == nullptr) {
        log().write(std::string("无法找到 CoreGraphics 的私有函数: ") + name);
    }
    return function;
}

struct PrivateFunctions {
    NumberOfDisplayModesFunction* numberOfDisplayModes =
        privateFunction<NumberOfDisplayModesFunction>("CGSGetNumberOfDisplayModes");
    DisplayModeDescriptionFunction* displayModeDescription =
        privateFunction<DisplayModeDescriptionFunction>("CGSGetDisplayModeDescriptionOfLength");
    CurrentDisplayModeFunction* currentDisplayMode =
        privateFunction<CurrentDisplayModeFunction>("CGSGetCurrentDisplayMode");
    ConfigureDisplayModeFunction* configureDisplayMode =
        privateFunction<ConfigureDisplayModeFunction>("CGSConfigureDisplayMode");
};

// Looked up once per process, on first use.
const PrivateFunctions& privateFunctions() {
    static const PrivateFunctions functions;
    return functions;
}

// A missing private function is a refused call: its outputs stay as they are.
template <typename Function, typename... Arguments>
int callPrivate(Function* function, Arguments... arguments) {
    if (function == nullptr) {
        return static_cast<int>(kCGErrorNotImplemented);
    }
    return static_cast<int>(function(arguments...));
}

class MacDisplayServices final : public platform::DisplayServices {
  public:
    DisplayId mainDisplayId() override {
        return translatingExceptions([] { return CGMainDisplayID(); });
    }

    std::uint32_t onlineDisplayList(std::uint32_t capacity, DisplayId* displays) override {
        return translatingExceptions([&] {
            std::uint32_t count = 0;
            CGGetOnlineDisplayList(capacity, displays, &count);
            return count;
        });
    }

    double displayRotation(DisplayId display) override {
        return translatingExceptions([&] { return CGDisplayRotation(display); });
    }

    ModeList* copyAllDisplayModes(DisplayId display) override {
        return translatingExceptions([&] {
            const CFArrayRef modes = CGDisplayCopyAllDisplayModes(display, nullptr);
            return reinterpret_cast<ModeList*>(const_cast<__CFArray*>(modes));
        });
    }

    std::int64_t modeCount(const ModeList* modes) override {
        return translatingExceptions(
            [&] { return static_cast<std::int64_t>(CFArrayGetCount(arrayOf(modes))); });
    }

    const DisplayMode* modeAt(const ModeList* modes, std::int64_t index) override {
        return translatingExceptions([&] {
            return static_cast<const DisplayMode*>(
                CFArrayGetValueAtIndex(arrayOf(modes), static_cast<CFIndex>(index)));
        });
    }

    void releaseModeList(ModeList* modes) noexcept override {
        if (modes != nullptr) {
            inAutoreleasePool([&] { CFRelease(arrayOf(modes)); });
        }
    }

    DisplayMode* copyDisplayMode(DisplayId display) override {
        return translatingExceptions(
            [&] { return reinterpret_cast<DisplayMode*>(CGDisplayCopyDisplayMode(display)); });
    }

    void releaseDisplayMode(DisplayMode* mode) noexcept override {
        inAutoreleasePool([&] { CGDisplayModeRelease(modeOf(mode)); });  // accepts NULL
    }

    std::uint64_t modePixelWidth(const DisplayMode* mode) override {
        return translatingExceptions([&] { return CGDisplayModeGetPixelWidth(modeOf(mode)); });
    }
    std::uint64_t modePixelHeight(const DisplayMode* mode) override {
        return translatingExceptions([&] { return CGDisplayModeGetPixelHeight(modeOf(mode)); });
    }
    std::uint64_t modeWidth(const DisplayMode* mode) override {
        return translatingExceptions([&] { return CGDisplayModeGetWidth(modeOf(mode)); });
    }
    std::uint64_t modeHeight(const DisplayMode* mode) override {
        return translatingExceptions([&] { return CGDisplayModeGetHeight(modeOf(mode)); });
    }
    double modeRefreshRate(const DisplayMode* mode) override {
        return translatingExceptions([&] { return CGDisplayModeGetRefreshRate(modeOf(mode)); });
    }

    int beginConfiguration(Configuration** config) override {
        return translatingExceptions([&] {
            CGDisplayConfigRef opened = nullptr;
            const CGError status = CGBeginDisplayConfiguration(&opened);
            *config = reinterpret_cast<Configuration*>(opened);
            return static_cast<int>(status);
        });
    }

    int configureDisplayWithMode(Configuration* config, DisplayId display,
                                 const DisplayMode* mode) override {
        return translatingExceptions([&] {
            return static_cast<int>(CGConfigureDisplayWithDisplayMode(configOf(config), display,
                                                                      modeOf(mode), nullptr));
        });
    }

    int configureMirrorOfDisplay(Configuration* config, DisplayId display,
                                 DisplayId master) override {
        return translatingExceptions([&] {
            return static_cast<int>(
                CGConfigureDisplayMirrorOfDisplay(configOf(config), display, master));
        });
    }

    int completeConfiguration(Configuration* config, int option) override {
        return translatingExceptions([&] {
            return static_cast<int>(CGCompleteDisplayConfiguration(
                configOf(config), static_cast<CGConfigureOption>(option)));
        });
    }

    int numberOfDisplayModes(DisplayId display, int* count) override {
        return translatingExceptions(
            [&] { return callPrivate(privateFunctions().numberOfDisplayModes, display, count); });
    }

    int displayModeDescription(DisplayId display, int index, unsigned char* description,
                               int length) override {
        return translatingExceptions([&] {
            return callPrivate(privateFunctions().displayModeDescription, display, index,
                               static_cast<void*>(description), length);
        });
    }

    int currentDisplayMode(DisplayId display, int* index) override {
        return translatingExceptions(
            [&] { return callPrivate(privateFunctions().currentDisplayMode, display, index); });
    }

    int configureDisplayMode(Configuration* config, DisplayId display, int modeNumber) override {
        return translatingExceptions([&] {
            return callPrivate(privateFunctions().configureDisplayMode, configOf(config), display,
                               modeNumber);
        });
    }

    DisplayObject* createDisplayObject(DisplayId display) override {
        return translatingExceptions([&]() -> DisplayObject* {
            Class displayClass = NSClassFromString(@"MPDisplay");
            if (displayClass == nil ||
                ![displayClass instancesRespondToSelector:@selector(initWithCGSDisplayID:)] ||
                ![displayClass instancesRespondToSelector:@selector(setOrientation:)]) {
                return nullptr;
            }
            id<TovraMonitorPanelDisplay> object =
                [(id<TovraMonitorPanelDisplay>)[displayClass alloc] initWithCGSDisplayID:display];
            return static_cast<DisplayObject*>((__bridge_retained void*)object);
        });
    }

    void setOrientation(DisplayObject* object, int degrees) override {
        translatingExceptions([&] {
            [(__bridge id<TovraMonitorPanelDisplay>)static_cast<void*>(object)
                setOrientation:degrees];
        });
    }

    void releaseDisplayObject(DisplayObject* object) noexcept override {
        if (object != nullptr) {
            inAutoreleasePool([&] { (void)(__bridge_transfer id) static_cast<void*>(object); });
        }
    }
};

}  // namespace

platform::DisplayServices& displayServices() {
    static MacDisplayServices services;
    return services;
}

}  // namespace tovra::macos
