#pragma once
// What the macOS service files share: UTF-8 text to and from string objects, bytes out of data
// objects, and the rule that an NSException reaching the seam becomes the platform exception
// (any other exception passes unchanged).
#import <Foundation/Foundation.h>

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

// Runs body; an NSException that leaves it is rethrown as the platform exception, its
// description as the reason.
template <typename Body>
auto translatingExceptions(Body&& body) -> decltype(body()) {
    @try {
        return body();
    } @catch (NSException* exception) {
        throw platform::PlatformException(utf8(exception.name).value_or(""),
                                          utf8(exception.description).value_or(""));
    }
}

}  // namespace tovra::macos
