#include "Verbs.h"

namespace tovra::host {

// Not built yet.
std::vector<Verb> modeVerbs() { return {}; }

}  // namespace tovra::host
