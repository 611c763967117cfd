#include "WlrootsLog.h"
#include "WlrootsPasteboard.h"
#include "WlrootsPlatform.h"

namespace tovra::wlroots {

WlrootsPasteboard::WlrootsPasteboard()
    : DataControlPasteboard([](const std::string& line) { wlrootsLog(line); },
                            [] { return privateFolder(); }) {}

}  // namespace tovra::wlroots
