#include "AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <string_view>

namespace tovra::common {

namespace {

// The umask without changing it: /proc tells it; elsewhere the set-and-restore round trip, which
// another thread creating a file at that instant could observe.
mode_t currentUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) {
            return static_cast<mode_t>(mask);
        }
    }
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A short fixed stem keeps the name within NAME_MAX whatever the target is called.
constexpr std::string_view kTemporaryStem = ".tovra-";
constexpr std::size_t kTemporaryLetters = 6;

std::string temporaryPattern(const std::string& directory) {
    return directory + "/" + std::string(kTemporaryStem) + std::string(kTemporaryLetters, 'X');
}

bool isTemporaryName(std::string_view name) {
    return name.size() == kTemporaryStem.size() + kTemporaryLetters &&
           name.starts_with(kTemporaryStem);
}

bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// A writer killed between naming its complete file and renaming it over the target leaves that
// name behind. Every writer holds a lock on its file from before it is named, so a temporary
// file whose lock can be taken belongs to no writer any more (or is one that an earlier version
// of this code, which took no lock, left) and is removed.
void removeLeftTemporaries(const std::string& directory) {
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) {
        return;
    }
    const int at = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
        if (!isTemporaryName(entry->d_name)) {
            continue;
        }
        const int fd = openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat opened {};
        struct stat named {};
        // The name must still be the file locked: its writer may have renamed it meanwhile.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 &&
            S_ISREG(opened.st_mode) &&
            fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(opened, named)) {
            unlinkat(at, entry->d_name, 0);
        }
        close(fd);
    }
    closedir(listing);
}

bool writeAndFlush(int fd, const void* data, std::size_t size) {
    return writeAll(fd, data, size) && fsync(fd) == 0;
}

// Gives the unnamed file the name `name`; false when it exists or the link cannot be made.
bool linkUnnamed(int fd, const std::string& name) {
    // Through /proc any owner may link its file; AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    return errno == ENOENT && linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// A name for the complete file, unused when tried: the link below creates it or fails.
std::string freshName(const std::string& directory) {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string name = temporaryPattern(directory);
    for (char& letter : std::span(name).last(kTemporaryLetters)) {
        letter = kAlphabet[random() % (sizeof kAlphabet - 1)];
    }
    return name;
}

bool linkUnderFreshName(int fd, const std::string& directory, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = freshName(directory);
        if (linkUnnamed(fd, name)) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

enum class Outcome { written, failed, unsupported };

// The file is complete before it has any name: a new target gets it in one link, an existing one
// through a fresh name renamed over it.
Outcome writeThroughUnnamedFile(const std::string& path, const std::string& directory,
                                const void* data, std::size_t size) {
    // Made as any new file is (0666 less the umask, or the folder's default ACL): nobody can
    // open it before it has a name, and it has one only once it is complete.
    const int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Outcome::unsupported;
    }
    bool placed = false;
    bool linkable = true;
    if (writeAndFlush(fd, data, size)) {
        // Locked before it has a name, so that no other writer takes it for one left behind;
        // without the lock another writer may remove the name, and this write fails.
        flock(fd, LOCK_EX);
        placed = linkUnnamed(fd, path);
        if (!placed && errno == EEXIST) {
            std::string name;
            placed = linkUnderFreshName(fd, directory, name);
            if (placed && rename(name.c_str(), path.c_str()) != 0) {
                unlink(name.c_str());
                placed = false;
            }
        } else if (!placed) {
            linkable = errno != EPERM && errno != ENOENT && errno != EXDEV;
        }
    }
    close(fd);
    if (placed) {
        removeLeftTemporaries(directory);
        return Outcome::written;
    }
    return linkable ? Outcome::failed : Outcome::unsupported;
}

bool writeThroughNamedFile(const std::string& path, const std::string& directory, const void* data,
                           std::size_t size) {
    std::string temporary = temporaryPattern(directory);
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // mkostemp makes it 0600: given the mode of a new file before its contents.
    bool written = fchmod(fd, 0666 & ~currentUmask()) == 0 && writeAndFlush(fd, data, size);
    written = close(fd) == 0 && written;
    if (written && rename(temporary.c_str(), path.c_str()) == 0) {
        return true;
    }
    unlink(temporary.c_str());
    return false;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const void* data, std::size_t size) {
    if (path.empty()) {
        return false;
    }
    const std::string directory = directoryOf(path);
    switch (writeThroughUnnamedFile(path, directory, data, size)) {
        case Outcome::written:
            return true;
        case Outcome::failed:
            return false;
        case Outcome::unsupported:
            break;
    }
    return writeThroughNamedFile(path, directory, data, size);
}

}  // namespace tovra::common
