#pragma once
// Reading the CLIPBOARD selection: one conversion of the target we prefer, and the owner's TARGETS
// only when it refuses; large answers by INCR. Every wait has a deadline, so an owner that never
// answers, or stops halfway, costs a bounded wait and gives nothing; an owner that never ends its
// answer is stopped by the cap on what one read gathers.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "SelectionConnection.h"

namespace tovra::x11::clipboard {

// From the request to the owner's answer, and the whole of an answer in one property.
inline constexpr auto kReadDeadline = std::chrono::milliseconds(1000);
// An INCR transfer that brings no chunk for this long is given up.
inline constexpr auto kIncrStallLimit = std::chrono::milliseconds(300);
// An INCR transfer that keeps coming goes on past kReadDeadline while it brings at least this
// much a second on average (a local owner brings hundreds of times more): a trickle that would
// hold the host for ever is ended.
inline constexpr std::size_t kSlowestIncrRate = 1024 * 1024;
// The most that one read gathers, so that an owner that never ends its answer cannot take the
// host's memory; an answer larger than this gives nothing.
inline constexpr std::size_t kReadCap = std::size_t{512} * 1024 * 1024;

// What a read found. A failure (an owner that did not answer, a broken connection, an answer over
// the cap) has a reason for the log; an empty clipboard, a refused conversion or an answer we
// cannot use has none.
template <class T>
struct ReadResult {
    std::optional<T> value;
    std::string failure;
};

// Text as UTF-8: UTF8_STRING, else (when refused) the first the owner offers of
// text/plain;charset=utf-8, TEXT (in the encoding the owner answers with), STRING (Latin-1) and
// text/plain. An answer whose type or format is not text, or text that is not UTF-8, is none.
ReadResult<std::string> readText(SelectionConnection& connection);
// The URIs of text/uri-list, else of x-special/gnome-copied-files, in order.
ReadResult<std::vector<std::string>> readUris(SelectionConnection& connection);
// The paths of those URIs that are file URLs, decoded and joined by '\n' as they are split.
ReadResult<std::string> readFilePaths(SelectionConnection& connection);

}  // namespace tovra::x11::clipboard
