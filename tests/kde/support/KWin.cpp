/*
 * Starts a private session bus and then a virtual KWin on it, and runs client programs inside that
 * session. The constructor does the whole start in a fixed order, because each step fills in a
 * member (runtime folder, bus address, socket name) that sessionEnvironment passes on to the next
 * child. KWin counts as up once a Wayland client of our own sees the expected number of output
 * devices. Peers are then started with the same user and environment, and shownOutputs turns the
 * text of one such peer into a map of outputs.
 */
#include "KWin.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace tovra::kdetest {

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Applies to the bus and to KWin separately, so a start can take up to twice this long before it
// fails.
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr char kKWin[] = "/usr/bin/kwin_wayland";

// The command as KWin's user: nobody when we are root.
std::vector<std::string> asSessionUser(const std::vector<std::string>& command) {
    // Linux clears a parent-death signal when a process changes its user, so the one that spawn
    // sets would not outlast a switch to nobody by itself.
    return asNobody(command, DeathSignal::Term);
}

// Starts a child with its output in logPath and fd 3 as extraFd (when >= 0). A test program that
// is killed takes its children with it.
pid_t spawn(std::vector<std::string> command, std::vector<std::string> environment,
            const fs::path& logPath, int extraFd = -1) {
    ChildOptions options;
    options.log = logPath;
    options.appendToLog = true;
    // The bus relies on this number: its command line says --print-address=3.
    options.fd3 = extraFd;
    options.deathSignal = SIGTERM;
    return testsupport::spawn(std::move(command), std::move(environment), options);
}

// The process id keeps test programs that run side by side apart, and the counter separates the
// KWins of one program: process 4321 gets 432100, then 432101. The last two digits wrap after a
// hundred names.
std::string uniqueSocketName() {
    static std::atomic<int> counter{0};
    return "wayland-tovra-kde-" + std::to_string(getpid() * 100 + counter++ % 100);
}

struct Globals {
    int devices = 0;
};

// KWin announces one such global per output, so counting them counts the outputs. The string_view
// compares the text; comparing the pointers would never match.
void countGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    if (std::string_view(interface) == "kde_output_device_v2") {
        ++static_cast<Globals*>(data)->devices;
    }
}
// Must exist although it does nothing, since libwayland aborts when an event arrives for a null
// handler.
void ignoreRemoval(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kCounter{countGlobal, ignoreRemoval};

// How many output devices KWin offers on the socket; -1 when it does not answer yet.
int offeredDevices(const fs::path& socket) {
    // Each call opens a new connection and counts from zero, so no earlier answer carries over.
    const WaylandClient display = connectClient(socket);
    if (!display) {
        return -1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &kCounter, &globals);
    // The registry sends its globals before it answers the roundtrip, so the count is complete
    // when this returns.
    const int answered = wl_display_roundtrip(display.get());
    wl_registry_destroy(registry);
    // A connection that broke midway gives -1 rather than a partial count. 0 means that KWin
    // answers but has no output yet.
    return answered >= 0 ? globals.devices : -1;
}

}  // namespace

void DisconnectWayland::operator()(wl_display* display) const {
    wl_display_disconnect(display);
}

// Goes by path instead of wl_display_connect, so it depends on no environment variable and works
// before useForThisProcess.
WaylandClient connectClient(const fs::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return {};
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    wl_display* display = nullptr;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // From here the display owns the descriptor, and disconnecting closes it.
        display = wl_display_connect_to_fd(fd);
    }
    if (display == nullptr) {
        close(fd);
    }
    return WaylandClient(display);
}

KWin::KWin(const KWinOptions& options)
    : directory_("tovra-kde-", Access::ReadableByAll, Owner::Nobody) {
    try {
        runtime_ = directory_.path() / "runtime";
        fs::create_directory(runtime_);
        // The XDG rules want a runtime folder that only its user can enter, so handOver then has
        // to give it to the user KWin runs as.
        fs::permissions(runtime_, fs::perms::owner_all);
        handOver(runtime_);
        for (const char* folder : {"home", "config"}) {
            fs::create_directory(directory_.path() / folder);
            handOver(directory_.path() / folder);
        }
        startBus();
        startKWin(options);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the children must be stopped here.
        // The folder is a finished member and is still cleaned up by its own destructor.
        stopAll();
        throw;
    }
}

KWin::~KWin() {
    stopAll();
}

// KWin goes first because it is a client of the bus. Also runs after a start that failed halfway,
// when either id can still be -1.
void KWin::stopAll() {
    stopProcess(kwin_);
    stopProcess(bus_);
}

