// tovra-wayland-clipboard-owner: holds the Wayland clipboard for one copy of the library's host.
// Standard input is a socket from the library: the contents (ClipboardFormats.h) up to its end,
// then this program answers "R" once the selection is ours, or "F" and why. It serves every
// request for the contents until another client replaces the selection (the source is then
// cancelled) or the compositor goes away, and then exits. It runs in a session of its own, so
// it outlives the host.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "ClipboardFormats.h"
#include "DataControl.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

using tovra::wayland::DataControl;
using tovra::wayland::clipboard::Representation;

// A reader that takes nothing for this long is given up, so that one stalled client cannot keep
// the others from the contents.
constexpr int kStalledReaderMilliseconds = 5000;

struct Source {
    std::vector<Representation> contents;
    bool cancelled = false;
};

std::string readToEnd(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

void writeAll(int fd, const std::string& data) {
    std::size_t written = 0;
    while (written < data.size()) {
        pollfd descriptor{fd, POLLOUT, 0};
        if (poll(&descriptor, 1, kStalledReaderMilliseconds) <= 0) {
            return;
        }
        const ssize_t wrote = write(fd, data.data() + written, data.size() - written);
        if (wrote < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        }
        written += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
}

const zwlr_data_control_source_v1_listener kSourceListener = {
    [](void* data, zwlr_data_control_source_v1*, const char* type, std::int32_t fd) {
        const Source& source = *static_cast<Source*>(data);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        for (const auto& [offered, bytes] : source.contents) {
            if (offered == type) {
                writeAll(fd, bytes);
                break;
            }
        }
        close(fd);
    },
    [](void* data, zwlr_data_control_source_v1*) { static_cast<Source*>(data)->cancelled = true; },
};

void answer(const std::string& text) {
    send(STDIN_FILENO, text.data(), text.size(), MSG_NOSIGNAL);
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);  // a reader that closes early must not end the program
    const auto contents = tovra::wayland::clipboard::decodeRepresentations(readToEnd(STDIN_FILENO));
    if (!contents) {
        answer("Fthe contents came incomplete");
        return 1;
    }
    std::string why;
    const std::unique_ptr<DataControl> control = DataControl::open(why);
    if (!control) {
        answer("F" + why);
        return 1;
    }
    Source source{*contents, false};
    zwlr_data_control_source_v1* proxy =
        zwlr_data_control_manager_v1_create_data_source(control->manager());
    zwlr_data_control_source_v1_add_listener(proxy, &kSourceListener, &source);
    for (const auto& [type, bytes] : source.contents) {
        zwlr_data_control_source_v1_offer(proxy, type.c_str());
    }
    zwlr_data_control_device_v1_set_selection(control->device(), proxy);
    // The compositor's selection event for our source comes in the same exchange.
    if (!control->connection().roundtrip() || source.cancelled) {
        answer("Fthe compositor did not take the clipboard");
        zwlr_data_control_source_v1_destroy(proxy);
        return 1;
    }
    answer("R");
    close(STDIN_FILENO);
    wl_display* display = control->connection().display();
    while (!source.cancelled && !control->finished() && wl_display_dispatch(display) >= 0) {
    }
    zwlr_data_control_source_v1_destroy(proxy);
    return 0;
}
