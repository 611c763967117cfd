#pragma once
// Replacing a file so that readers see either its old contents or the complete new ones.
#include <cstddef>
#include <string>

namespace tovra::common {

// Writes data to a new file in path's directory with the permissions of an ordinary new file
// (0666 less the umask), flushes it to disk (one fsync) and puts it in place of path, so that
// after a crash path holds the old file or the whole new one. The folder is not flushed: that
// would make the rename itself durable, which nobody waits for, at the cost of a second flush
// of the disk. The new file is
// unnamed (O_TMPFILE) until it is complete, so a writer killed while writing leaves nothing
// behind. Only between naming the complete file and renaming it over an existing target does a
// killed writer leave a temporary name; the next write into the directory removes it. Where the
// file system has no unnamed files, a named temporary file (created exclusively) serves instead.
// On any failure path is left as it was and no new file stays.
bool writeFileAtomically(const std::string& path, const void* data, std::size_t size);

}  // namespace tovra::common
