#pragma once
// What the macOS service files share: UTF-8 text to and from string objects, bytes out of data
// objects, the autorelease pool around each seam operation's platform work, and the rule that an
// NSException reaching the seam becomes the platform exception (any other exception passes
// unchanged).
#import <Foundation/Foundation.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "PlatformException.h"
#include "Workspace.h"

namespace tovra::macos {

// A new string object of the bytes, or nil when they are not UTF-8.
inline NSString* stringFromUtf8(const std::string& text) {
    return [[NSString alloc] initWithBytes:text.data()
                                    length:text.size()
                                  encoding:NSUTF8StringEncoding];
}

// The string's UTF-8 bytes; none for nil or a string that has no UTF-8 form.
inline std::optional<std::string> utf8(NSString* string) {
    NSData* data = [string dataUsingEncoding:NSUTF8StringEncoding];
    if (data == nil) {
        return std::nullopt;
    }
    return std::string(static_cast<const char*>(data.bytes), data.length);
}

inline std::optional<platform::Bytes> bytes(NSData* data) {
    if (data == nil) {
        return std::nullopt;
    }
    const auto* first = static_cast<const std::uint8_t*>(data.bytes);
    return platform::Bytes(first, first + data.length);
}

inline NSData* dataFromBytes(const platform::Bytes& bytes) {
    return [NSData dataWithBytes:bytes.data() length:bytes.size()];
}

// The platform exception that tells of the NSException, its description as the reason.
inline platform::PlatformException platformException(NSException* exception) {
    @autoreleasepool {
        return platform::PlatformException(utf8(exception.name).value_or(""),
                                           utf8(exception.description).value_or(""));
    }
}

// Runs body, the platform work of one seam operation, inside an autorelease pool of its own, so
// that what the frameworks autorelease during it ends when it returns, whether or not the host's
// thread has a pool (a thread of a host that is not a Cocoa program has none, and its main thread
// never drains one). Nothing autoreleased may leave body: handles are retained across it. An
// NSException that leaves body is rethrown as the platform exception, its description as the
// reason; any other exception passes unchanged. Both are caught inside the pool and rethrown
// after it has been drained: an exception that crossed @autoreleasepool would skip the drain.
template <typename Body>
auto translatingExceptions(Body&& body) -> decltype(body()) {
    std::optional<platform::PlatformException> translated;
    std::exception_ptr passing;
    @autoreleasepool {
        try {
            @try {
                return body();
            } @catch (NSException* exception) {
                translated.emplace(platformException(exception));
            }
        } catch (...) {
            passing = std::current_exception();
        }
    }
    if (passing) {
        std::rethrow_exception(passing);
    }
    throw *translated;
}

// For the only objects the library hands to the host under deferred release (the clipboard
// watcher's answers): body runs in no pool of ours, so what it autoreleases lives in the host's
// current pool. An NSException is translated as above.
template <typename Body>
auto handingOutToHostPool(Body&& body) -> decltype(body()) {
    @try {
        return body();
    } @catch (NSException* exception) {
        throw platformException(exception);
    }
}

// For the noexcept releases: the last release of an object may autorelease on its way out.
template <typename Body>
void inAutoreleasePool(Body&& body) noexcept {
    @autoreleasepool {
        body();
    }
}

}  // namespace tovra::macos
