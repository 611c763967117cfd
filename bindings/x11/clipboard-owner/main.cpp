// tovra-clipboard-owner: started by the library for the host's copies, with a socket to the host
// as its standard input and the read end of a pipe as fd 3. It serves the CLIPBOARD selection
// until another program takes it.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>

#include "Owner.h"

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    // Each copy's buffer from the heap, where the last one's pages are reused, rather than a fresh
    // mapping whose every page faults: a write of 64 MB would otherwise cost twice its copy.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // Nothing of the host's but the socket and the pipe: an inherited descriptor could keep a
    // pipe of the host's open long after the host has ended.
    close_range(4, ~0U, 0);
    if (chdir("/") != 0) {
        return 1;
    }
    constexpr int kHost = 0;
    constexpr int kPipe = 3;  // large payloads, spliced from the host's pages
    struct stat pipe {};
    // Every wait on the host has a limit (Owner's kHostStallLimit), so neither may block.
    for (const int fd : {kHost, kPipe}) {
        if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
            return 1;
        }
    }
    if (fstat(kPipe, &pipe) != 0 || !S_ISFIFO(pipe.st_mode)) {
        return 1;
    }
    // The program that serves the clipboard belongs to init, not to the host: the host waits
    // only for this short-lived parent, so no program of ours is ever a zombie of the host's,
    // however it ends. The host learns the server's process id first.
    const pid_t server = fork();
    if (server != 0) {
        return server > 0 ? 0 : 1;
    }
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    if (write(kHost, &pid, sizeof pid) != sizeof pid) {
        return 1;
    }
    std::string reason;
    const std::unique_ptr<tovra::x11::clipboard::Owner> owner =
        tovra::x11::clipboard::Owner::connect(reason);
    if (!owner) {
        const std::string failed =
            tovra::x11::clipboard::encodeAcknowledgement({false, 0, 0, reason});
        return write(kHost, failed.data(), failed.size()) < 0 ? 2 : 1;
    }
    return owner->run(kHost, kHost, kPipe);
}
