#pragma once
// Replacing a file so that readers see either its old contents or the complete new ones.
#include <cstddef>
#include <string>

namespace tovra::common {

// Writes data to a new file in path's directory (created exclusively), flushes it to disk, gives
// it the permissions of an ordinary new file (0666 less the umask) and renames it over path.
// On any failure the new file is removed and path is left as it was.
bool writeFileAtomically(const std::string& path, const void* data, std::size_t size);

}  // namespace tovra::common
