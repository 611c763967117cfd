#include "ClipboardOwnerProcess.h"

#include "OwnerProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace tovra::x11::clipboard {

namespace {

using Clock = std::chrono::steady_clock;

// Starting the program, connecting and taking the selection, with room for a loaded machine.
constexpr auto kAcknowledgementDeadline = std::chrono::seconds(3);
// Handing over the contents; the program reads them as they come.
constexpr auto kSendDeadline = std::chrono::seconds(3);
// Payloads from this size on are spliced into the pipe: the host's pages are handed over as they
// are and the program's read is the one copy, where the socket copies twice. Below it the socket's
// one message, header and payload together, costs less than a second call.
constexpr std::size_t kSpliceFrom = 64 * 1024;
// The largest pipe an unprivileged process may make (fs.pipe-max-size's default): fewer wake-ups.
constexpr int kPipeSize = 1 << 20;

int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<std::int64_t>(left, 0));
}

// The program's parent, which ends once it has started the program that serves: waited for, so
// that it never stays a zombie of the host's.
bool parentEnded(pid_t parent, Clock::time_point deadline) {
    for (;;) {
        const pid_t ended = waitpid(parent, nullptr, WNOHANG);
        if (ended == parent || (ended < 0 && errno != EINTR)) {
            return true;
        }
        if (Clock::now() >= deadline) {
            kill(parent, SIGKILL);
            waitpid(parent, nullptr, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

}  // namespace

std::unique_ptr<OwnerProcess> OwnerProcess::start(std::string& reason) {
    // Only the program of the library's own private folder is ever run, whatever the environment
    // or the working folder say.
    const std::optional<std::string> path = freedesktop::ownerProgramPath(kOwnerProgramName);
    if (!path) {
        reason = "the library's own location is unknown";
        return nullptr;
    }
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        reason = std::string("no socket pair: ") + std::strerror(errno);
        return nullptr;
    }
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        reason = std::string("no pipe: ") + std::strerror(errno);
        close(sockets[0]);
        close(sockets[1]);
        return nullptr;
    }
    fcntl(pipe[1], F_SETPIPE_SZ, kPipeSize);  // a smaller pipe only costs wake-ups
    pid_t pid = 0;
    const int spawned =
        freedesktop::spawnOwnerProgram(*path, {sockets[1], -1, pipe[0]}, environ, pid);
    close(sockets[1]);
    close(pipe[0]);
    if (spawned != 0) {
        close(sockets[0]);
        close(pipe[1]);
        reason = "cannot start " + *path + ": " + std::strerror(spawned);
        return nullptr;
    }
    // The first command goes at once; the program's process id comes before its answer.
    return std::unique_ptr<OwnerProcess>(new OwnerProcess(pid, sockets[0], pipe[1]));
}

OwnerProcess::~OwnerProcess() {
    // A program that still serves the clipboard outlives us; it is init's to reap. Its parent,
    // which ends as soon as it has started it, is ours.
    close(socket_);
    close(pipe_);
    if (!parentReaped_) {
        parentEnded(parent_, Clock::now() + kAcknowledgementDeadline);
    }
}

bool OwnerProcess::learnPid() {
    if (pid_ < 0 && received_.size() >= sizeof(std::uint32_t)) {
        std::uint32_t pid = 0;
        std::memcpy(&pid, received_.data(), sizeof pid);
        received_.erase(0, sizeof pid);
        pid_ = static_cast<pid_t>(pid);
        // The parent ended right after starting it; by now it has, or is about to.
        parentEnded(parent_, Clock::now() + kAcknowledgementDeadline);
        parentReaped_ = true;
    }
    return pid_ >= 0;
}

void OwnerProcess::stop() {
    kill(pid_ >= 0 ? pid_ : parent_, SIGKILL);
    markEnded();
}

bool OwnerProcess::ended() {
    // What there is to read is an acknowledgement of a posted command, or the program's end.
    while (!ended_) {
        char buffer[512];
        const ssize_t n = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            markEnded();
        }
        break;
    }
    return ended_;
}

void OwnerProcess::markEnded() {
    ended_ = true;
    shutdown(socket_, SHUT_RDWR);
}

