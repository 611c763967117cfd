#include "Verbs.h"

namespace tovra::host {

// Not built yet.
std::vector<Verb> applicationVerbs() { return {}; }

}  // namespace tovra::host
