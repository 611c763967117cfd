/*
 * Hands a clipboard copy to a separate owner program and waits for its verdict. The command goes
 * out over one end of a socket pair whose other end is the program's input and output, and one
 * answer line comes back the same way. Anything but "ok" becomes the failure text and ends the
 * program; either way its pid goes to the reaper.
 */
#include "ClipboardOwner.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "OwnerProgram.h"
#include "SessionBus.h"

extern char** environ;

namespace tovra::gnome {

namespace {

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a program that has died
// into an error instead of a SIGPIPE in the host. Closing only the writing side marks the
// command's end while the answer can still be received.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t put = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put < 0 && errno != EINTR) {
            return false;
        }
        sent += put > 0 ? static_cast<std::size_t>(put) : 0;
    }
    return shutdown(fd, SHUT_WR) == 0;
}

// The program's answer line, within the deadline.
std::string answerOf(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kCallDeadline;
    std::string answer;
    char buffer[512];
    // The line may arrive in pieces, such as "o" and then "k\n"; all rounds share the one
    // deadline.
    while (answer.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return "the owner program did not answer in time";
        }
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return answer.empty() ? "the owner program ended without answering" : answer;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    return answer.substr(0, answer.find('\n'));
}

}  // namespace

bool handToOwnerProgram(const std::string& command, std::string& failure) {
    const std::optional<std::string> path = freedesktop::ownerProgramPath(kOwnerProgramName);
    if (!path) {
        failure = "the library's own location is unknown";
        return false;
    }
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        failure = std::string("no socket pair: ") + std::strerror(errno);
        return false;
    }
    pid_t pid = 0;
    const int spawned =
        freedesktop::spawnOwnerProgram(*path, {sockets[1], sockets[1]}, environ, pid);
    // The host must drop its copy of the program's end: while it stayed open, recv would not see
    // the end of the stream when the program dies, and would wait out the deadline.
    close(sockets[1]);
    if (spawned != 0) {
        close(sockets[0]);
        failure = "cannot start " + *path + ": " + std::strerror(spawned);
        return false;
    }
    const std::string answer =
        sendAll(sockets[0], command) ? answerOf(sockets[0]) : "the owner program took no command";
    close(sockets[0]);
    if (answer != "ok") {
        kill(pid, SIGTERM);  // one that did not take the clipboard must not linger
        failure = answer;
    }
    freedesktop::reapWhenEnded(pid);
    return answer == "ok";
}

}  // namespace tovra::gnome
