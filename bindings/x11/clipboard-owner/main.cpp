// tovra-clipboard-owner: started by the library for the host's copies, with a socket to the host
// as its standard input. It serves the CLIPBOARD selection until another program takes it.
#include <unistd.h>

#include <csignal>
#include <string>

#include "Owner.h"

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    // Nothing of the host's but the socket: an inherited descriptor could keep a pipe of the
    // host's open long after the host has ended.
    close_range(3, ~0U, 0);
    if (chdir("/") != 0) {
        return 1;
    }
    constexpr int kHost = 0;
    std::string reason;
    const std::unique_ptr<tovra::x11::clipboard::Owner> owner =
        tovra::x11::clipboard::Owner::connect(reason);
    if (!owner) {
        const std::string failed =
            tovra::x11::clipboard::encodeAcknowledgement({false, 0, 0, reason});
        return write(kHost, failed.data(), failed.size()) < 0 ? 2 : 1;
    }
    return owner->run(kHost, kHost);
}
