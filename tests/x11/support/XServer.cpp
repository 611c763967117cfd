#include "XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tovra::x11test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uid_t kNobody = 65534;
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kStopLimit = std::chrono::seconds(5);

// 16 outputs DUMMY0..15; a framebuffer large enough for several outputs side by side.
constexpr char kDummyConfig[] = R"(Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoAddGPU" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 6144 4096
    EndSubSection
EndSection
)";

bool runningAsRoot() {
    return geteuid() == 0;
}

// The servers' socket directory: made by root, as an unprivileged server would only warn about
// one of its own.
void ensureSocketDirectory() {
    if (runningAsRoot() && mkdir("/tmp/.X11-unix", 01777) == 0) {
        chmod("/tmp/.X11-unix", 01777);  // the umask took the sticky and write bits
    }
}

fs::path makeDirectory() {
    ensureSocketDirectory();
    std::string pattern = (fs::temp_directory_path() / "tovra-x11-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a directory for the X server");
    }
    const fs::path directory(pattern);
    fs::permissions(directory, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    // The unprivileged server writes its log there.
    if (runningAsRoot() && chown(directory.c_str(), kNobody, kNobody) != 0) {
        fs::remove_all(directory);
        throw std::runtime_error("cannot hand the X server's directory over");
    }
    return directory;
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<char*> argvOf(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// Waits for a child to end, up to limit; true when it has been reaped (its wait status in
// *status).
bool reaped(pid_t pid, Clock::duration limit, int* status = nullptr) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int ended = 0;
        const pid_t result = waitpid(pid, &ended, WNOHANG);
        if (result == pid || (result < 0 && errno == ECHILD)) {
            if (status != nullptr) {
                *status = result == pid ? ended : -1;
            }
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// This process's environment with DISPLAY set (or left alone when display is empty), made before
// fork so that the child only calls exec.
std::vector<std::string> environmentWith(const std::string& display) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0 || display.empty()) {
            environment.emplace_back(*entry);
        }
    }
    if (!display.empty()) {
        environment.push_back("DISPLAY=" + display);
    }
    return environment;
}

void stopProcess(pid_t pid) {
    kill(pid, SIGTERM);
    if (!reaped(pid, kStopLimit)) {
        kill(pid, SIGKILL);
        reaped(pid, kStopLimit);
    }
}

// Reads the display number that the server writes once it accepts clients. A server that ended
// first and was reaped here clears pid: its number may already be another process's.
std::string readDisplayNumber(int fd, pid_t& pid) {
    std::string number;
    const auto deadline = Clock::now() + kStartLimit;
    while (Clock::now() < deadline) {
        pollfd descriptor{fd, POLLIN, 0};
        if (poll(&descriptor, 1, 50) > 0) {
            char buffer[32];
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) {
                return {};  // the server ended before telling
            }
            number.append(buffer, static_cast<std::size_t>(got));
            if (number.find('\n') != std::string::npos) {
                return number.substr(0, number.find('\n'));
            }
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return {};
        }
    }
    return {};
}

}  // namespace

XServer::XServer(Kind kind, std::filesystem::path directory)
    : kind_(kind), directory_(std::move(directory)) {}

XServer::XServer(XServer&& other) noexcept
    : kind_(other.kind_),
      directory_(std::move(other.directory_)),
      pid_(other.pid_),
      display_(std::move(other.display_)) {
    other.pid_ = -1;
    other.directory_.clear();
}

XServer::~XServer() {
    stop();
    if (!directory_.empty()) {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }
}

XServer XServer::xorgDummy(const std::vector<std::string>& extraArguments) {
    XServer server(Kind::Xorg, makeDirectory());
    server.startXorg(extraArguments);
    return server;
}

XServer XServer::xorgDummyOn(const std::string& display) {
    XServer server(Kind::Xorg, makeDirectory());
    server.startXorg({display});
    return server;
}

