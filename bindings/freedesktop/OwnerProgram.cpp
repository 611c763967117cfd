/*
 * Starts helper programs from one private folder, detached from the host, and collects them when
 * they end. The folder must be set before a path is asked for; the path then goes to the spawn,
 * and the resulting pid to the reaper. The spawn settings exist only for the length of one start,
 * while the folder and the list of unreaped pids last for the whole process.
 */
#include "OwnerProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <mutex>

#include <vector>
#include "ForkSafeMutex.h"

namespace tovra::freedesktop {

namespace {

class SpawnSettings {
  public:
    // The file actions run in the child in the order added. With input and output both 7,
    // descriptor 7 is copied to 0 and then to 1; the copies made by dup2 stay open across exec
    // even when 7 is close-on-exec.
    explicit SpawnSettings(const OwnerProgramDescriptors& descriptors) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_adddup2(&actions_, descriptors.input, 0);
        if (descriptors.output >= 0) {
            posix_spawn_file_actions_adddup2(&actions_, descriptors.output, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
        if (descriptors.third >= 0) {
            posix_spawn_file_actions_adddup2(&actions_, descriptors.third, 3);
        }
        posix_spawnattr_init(&attributes_);
        // Blocked and ignored signals survive exec, so both are reset: a host that ignores SIGPIPE
        // or blocks SIGTERM would otherwise pass that on.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (const int signal : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD}) {
            sigaddset(&defaults, signal);
        }
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setflags(
            &attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// Set once, while the desktop is chosen; read after that choice is published.
std::string& privateFolder() {
    static std::string folder;
    return folder;
}

}  // namespace

void setPrivateFolder(const std::string& folder) {
    privateFolder() = folder;
}

std::optional<std::string> ownerProgramPath(std::string_view name) {
    const std::string& folder = privateFolder();
    // The empty test must come first, since front() on an empty string is undefined.
    if (folder.empty() || folder.front() != '/') {
        return std::nullopt;
    }
    return folder + "/" + std::string(name);
}

// The pid is meaningful only when the result is 0.
int spawnOwnerProgram(const std::string& path, const OwnerProgramDescriptors& descriptors,
                      char* const* environment, pid_t& pid) {
    const SpawnSettings settings(descriptors);
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    return posix_spawn(&pid, path.c_str(), settings.actions(), settings.attributes(), arguments,
                       environment);
}

void reapWhenEnded(pid_t pid) {
    static common::ForkSafeMutex mutex;
    // Never destroyed: the platforms that let programs go end with the process, after it.
    static auto* unreaped = new std::vector<pid_t>();
    const std::lock_guard lock(mutex);
    if (pid > 0) {
        unreaped->push_back(pid);
    }
    // WNOHANG gives 0 for a program still running, which stays listed. Its pid (ended, now reaped)
    // or -1 (no such child any more) drops it.
    std::erase_if(*unreaped, [](pid_t each) { return waitpid(each, nullptr, WNOHANG) != 0; });
}

}  // namespace tovra::freedesktop
