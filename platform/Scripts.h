#pragma once
// The script engine: a script made from source text, run once, its error information read back
// as the platform describes it.
#include <functional>
#include <optional>
#include <string>

namespace tovra::platform {

// An empty base that each binding derives from in its own namespace (see DisplayServices.h).
struct Script {};  // a script object, owned by whoever created it

class Scripts {
  public:
    virtual ~Scripts() = default;
    // A new script owned by the caller from UTF-8 source, or null.
    virtual Script* createScript(const std::string& source) = 0;
    // Compiles if need be and runs the script, discarding its result. The description of the
    // error information when compiling or running produced any.
    virtual std::optional<std::string> executeScript(Script* script) = 0;
    virtual void releaseScript(Script* script) noexcept = 0;  // accepts null
    // Runs body inside a deferred-release scope where the platform has one (an autorelease pool
    // on a Mac), so that what the script's run left for deferred release ends with the call.
    virtual void runInReleaseScope(const std::function<void()>& body) { body(); }
};

}  // namespace tovra::platform
