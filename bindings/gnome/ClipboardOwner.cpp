#include "ClipboardOwner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "GnomePlatform.h"
#include "SessionBus.h"

extern char** environ;

namespace tovra::gnome {

namespace {

// Spawn settings that free the program from the host: its own session (no hang-up or Ctrl-C of
// the host's terminal reaches it), default signal handling, no blocked signals, and not the
// host's output.
class SpawnSettings {
  public:
    explicit SpawnSettings(int socket) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_adddup2(&actions_, socket, 0);
        posix_spawn_file_actions_adddup2(&actions_, socket, 1);
        posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_init(&attributes_);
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

// Programs let go while they serve: reaped once they have ended, so that none stays a zombie
// while the host runs.
std::mutex reapMutex;
std::vector<pid_t> unreaped;

void reapLater(pid_t pid) {
    const std::lock_guard lock(reapMutex);
    unreaped.push_back(pid);
    std::erase_if(unreaped, [](pid_t child) { return waitpid(child, nullptr, WNOHANG) != 0; });
}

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
    // Only the program of the library's own private folder is ever run, whatever the
    // environment or the working folder say.
    const std::string& folder = privateFolder();
    if (folder.empty() || folder.front() != '/') {
        failure = "the library's own location is unknown";
        return false;
    }
    const std::string path = folder + "/" + kOwnerProgramName;
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        failure = std::string("no socket pair: ") + std::strerror(errno);
        return false;
    }
    pid_t pid = 0;
    int spawned = 0;
    {
        const SpawnSettings settings(sockets[1]);
        char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
        spawned = posix_spawn(&pid, path.c_str(), settings.actions(), settings.attributes(),
                              arguments, environ);
    }
    close(sockets[1]);
    if (spawned != 0) {
        close(sockets[0]);
        failure = "cannot start " + path + ": " + std::strerror(spawned);
        return false;
    }
    const std::string answer =
        sendAll(sockets[0], command) ? answerOf(sockets[0]) : "the owner program took no command";
    close(sockets[0]);
    if (answer != "ok") {
        kill(pid, SIGTERM);  // one that did not take the clipboard must not linger
        failure = answer;
    }
    reapLater(pid);
    return answer == "ok";
}

}  // namespace tovra::gnome
