#include "KWin.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace tovra::kdetest {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uid_t kNobody = 65534;
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr char kKWin[] = "/usr/bin/kwin_wayland";

bool runningAsRoot() {
    return geteuid() == 0;
}

void handOver(const fs::path& path) {
    if (runningAsRoot() && chown(path.c_str(), kNobody, kNobody) != 0) {
        throw std::runtime_error("cannot hand " + path.string() + " over to nobody");
    }
}

fs::path makeDirectory() {
    std::string pattern = (fs::temp_directory_path() / "tovra-kde-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a directory for KWin");
    }
    const fs::path directory(pattern);
    fs::permissions(directory, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    handOver(directory);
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

void stopProcess(pid_t& pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    if (!reaped(pid, kStopLimit)) {
        ::kill(pid, SIGKILL);
        reaped(pid, kStopLimit);
    }
    pid = -1;
}

// The command as KWin's user: nobody when we are root. The death signal outlives the change of
// user only when setpriv sets it.
std::vector<std::string> asSessionUser(const std::vector<std::string>& command) {
    std::vector<std::string> full;
    if (runningAsRoot()) {
        full = {"setpriv",        "--reuid=65534", "--regid=65534",
                "--clear-groups", "--pdeathsig",   "TERM"};
    }
    full.insert(full.end(), command.begin(), command.end());
    return full;
}

// Starts a child with its output in logPath (when not empty) and fd 3 as extraFd (when >= 0).
pid_t spawn(std::vector<std::string> command, std::vector<std::string> environment,
            const std::string& logPath, int extraFd = -1, int outFd = -1, int errFd = -1) {
    std::vector<char*> argv = argvOf(command);
    std::vector<char*> envp = argvOf(environment);
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on; a test program that is killed takes its
        // children with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (!logPath.empty()) {
            const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (log >= 0) {
                dup2(log, STDOUT_FILENO);
                dup2(log, STDERR_FILENO);
            }
        }
        if (outFd >= 0) {
            dup2(outFd, STDOUT_FILENO);
        }
        if (errFd >= 0) {
            dup2(errFd, STDERR_FILENO);
        }
        if (extraFd >= 0) {
            if (extraFd == 3) {
                fcntl(3, F_SETFD, 0);
            } else {
                dup2(extraFd, 3);
            }
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return child;
}

// Reads one line from fd within the limit; empty when the writer ended or time ran out.
std::string readLine(int fd, Clock::duration limit) {
    std::string text;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        pollfd descriptor{fd, POLLIN, 0};
        if (poll(&descriptor, 1, 50) > 0) {
            char buffer[256];
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) {
                return {};
            }
            text.append(buffer, static_cast<std::size_t>(got));
            if (const auto end = text.find('\n'); end != std::string::npos) {
                return text.substr(0, end);
            }
        }
    }
    return {};
}

std::string uniqueSocketName() {
    static std::atomic<int> counter{0};
    return "wayland-tovra-kde-" + std::to_string(getpid() * 100 + counter++ % 100);
}

struct Globals {
    int devices = 0;
};

void countGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    if (std::string_view(interface) == "kde_output_device_v2") {
        ++static_cast<Globals*>(data)->devices;
    }
}
void ignoreRemoval(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kCounter{countGlobal, ignoreRemoval};

// How many output devices KWin offers on the socket; -1 when it does not answer yet.
int offeredDevices(const fs::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    wl_display* display = wl_display_connect_to_fd(fd);
    if (display == nullptr) {
        close(fd);
        return -1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kCounter, &globals);
    const int answered = wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered >= 0 ? globals.devices : -1;
}

}  // namespace

