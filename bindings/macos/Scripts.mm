// Scripts onto Foundation's NSAppleScript, inside an autorelease pool.
// Calls: -[NSAppleScript initWithSource:], executeAndReturnError:, -[NSDictionary description],
// @autoreleasepool (objc_autoreleasePoolPush/Pop).
// Ownership: the script is retained across its handle and released with it; the error
// dictionary and the run's result are autoreleased into the pool that runInReleaseScope opens.
#import <Foundation/Foundation.h>

#include "Bridging.h"
#include "MacServices.h"

namespace tovra::macos {
namespace {

using platform::Script;

class MacScripts final : public platform::Scripts {
  public:
    Script* createScript(const std::string& source) override {
        return translatingExceptions([&]() -> Script* {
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
            (void)(__bridge_transfer NSAppleScript*)static_cast<void*>(script);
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
