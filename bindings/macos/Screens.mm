// Screens onto AppKit's NSScreen. Calls: +[NSScreen screens], -[NSScreen frame].
// Ownership: the array and its screens belong to AppKit (autoreleased); only frames are copied.
#import <AppKit/AppKit.h>

#include "Bridging.h"
#include "MacServices.h"

namespace tovra::macos {
namespace {

class MacScreens final : public platform::Screens {
  public:
    std::vector<std::optional<platform::Frame>> screens() override {
        return translatingExceptions([] {
            std::vector<std::optional<platform::Frame>> frames;
            for (NSScreen* screen in [NSScreen screens]) {
                const NSRect frame = screen.frame;
                frames.push_back(platform::Frame{frame.origin.x, frame.origin.y, frame.size.width,
                                                 frame.size.height});
            }
            return frames;
        });
    }
};

}  // namespace

platform::Screens& screens() {
    static MacScreens service;
    return service;
}

}  // namespace tovra::macos
