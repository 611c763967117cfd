// tovra-wayland-clipboard-owner: holds the Wayland clipboard for the library's host. Standard
// input is a socket from the library that carries commands (ClipboardFormats.h): set the contents
// (a data-control source of ours takes the selection with them) or clear them; each is answered
// with "R" once done, or "F" and why. The program serves every request for the current contents,
// and goes on after the host has exited (its socket closed) until another client replaces the
// selection or the compositor goes away. It runs in a session of its own, so it outlives the host.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <string>
#include <vector>

#include "ClipboardFormats.h"
#include "DataControl.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

using tovra::wayland::DataControl;
using namespace tovra::wayland::clipboard;

// A reader that takes nothing for this long is given up, so that one stalled client cannot keep
// the others from the contents.
constexpr int kStalledReaderMilliseconds = 5000;

struct Source {
    zwlr_data_control_source_v1* proxy = nullptr;
    std::vector<Representation> contents;
};

struct Owner {
    std::unique_ptr<DataControl> control;
    std::list<Source> sources;  // the current one last; older ones until they are cancelled
    Source* current = nullptr;
    bool hostGone = false;
    std::string received;  // commands read so far
};

Owner owner;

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

void forget(Source* source) {
    zwlr_data_control_source_v1_destroy(source->proxy);
    if (owner.current == source) {
        owner.current = nullptr;
    }
    owner.sources.remove_if([source](const Source& each) { return &each == source; });
}

const zwlr_data_control_source_v1_listener kSourceListener = {
    [](void* data, zwlr_data_control_source_v1*, const char* type, std::int32_t fd) {
        const Source& source = *static_cast<Source*>(data);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        const auto found = std::find_if(source.contents.begin(), source.contents.end(),
                                        [type](const auto& each) { return each.first == type; });
        if (found != source.contents.end()) {
            writeAll(fd, found->second);
        }
        close(fd);
    },
    [](void* data, zwlr_data_control_source_v1*) { forget(static_cast<Source*>(data)); },
};

void answer(const std::string& text) {
    const std::string line = text + "\n";
    send(STDIN_FILENO, line.data(), line.size(), MSG_NOSIGNAL);
}

std::string take(const std::vector<Representation>& contents) {
    Source& source = owner.sources.emplace_back();
    source.contents = contents;
    source.proxy = zwlr_data_control_manager_v1_create_data_source(owner.control->manager());
    zwlr_data_control_source_v1_add_listener(source.proxy, &kSourceListener, &source);
    for (const auto& [type, bytes] : source.contents) {
        zwlr_data_control_source_v1_offer(source.proxy, type.c_str());
    }
    zwlr_data_control_device_v1_set_selection(owner.control->device(), source.proxy);
    owner.current = &source;
    // A refusal (a used source, a lost compositor) shows in this exchange.
    return owner.control->connection().roundtrip() && owner.current == &source
               ? "R"
               : "Fthe compositor did not take the clipboard";
}

std::string clear() {
    zwlr_data_control_device_v1_set_selection(owner.control->device(), nullptr);
    if (owner.current != nullptr) {
        forget(owner.current);
    }
    return owner.control->connection().roundtrip() ? "R" : "Fthe compositor did not answer";
}

std::string carryOut(Command command, std::string_view payload) {
    if (!owner.control) {
        std::string why;
        owner.control = DataControl::open(why);
        if (!owner.control) {
            return "F" + why;
        }
    }
    if (command == Command::kClear) {
        return clear();
    }
    const auto contents = decodeRepresentations(payload);
    return contents ? take(*contents) : "Fthe contents came incomplete";
}

// Carries out every whole command received so far.
void carryOutReceived() {
    std::string& received = owner.received;
    while (received.size() >= kCommandHeaderSize) {
        std::uint64_t length = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            length |= std::uint64_t{static_cast<unsigned char>(received[1 + i])} << (8 * i);
        }
        if (received.size() < kCommandHeaderSize + length) {
            return;
        }
        const auto command = static_cast<Command>(received[0]);
        answer(carryOut(command, std::string_view(received).substr(kCommandHeaderSize, length)));
        received.erase(0, kCommandHeaderSize + length);
    }
}

void readCommands() {
    char buffer[65536];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (got <= 0) {
        owner.hostGone = true;
        return;
    }
    owner.received.append(buffer, static_cast<std::size_t>(got));
    carryOutReceived();
}

// Dispatches what the compositor sent; false when it went away.
bool dispatchCompositor(short revents) {
    wl_display* display = owner.control->connection().display();
    if ((revents & POLLIN) != 0) {
        if (wl_display_read_events(display) < 0) {
            return false;
        }
    } else {
        wl_display_cancel_read(display);
    }
    return wl_display_dispatch_pending(display) >= 0 && !owner.control->finished();
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);  // a reader that closes early must not end the program
    for (;;) {
        // Done once the host is gone and nothing of ours is on the clipboard any more.
        if (owner.hostGone && owner.current == nullptr) {
            return 0;
        }
        pollfd descriptors[2] = {{-1, POLLIN, 0}, {owner.hostGone ? -1 : STDIN_FILENO, POLLIN, 0}};
        wl_display* display = owner.control ? owner.control->connection().display() : nullptr;
        if (display != nullptr) {
            while (wl_display_prepare_read(display) != 0) {
                if (wl_display_dispatch_pending(display) < 0) {
                    return 1;
                }
            }
            wl_display_flush(display);
            descriptors[0].fd = wl_display_get_fd(display);
        }
        if (poll(descriptors, 2, -1) < 0 && errno != EINTR) {
            return 1;
        }
        if (display != nullptr && !dispatchCompositor(descriptors[0].revents)) {
            return 0;  // the compositor went away, and the clipboard with it
        }
        if ((descriptors[1].revents & (POLLIN | POLLHUP)) != 0) {
            readCommands();
        }
    }
}