KWin::KWin(const KWinOptions& options) : directory_(makeDirectory()) {
    try {
        runtime_ = directory_ / "runtime";
        fs::create_directory(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        handOver(runtime_);
        for (const char* folder : {"home", "config"}) {
            fs::create_directory(directory_ / folder);
            handOver(directory_ / folder);
        }
        startBus();
        startKWin(options);
    } catch (...) {
        stopAll();
        throw;
    }
}

KWin::~KWin() {
    stopAll();
}

void KWin::stopAll() {
    stopProcess(kwin_);
    stopProcess(bus_);
    if (!directory_.empty()) {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }
}

std::vector<std::string> KWin::sessionEnvironment() const {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const auto named = [&variable](std::string_view name) {
            return variable.substr(0, name.size() + 1) == std::string(name) + "=";
        };
        if (!named("DISPLAY") && !named("WAYLAND_DISPLAY") && !named("WAYLAND_SOCKET") &&
            !named("XDG_RUNTIME_DIR") && !named("DBUS_SESSION_BUS_ADDRESS") && !named("HOME") &&
            !named("XDG_CONFIG_HOME")) {
            environment.emplace_back(variable);
        }
    }
    environment.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
    environment.push_back("HOME=" + (directory_ / "home").string());
    environment.push_back("XDG_CONFIG_HOME=" + (directory_ / "config").string());
    if (!busAddress_.empty()) {
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    }
    if (!socket_.empty()) {
        environment.push_back("WAYLAND_DISPLAY=" + socket_);
    }
    return environment;
}

