// tovra-gnome-clipboard-owner: serves one copy of a host's on Mutter's clipboard, in a
// RemoteDesktop session of its own, until another copy replaces it or the session ends. The
// command comes on standard input (to its end); "ok", or the reason of the failure, goes to
// standard output as one line, then standard output is closed.
#include <unistd.h>

#include <string>
#include <vector>

#include "ClipboardFormats.h"
#include "ClipboardSession.h"
#include "Url.h"

namespace {

using tovra::x11::clipboard::Command;
using tovra::x11::clipboard::Representation;

std::string standardInput() {
    std::string bytes;
    char buffer[65536];
    for (ssize_t got; (got = read(0, buffer, sizeof buffer)) != 0;) {
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    return bytes;
}

// The representations of the command; none when it is not one.
std::vector<Representation> representationsOf(const std::string& command) {
    namespace clipboard = tovra::x11::clipboard;
    if (command.size() < clipboard::kCommandHeaderSize) {
        return {};
    }
    const std::string payload = command.substr(clipboard::kCommandHeaderSize);
    if (command[0] == static_cast<char>(Command::kSetText)) {
        return clipboard::textRepresentations(payload);
    }
    if (command[0] != static_cast<char>(Command::kSetFiles)) {
        return {};
    }
    const std::vector<std::string> uris = clipboard::decodeUris(payload);
    std::vector<std::string> paths;
    for (const std::string& uri : uris) {
        if (tovra::common::isFileUrl(uri)) {
            if (std::optional<std::string> path = tovra::common::urlPath(uri)) {
                paths.push_back(std::move(*path));
            }
        }
    }
    return clipboard::fileRepresentations(uris, paths);
}

void answer(const std::string& line) {
    const std::string written = line + "\n";
    [[maybe_unused]] const ssize_t ignored = write(1, written.data(), written.size());
    close(1);
}

}  // namespace

int main() {
    std::vector<Representation> representations = representationsOf(standardInput());
    if (representations.empty()) {
        answer("not a copy");
        return 1;
    }
    tovra::gnome::ClipboardSession session;
    std::string failure;
    if (!session.own(std::move(representations), failure)) {
        answer(failure);
        return 1;
    }
    answer("ok");
    session.waitWhileOurs();
    return 0;
}