// The result depends on how far the start has come: the bus gets neither a bus address nor a
// display, while peers get both.
std::vector<std::string> KWin::sessionEnvironment() const {
    std::vector<std::string> set{"XDG_RUNTIME_DIR=" + runtime_.string(),
                                 "HOME=" + (directory_.path() / "home").string(),
                                 "XDG_CONFIG_HOME=" + (directory_.path() / "config").string()};
    if (!busAddress_.empty()) {
        set.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    }
    if (!socket_.empty()) {
        set.push_back("WAYLAND_DISPLAY=" + socket_);
    }
    // These names could lead a child to the desktop the tests were started from; libwayland even
    // prefers WAYLAND_SOCKET to WAYLAND_DISPLAY.
    return environmentWith(
        set, {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DBUS_SESSION_BUS_ADDRESS"});
}

void KWin::startBus() {
    int addressPipe[2];
    if (pipe2(addressPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe for the session bus");
    }
    bus_ = spawn(
        asSessionUser({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                       "--address=unix:path=" + (runtime_ / "bus").string(), "--print-address=3"}),
        sessionEnvironment(), directory_.path() / "bus.log", addressPipe[1]);
    // Our copy of the write end has to go before reading. Otherwise a bus that dies early would
    // give no end of file, and firstLine would wait out the limit.
    close(addressPipe[1]);
    busAddress_ = firstLine(addressPipe[0], kStartLimit);
    close(addressPipe[0]);
    // Checked only after both pipe ends are closed, so the throw leaks no descriptor.
    if (bus_ < 0 || busAddress_.empty()) {
        throw std::runtime_error("the session bus did not start: " +
                                 fileText(directory_.path() / "bus.log"));
    }
}

void KWin::startKWin(const KWinOptions& options) {
    // The installed binary carries a file capability that these machines' bounding set lacks
    // (exec fails with EPERM); a copy carries none. Its name must stay kwin_wayland: KWin's
    // platform plugin serves only a program of that name.
    const fs::path binary = directory_.path() / "kwin_wayland";
    fs::copy_file(kKWin, binary);
    // The copy belongs to the user running the tests while KWin may run as nobody, so others need
    // read and execute: 0755.
    fs::permissions(binary, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    socket_ = uniqueSocketName();
    std::vector<std::string> environment = sessionEnvironment();
    // socket_ is already set, so the environment names this KWin's own display. That variable is
    // for clients, and KWin has yet to create the socket.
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
        environment, directory_.path() / "kwin.log");
    if (kwin_ < 0) {
        throw std::runtime_error("cannot start KWin");
    }
    const auto deadline = Clock::now() + kStartLimit;
    while (Clock::now() < deadline) {
        // Only the exact count ends the wait. With two outputs asked for, -1, 0 and 1 all mean
        // asking again, so no test starts on a half-built desktop.
        if (offeredDevices(runtime_ / socket_) == options.outputs) {
            return;
        }
        // A KWin that has exited will never answer, so fail now with its log instead of after the
        // full limit.
        if (endedAlready(kwin_)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("KWin did not come up: " + log());
}

// Changes the whole process, and the values stay after this KWin is gone until another call
// replaces them.
void KWin::useForThisProcess() const {
    setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
}

void KWin::kill() {
    killProcess(kwin_);
}

void KWin::freeze() const {
    // The guard matters: kill with -1 would signal every process this user may signal.
    if (kwin_ > 0) {
        ::kill(kwin_, SIGSTOP);
    }
}

std::string KWin::log() const {
    return fileText(directory_.path() / "kwin.log");
}

WaylandClient KWin::connectClient() const {
    // Qualified because the member function of the same name hides the free one.
    return kdetest::connectClient(runtime_ / socket_);
}

PeerResult KWin::runPeer(const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout) const {
    return runCapturing(asSessionUser(arguments), sessionEnvironment(), timeout, SIGTERM);
}

std::unique_ptr<BackgroundPeer> KWin::startPeer(const std::vector<std::string>& arguments) const {
    ChildOptions options;
    options.deathSignal = SIGTERM;
    return std::make_unique<BackgroundPeer>(
        startBackground(asSessionUser(arguments), sessionEnvironment(), options));
}

std::string BackgroundPeer::readLine(std::chrono::milliseconds timeout) {
    // An empty line from the peer therefore looks the same as a timeout or an ended peer.
    return child_.nextLine(timeout).value_or("");
}

// Reads the text line by line in two independent halves: the first collects logical sizes by name,
// the second fills the wl_output blocks. They are joined at the end, since the two kinds of block
// appear in different places.
std::map<std::string, ShownOutput> shownOutputs(const KWin& kwin) {
    const PeerResult info = kwin.runPeer({"wayland-info"});
    if (info.status != 0) {
        throw std::runtime_error("wayland-info failed: " + info.error);
    }
    std::map<std::string, ShownOutput> outputs;
    std::istringstream lines(info.output);
    // Null outside a wl_output block, &mode inside one whose name is still unread, then the entry
    // in outputs. Map entries do not move on insertion, so the pointer stays valid.
    ShownOutput* current = nullptr;
    ShownOutput mode;
    std::map<std::string, std::pair<int, int>> logical;  // xdg_output_v1 blocks, by name
    std::string logicalName;
    for (std::string line; std::getline(lines, line);) {
        char quoted[64] = {};
        int w = 0;
        int h = 0;
        // xdg_output names are quoted and wl_output names are not, which is how the two are told
        // apart. The size that follows belongs to the last quoted name.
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
            // Drops the separator at the end of the line: "normal," becomes "normal".
            current->transform.erase(current->transform.find_last_not_of(", ") + 1);
        } else if (std::sscanf(line.c_str(), " width: %d px, height: %d px, refresh: %lf Hz", &a,
                               &b, &hertz) == 3) {
            // Kept aside, because only the flags line after it tells whether this mode is the
            // current one.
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
        // An output without an xdg_output block keeps a logical size of 0x0.
        if (const auto found = logical.find(name); found != logical.end()) {
            output.logicalWidth = found->second.first;
            output.logicalHeight = found->second.second;
        }
    }
    return outputs;
}

}  // namespace tovra::kdetest