void KWin::startBus() {
    int addressPipe[2];
    if (pipe2(addressPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe for the session bus");
    }
    bus_ = spawn(
        asSessionUser({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                       "--address=unix:path=" + (runtime_ / "bus").string(), "--print-address=3"}),
        sessionEnvironment(), (directory_ / "bus.log").string(), addressPipe[1]);
    close(addressPipe[1]);
    busAddress_ = readLine(addressPipe[0], kStartLimit);
    close(addressPipe[0]);
    if (bus_ < 0 || busAddress_.empty()) {
        throw std::runtime_error("the session bus did not start: " +
                                 fileText(directory_ / "bus.log"));
    }
}

void KWin::startKWin(const KWinOptions& options) {
    // The installed binary carries a file capability that these machines' bounding set lacks
    // (exec fails with EPERM); a copy carries none. Its name must stay kwin_wayland: KWin's
    // platform plugin serves only a program of that name.
    const fs::path binary = directory_ / "kwin_wayland";
    fs::copy_file(kKWin, binary);
    fs::permissions(binary, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    socket_ = uniqueSocketName();
    std::vector<std::string> environment = sessionEnvironment();
    environment.erase(std::remove_if(environment.begin(), environment.end(),
                                     [](const std::string& variable) {
                                         return variable.rfind("WAYLAND_DISPLAY=", 0) == 0;
                                     }),
                      environment.end());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    if (options.fakeInputForEveryone) {
        environment.push_back("KWIN_WAYLAND_NO_PERMISSION_CHECKS=1");
    }
    kwin_ = spawn(
        asSessionUser({binary.string(), "--virtual", "--socket", socket_, "--width",
                       std::to_string(options.width), "--height", std::to_string(options.height),
                       "--output-count", std::to_string(options.outputs), "--no-lockscreen",
                       "--no-global-shortcuts"}),
        environment, (directory_ / "kwin.log").string());
    if (kwin_ < 0) {
        throw std::runtime_error("cannot start KWin");
    }
    const auto deadline = Clock::now() + kStartLimit;
    while (Clock::now() < deadline) {
        if (offeredDevices(runtime_ / socket_) == options.outputs) {
            return;
        }
        int status = 0;
        if (waitpid(kwin_, &status, WNOHANG) == kwin_) {
            kwin_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("KWin did not come up: " + log());
}

void KWin::useForThisProcess() const {
    setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
}

void KWin::kill() {
    if (kwin_ > 0) {
        ::kill(kwin_, SIGKILL);
        reaped(kwin_, kStopLimit);
        kwin_ = -1;
    }
}

void KWin::freeze() const {
    if (kwin_ > 0) {
        ::kill(kwin_, SIGSTOP);
    }
}

std::string KWin::log() const {
    return fileText(directory_ / "kwin.log");
}

PeerResult KWin::runPeer(const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout) const {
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
    const pid_t child =
        spawn(asSessionUser(arguments), sessionEnvironment(), "", -1, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    PeerResult result;
    const auto deadline = Clock::now() + timeout;
    pollfd descriptors[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.error};
    int open = 2;
    while (child > 0 && open > 0 && Clock::now() < deadline) {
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
    if (child <= 0) {
        return result;
    }
    int status = -1;
    const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
    if (open > 0 || !reaped(child, left, &status)) {
        ::kill(child, SIGKILL);
        reaped(child, kStopLimit);
        return result;
    }
    if (status >= 0 && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    return result;
}

std::unique_ptr<BackgroundPeer> KWin::startPeer(const std::vector<std::string>& arguments) const {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe for a peer");
    }
    const pid_t child = spawn(asSessionUser(arguments), sessionEnvironment(), "", -1, out[1]);
    close(out[1]);
    if (child < 0) {
        close(out[0]);
        throw std::runtime_error("cannot start a peer");
    }
    return std::make_unique<BackgroundPeer>(child, out[0]);
}

BackgroundPeer::~BackgroundPeer() {
    stopProcess(pid_);
    close(output_);
}

std::string BackgroundPeer::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd descriptor{output_, POLLIN, 0};
        if (left.count() <= 0 || poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
            return {};
        }
        char buffer[1024];
        const ssize_t got = read(output_, buffer, sizeof buffer);
        if (got <= 0) {
            return {};
        }
        buffered_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::map<std::string, ShownOutput> shownOutputs(const KWin& kwin) {
    const PeerResult info = kwin.runPeer({"wayland-info"});
    if (info.status != 0) {
        throw std::runtime_error("wayland-info failed: " + info.error);
    }
    std::map<std::string, ShownOutput> outputs;
    std::istringstream lines(info.output);
    ShownOutput* current = nullptr;
    ShownOutput mode;
    std::map<std::string, std::pair<int, int>> logical;  // xdg_output_v1 blocks, by name
    std::string logicalName;
    for (std::string line; std::getline(lines, line);) {
        char quoted[64] = {};
        int w = 0;
        int h = 0;
        if (std::sscanf(line.c_str(), " name: '%63[^']'", quoted) == 1) {
            logicalName = quoted;
        } else if (std::sscanf(line.c_str(), " logical_width: %d, logical_height: %d", &w, &h) ==
                       2 &&
                   !logicalName.empty()) {
            logical[logicalName] = {w, h};
        }
        char text[64] = {};
        int a = 0;
        int b = 0;
        int c = 0;
        double hertz = 0;
        if (line.rfind("interface: ", 0) == 0) {
            current = nullptr;  // a new global; only wl_output blocks start with a name line
            if (line.find("'wl_output'") != std::string::npos) {
                current = &mode;  // until its name is read
            }
        } else if (current == &mode && std::sscanf(line.c_str(), " name: %63s", text) == 1) {
            current = &outputs[text];
            current->name = text;
        } else if (current == nullptr || current == &mode) {
            continue;
        } else if (std::sscanf(line.c_str(), " x: %d, y: %d, scale: %d", &a, &b, &c) == 3) {
            current->x = a;
            current->y = b;
            current->scale = c;
        } else if (const auto at = line.find("output_transform: "); at != std::string::npos) {
            current->transform = line.substr(at + std::strlen("output_transform: "));
            current->transform.erase(current->transform.find_last_not_of(", ") + 1);
        } else if (std::sscanf(line.c_str(), " width: %d px, height: %d px, refresh: %lf Hz", &a,
                               &b, &hertz) == 3) {
            mode.width = a;
            mode.height = b;
            mode.refresh = hertz;
        } else if (line.find("flags:") != std::string::npos &&
                   line.find("current") != std::string::npos) {
            current->width = mode.width;
            current->height = mode.height;
            current->refresh = mode.refresh;
        }
    }
    for (auto& [name, output] : outputs) {
        if (const auto found = logical.find(name); found != logical.end()) {
            output.logicalWidth = found->second.first;
            output.logicalHeight = found->second.second;
        }
    }
    return outputs;
}

}  // namespace tovra::kdetest
