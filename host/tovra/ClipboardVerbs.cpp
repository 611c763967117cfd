#include "Verbs.h"

namespace tovra::host {

// Not built yet.
std::vector<Verb> clipboardVerbs() { return {}; }

}  // namespace tovra::host
