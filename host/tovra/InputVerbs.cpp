#include "Verbs.h"

namespace tovra::host {

// Not built yet.
std::vector<Verb> inputVerbs() { return {}; }

}  // namespace tovra::host
