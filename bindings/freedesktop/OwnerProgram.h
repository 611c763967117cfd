#pragma once
// Starting a clipboard owner program, the program that serves the host's copies once the host
// has gone, as every Linux desktop does it. Only a program of the library's private folder is
// ever run, whatever the environment or the working folder say.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace tovra::freedesktop {

// The library's private folder (lib/tovra), as the loader gives it to the module: kept when the
// module's platform is made, before any program is started.
void setPrivateFolder(const std::string& folder);

// The program's path in the library's private folder; none when that folder is unknown (not an
// absolute path).
std::optional<std::string> ownerProgramPath(std::string_view name);

// The host's descriptors that become the program's: its input always, its output and its
// descriptor 3 when given. Its output (when not given) and its error output are /dev/null: a
// pipe of the host's that someone reads to its end would stay open while the program serves.
struct OwnerProgramDescriptors {
    int input = -1;
    int output = -1;
    int third = -1;
};

// Starts the program freed from the host: a session of its own (no hang-up or Ctrl-C of the
// host's terminal reaches it), default signal handling, no blocked signals. 0, or posix_spawn's
// error number.
int spawnOwnerProgram(const std::string& path, const OwnerProgramDescriptors& descriptors,
                      char* const* environment, pid_t& pid);

// Keeps a program that was let go while it may still serve, and reaps every kept one that has
// ended, so that none stays a zombie while the host runs. A pid of 0 only reaps.
void reapWhenEnded(pid_t pid);

}  // namespace tovra::freedesktop
