// The diagnostic log onto Foundation's NSLog. Calls: NSLog.
// Ownership: the line's string object lives for the call only, in the call's own pool.
#import <Foundation/Foundation.h>

#include "Bridging.h"
#include "MacServices.h"

namespace tovra::macos {
namespace {

class MacLog final : public platform::Log {
  public:
    // The library formats the line itself; NSLog only prints it.
    void write(const std::string& line) override {
        translatingExceptions([&] { NSLog(@"%@", stringFromUtf8(line)); });
    }
};

}  // namespace

platform::Log& log() {
    static MacLog service;
    return service;
}

}  // namespace tovra::macos
