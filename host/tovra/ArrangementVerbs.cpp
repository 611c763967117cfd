#include "Verbs.h"

namespace tovra::host {

// Not built yet.
std::vector<Verb> arrangementVerbs() { return {}; }

}  // namespace tovra::host
