#pragma once
// Formatting of the catalogue's lines: printf conversions, plus "%@" for an object's description.
#include <cstdio>
#include <string>
#include <type_traits>

#include "Platform.h"

namespace tovra {

namespace detail {

std::string toPrintfFormat(const char* format);  // "%@" becomes "%s"
// line becomes the format with its one conversion, a "%@", replaced by the text; false (line as
// it was) for any other format.
bool substituteOnlyObject(const char* format, const std::string& text, std::string& line);

template <typename T>
auto printfArgument(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return value.c_str();
    } else {
        return value;
    }
}

}  // namespace detail

template <typename... Args>
std::string formatMessage(const char* format, const Args&... args) {
    // A line per file names each with "%@": put together without printf's passes over the text.
    if constexpr (sizeof...(Args) == 1 && (std::is_same_v<Args, std::string> && ...)) {
        if (std::string line; detail::substituteOnlyObject(format, args..., line)) {
            return line;
        }
    }
    const std::string printfFormat = detail::toPrintfFormat(format);
    if constexpr (sizeof...(Args) == 0) {
        return printfFormat;
    } else {
        const int length =
            std::snprintf(nullptr, 0, printfFormat.c_str(), detail::printfArgument(args)...);
        if (length <= 0) {
            return {};
        }
        std::string text(static_cast<std::size_t>(length), '\0');
        std::snprintf(text.data(), text.size() + 1, printfFormat.c_str(),
                      detail::printfArgument(args)...);
        return text;
    }
}

// One line in the platform's diagnostic log.
template <typename... Args>
void logLine(const char* format, const Args&... args) {
    if constexpr (sizeof...(Args) == 1 && (std::is_same_v<Args, std::string> && ...)) {
        // A line per file: put together in this thread's buffer, which the next line reuses.
        thread_local std::string line;
        if (detail::substituteOnlyObject(format, args..., line)) {
            platform::currentPlatform().log().write(line);
            return;
        }
    }
    platform::currentPlatform().log().write(formatMessage(format, args...));
}

// True when the desktop lacks the feature altogether; its reason is then the call's log line.
inline bool unavailableLogged(platform::Feature feature) {
    platform::Platform& platform = platform::currentPlatform();
    if (const std::optional<std::string> reason = platform.unavailable(feature)) {
        platform.log().write(*reason);
        return true;
    }
    return false;
}

}  // namespace tovra
