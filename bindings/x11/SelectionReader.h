#pragma once
// Reading the CLIPBOARD selection: the owner's TARGETS first, then one conversion in our order of
// preference, large answers by INCR. Every read has a deadline, so an owner that never answers,
// or stops halfway, costs a bounded wait and gives nothing.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "SelectionConnection.h"

namespace tovra::x11::clipboard {

// The whole read, from the request of TARGETS to the last byte.
inline constexpr auto kReadDeadline = std::chrono::milliseconds(1000);
// An INCR transfer that brings no chunk for this long is given up.
inline constexpr auto kIncrStallLimit = std::chrono::milliseconds(300);

// What a read found. A failure (an owner that did not answer, a broken connection) has a reason
// for the log; an empty clipboard, a refused conversion or an answer we cannot use has none.
template <class T>
struct ReadResult {
    std::optional<T> value;
    std::string failure;
};

// Text as UTF-8: UTF8_STRING, else text/plain;charset=utf-8, else STRING (Latin-1). Nothing when
// the text is not UTF-8.
ReadResult<std::string> readText(SelectionConnection& connection);
// The URIs of text/uri-list, else of x-special/gnome-copied-files, in order.
ReadResult<std::vector<std::string>> readUris(SelectionConnection& connection);

}  // namespace tovra::x11::clipboard