void XServer::startXorg(const std::vector<std::string>& extraArguments) {
    const fs::path config = directory_ / "xorg.conf";
    std::ofstream(config) << kDummyConfig;
    std::vector<std::string> arguments{"/usr/lib/xorg/Xorg",
                                       "-config",
                                       config.string(),
                                       "-logfile",
                                       (directory_ / "server.log").string(),
                                       "-nolisten",
                                       "tcp",
                                       "-noreset",
                                       "-novtswitch"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    start(arguments, "");
}

XServer XServer::xephyr(const XServer& host, const std::string& size) {
    XServer server(Kind::Xephyr, makeDirectory());
    server.start({"Xephyr", "-screen", size, "-nolisten", "tcp", "-noreset"}, host.display());
    return server;
}

void XServer::start(const std::vector<std::string>& arguments, const std::string& hostDisplay) {
    int displayPipe[2];
    if (pipe2(displayPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe for the X server");
    }
    std::vector<std::string> command;
    if (runningAsRoot()) {
        // The death signal outlives the change of user only when setpriv sets it.
        command = {"setpriv",        "--reuid=65534", "--regid=65534",
                   "--clear-groups", "--pdeathsig",   "TERM"};
    }
    command.insert(command.end(), arguments.begin(), arguments.end());
    constexpr int kDisplayFd = 3;
    command.insert(command.end(), {"-displayfd", std::to_string(kDisplayFd)});
    const std::string logPath = (directory_ / "output.log").string();
    std::vector<char*> argv = argvOf(command);
    std::vector<std::string> environment = environmentWith(hostDisplay);
    std::vector<char*> envp = argvOf(environment);

    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on. A test program that is killed (a timeout)
        // takes its server with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        if (displayPipe[1] == kDisplayFd) {
            fcntl(kDisplayFd, F_SETFD, 0);
        } else {
            dup2(displayPipe[1], kDisplayFd);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(displayPipe[1]);
    if (child < 0) {
        close(displayPipe[0]);
        throw std::runtime_error("cannot start the X server");
    }
    pid_ = child;
    const std::string number = readDisplayNumber(displayPipe[0], pid_);
    close(displayPipe[0]);
    if (number.empty()) {
        stop();
        throw std::runtime_error("the X server did not start: " + fileText(logPath) +
                                 fileText(directory_ / "server.log"));
    }
    display_ = ":" + number;
}

void XServer::useAsDisplay() const {
    setenv("DISPLAY", display_.c_str(), 1);
}

void XServer::stop() {
    if (pid_ <= 0) {
        return;
    }
    // Xephyr ends with a crash when stopped while rotated.
    if (kind_ == Kind::Xephyr) {
        runPeer(display_, {"xrandr", "--output", "default", "--rotate", "normal"},
                std::chrono::seconds(5));
    }
    stopProcess(pid_);
    pid_ = -1;
}

std::string rarelyUsedDisplay() {
    for (int number = 600 + getpid() % 300;; ++number) {
        const std::string n = std::to_string(number);
        if (!fs::exists("/tmp/.X" + n + "-lock") && !fs::exists("/tmp/.X11-unix/X" + n)) {
            return ":" + n;
        }
    }
}

PeerResult runPeer(const std::string& display, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds timeout) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return {};
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return {};
    }
    std::vector<std::string> command = arguments;
    std::vector<char*> argv = argvOf(command);
    std::vector<std::string> environment = environmentWith(display);
    std::vector<char*> envp = argvOf(environment);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    PeerResult result;
    if (child < 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    const auto deadline = Clock::now() + timeout;
    pollfd descriptors[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.error};
    int open = 2;
    while (open > 0 && Clock::now() < deadline) {
        if (poll(descriptors, 2, 50) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (descriptors[i].fd >= 0 && descriptors[i].revents != 0) {
                char buffer[4096];
                const ssize_t got = read(descriptors[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(got));
                } else {
                    close(descriptors[i].fd);
                    descriptors[i].fd = -1;
                    --open;
                }
            }
        }
    }
    for (const pollfd& descriptor : descriptors) {
        if (descriptor.fd >= 0) {
            close(descriptor.fd);
        }
    }
    int status = -1;
    const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
    if (open > 0 || !reaped(child, left, &status)) {
        kill(child, SIGKILL);
        reaped(child, kStopLimit);
        return result;
    }
    if (status >= 0 && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace tovra::x11test
