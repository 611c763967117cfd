// Scripts onto Foundation's NSAppleScript, inside an autorelease pool.
// Calls: -[NSAppleScript initWithSource:], executeAndReturnError:, -[NSDictionary description],
// pthread_main_np, @autoreleasepool (objc_autoreleasePoolPush/Pop).
// Ownership: the script is retained across its handle and released with it; the error
// dictionary and the run's result are autoreleased into the pool of the seam operation that ran
// it, inside the one that runInReleaseScope opens.
// Threads: NSAppleScript may be used only from the main thread (Threading Programming Guide,
// "Thread Safety Summary"). Off it no script is made and the log gets one line: handing the run
// to the main queue would deadlock a host whose main thread waits for this one or runs no run
// loop, and the library cannot tell whether it does.
#import <Foundation/Foundation.h>

#include <pthread.h>

#include "Bridging.h"
#include "MacServices.h"

namespace tovra::macos {
namespace {

using platform::Script;

class MacScripts final : public platform::Scripts {
  public:
    Script* createScript(const std::string& source) override {
        return translatingExceptions([&]() -> Script* {
            if (pthread_main_np() == 0) {
                log().write("AppleScript 只能在主线程运行");
                return nullptr;
            }
            NSString* text = stringFromUtf8(source);
            if (text == nil) {
                return nullptr;
            }
            NSAppleScript* script = [[NSAppleScript alloc] initWithSource:text];
            return static_cast<Script*>((__bridge_retained void*)script);
        });
    }

    std::optional<std::string> executeScript(Script* script) override {
        return translatingExceptions([&]() -> std::optional<std::string> {
            NSDictionary* errorInformation = nil;
            [(__bridge NSAppleScript*)static_cast<void*>(script)
                executeAndReturnError:&errorInformation];
            if (errorInformation == nil) {
                return std::nullopt;
            }
            return utf8(errorInformation.description).value_or("");
        });
    }

    void releaseScript(Script* script) noexcept override {
        if (script != nullptr) {
            inAutoreleasePool(
                [&] { (void)(__bridge_transfer NSAppleScript*)static_cast<void*>(script); });
        }
    }

    void runInReleaseScope(const std::function<void()>& body) override {
        @autoreleasepool {
            body();
        }
    }
};

}  // namespace

platform::Scripts& scripts() {
    static MacScripts service;
    return service;
}

}  // namespace tovra::macos
