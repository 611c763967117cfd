/*
 * Starts a separate program on one end of a socket pair and talks to it over the other, one
 * command and one answer line at a time. start() makes the pair, spawns the program and keeps our
 * end; send() checks ended(), writes the encoded command and reads the answer. If no full answer
 * comes, stop() kills the program and sets ended_, which makes later sends fail at once.
 */
#include "ClipboardOwnerProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "OwnerProgram.h"

namespace tovra::wayland::clipboard {

namespace {

using Clock = std::chrono::steady_clock;

// Starting the program, connecting and taking the selection, with room for a loaded machine.
constexpr auto kOwnerDeadline = std::chrono::seconds(3);

int millisecondsUntil(Clock::time_point deadline) {
    // Rounding up turns 0.4 ms left into 1, so poll does not give up early. A passed deadline
    // becomes 0, because a negative timeout would make poll wait without limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// The program reaches the compositor the library reaches, and reads nothing else.
std::vector<std::string> sessionEnvironment() {
    std::vector<std::string> environment;
    for (const char* name : {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    return environment;
}

bool sendAll(int socket, const std::string& bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd descriptor{socket, POLLOUT, 0};
        if (poll(&descriptor, 1, millisecondsUntil(deadline)) <= 0) {
            return false;
        }
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; otherwise SIGPIPE could end the
        // host process.
        const ssize_t wrote = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        }
        // A short write moves sent on by what was taken. EINTR and EAGAIN add nothing, and the
        // loop polls again with the time that remains.
        sent += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
    return true;
}

// One answer line; none when the program ended or did not answer in time.
std::optional<std::string> answerOf(int socket, Clock::time_point deadline) {
    std::string answer;
    char c = 0;
    for (;;) {
        pollfd descriptor{socket, POLLIN, 0};
        if (poll(&descriptor, 1, millisecondsUntil(deadline)) <= 0) {
            return std::nullopt;
        }
        // One byte per call, so nothing past the newline is taken from the socket.
        const ssize_t got = recv(socket, &c, 1, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        if (c == '\n') {
            return answer;
        }
        answer.push_back(c);
    }
}

}  // namespace

std::unique_ptr<OwnerProcess> OwnerProcess::start(std::string& reason) {
    freedesktop::reapWhenEnded(0);
    const std::optional<std::string> path = freedesktop::ownerProgramPath(kOwnerProgramName);
    if (!path) {
        reason = "the library's own location is unknown";
        return nullptr;
    }
    int sockets[2];
    // Close-on-exec keeps these ends out of other programs the host runs; a stray copy of the
    // program's end would hide its exit from us.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        reason = std::string("no socket pair: ") + std::strerror(errno);
        return nullptr;
    }
    std::vector<std::string> environment = sessionEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        // These pointers refer to the strings in environment, which must stay unchanged until the
        // spawn call returns.
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = freedesktop::spawnOwnerProgram(*path, {sockets[1]}, envp.data(), pid);
    // Our copy of the program's end has to go, whether or not the spawn worked. While it stayed
    // open, the program's exit would not show up as end of stream in ended() or answerOf().
    close(sockets[1]);
    if (spawned != 0) {
        close(sockets[0]);
        reason = "cannot start " + *path + ": " + std::strerror(spawned);
        return nullptr;
    }
    return std::unique_ptr<OwnerProcess>(new OwnerProcess(pid, sockets[0]));
}

OwnerProcess::~OwnerProcess() {
    close(socket_);
    // A program that still serves the clipboard outlives us; one that has ended, or is ending, is
    // reaped now or at a later start, never waited for.
    freedesktop::reapWhenEnded(pid_);
}

bool OwnerProcess::ended() {
    if (!ended_) {
        // The zero timeout makes this a check without waiting. Once ended_ is true, it stays so
        // and the socket is not polled again.
        pollfd descriptor{socket_, POLLIN, 0};
        // Between commands the program writes nothing: anything readable is its end closing.
        ended_ = poll(&descriptor, 1, 0) != 0;
    }
    return ended_;
}

void OwnerProcess::stop() {
    ended_ = true;
    kill(pid_, SIGKILL);
}

bool OwnerProcess::send(Command command, std::string_view payload, std::string& reason) {
    if (ended()) {
        reason = "the clipboard owner program has ended";
        return false;
    }
    // One deadline covers both halves: if sending takes 1 of the 3 seconds, 2 are left for the
    // answer.
    const auto deadline = Clock::now() + kOwnerDeadline;
    const std::optional<std::string> answer =
        sendAll(socket_, encodeCommand(command, payload), deadline) ? answerOf(socket_, deadline)
                                                                    : std::nullopt;
    if (!answer) {
        // A late answer left in the socket would otherwise be read as the answer to the next
        // command.
        stop();
        reason = "the clipboard owner program did not answer";
        return false;
    }
    if (answer->empty() || answer->front() != 'R') {
        // "Fbusy" gives the reason "busy", a bare "F" the general text. A refusal leaves the
        // program running and able to take further commands.
        reason = answer->size() > 1 ? answer->substr(1) : "the clipboard owner program refused";
        return false;
    }
    return true;
}

}  // namespace tovra::wayland::clipboard