std::optional<Acknowledgement> OwnerProcess::send(Command command, std::string_view payload,
                                                  std::string& reason) {
    if (!post(command, payload, reason)) {
        return std::nullopt;
    }
    std::optional<Acknowledgement> last;
    while (posted_ > 0 && (last = receive(reason))) {
        --posted_;
    }
    return last;
}

bool OwnerProcess::post(Command command, std::string_view payload, std::string& reason) {
    if (ended()) {
        reason = "the clipboard owner has ended";
        return false;
    }
    if (!transmit(command, payload, reason)) {
        return false;
    }
    ++posted_;
    return true;
}

void OwnerProcess::settle() {
    std::string reason;
    while (posted_ > 0 && !ended_ && receive(reason)) {
        --posted_;
    }
}

bool OwnerProcess::sendOnSocket(std::string_view header, std::string_view payload,
                                Clock::time_point deadline) {
    const std::size_t total = header.size() + payload.size();
    std::size_t sent = 0;
    while (sent < total) {
        iovec parts[2];
        int count = 0;
        if (sent < header.size()) {
            parts[count++] = {const_cast<char*>(header.data()) + sent, header.size() - sent};
        }
        const std::size_t intoPayload = sent > header.size() ? sent - header.size() : 0;
        parts[count++] = {const_cast<char*>(payload.data()) + intoPayload,
                          payload.size() - intoPayload};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<std::size_t>(count);
        const ssize_t n = sendmsg(socket_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        pollfd fd{socket_, POLLOUT, 0};
        if (n < 0 && errno == EAGAIN && poll(&fd, 1, millisecondsUntil(deadline)) > 0) {
            continue;
        }
        return false;
    }
    return true;
}

// The pages are the host's: the program has read them all before it acknowledges, and the host's
// call returns only after that (or after the program was stopped).
bool OwnerProcess::spliceIntoPipe(std::string_view payload, Clock::time_point deadline) {
    iovec left{const_cast<char*>(payload.data()), payload.size()};
    while (left.iov_len > 0) {
        const ssize_t n = vmsplice(pipe_, &left, 1, SPLICE_F_NONBLOCK);
        if (n > 0) {
            left.iov_base = static_cast<char*>(left.iov_base) + n;
            left.iov_len -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        pollfd fd{pipe_, POLLOUT, 0};
        if (n < 0 && errno == EAGAIN && poll(&fd, 1, millisecondsUntil(deadline)) > 0) {
            continue;
        }
        return false;
    }
    return true;
}

bool OwnerProcess::transmit(Command command, std::string_view payload, std::string& reason) {
    const Clock::time_point deadline = Clock::now() + kSendDeadline;
    const bool spliced = payload.size() >= kSpliceFrom;
    const std::string header =
        encodeCommandHeader(command, payload.size() | (spliced ? kPayloadOnPipe : 0));
    if (spliced ? sendOnSocket(header, {}, deadline) && spliceIntoPipe(payload, deadline)
                : sendOnSocket(header, payload, deadline)) {
        return true;
    }
    // A program that could not start its work says why before it ends.
    char buffer[512];
    ssize_t n = 0;
    while ((n = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        received_.append(buffer, static_cast<std::size_t>(n));
    }
    const auto decoded = learnPid() ? decodeAcknowledgement(received_) : std::nullopt;
    reason = decoded && !decoded->first.done ? decoded->first.reason
                                             : "the clipboard owner did not take the contents";
    stop();
    return false;
}

std::optional<Acknowledgement> OwnerProcess::receive(std::string& reason) {
    const Clock::time_point deadline = Clock::now() + kAcknowledgementDeadline;
    for (;;) {
        if (learnPid()) {
            if (auto decoded = decodeAcknowledgement(received_)) {
                received_.erase(0, decoded->second);
                return std::move(decoded->first);
            }
        }
        pollfd fd{socket_, POLLIN, 0};
        if (poll(&fd, 1, millisecondsUntil(deadline)) <= 0) {
            reason = "the clipboard owner did not answer in time";
            stop();
            return std::nullopt;
        }
        char buffer[512];
        const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            reason = "the clipboard owner ended";
            markEnded();
            return std::nullopt;
        }
        received_.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace tovra::x11::clipboard
