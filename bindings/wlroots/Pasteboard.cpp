/*
 * Builds the pasteboard, handing its base a callback that logs each line.
 */
#include "WlrootsLog.h"
#include "WlrootsPasteboard.h"

namespace tovra::wlroots {

WlrootsPasteboard::WlrootsPasteboard()
    : DataControlPasteboard([](const std::string& line) { wlrootsLog(line); }) {}

}  // namespace tovra::wlroots
