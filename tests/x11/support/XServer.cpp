#include "XServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tovra::x11test {

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

constexpr auto kStartLimit = std::chrono::seconds(20);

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

// The servers' socket directory: made by root, as an unprivileged server would only warn about
// one of its own.
void ensureSocketDirectory() {
    if (runningAsRoot() && mkdir("/tmp/.X11-unix", 01777) == 0) {
        chmod("/tmp/.X11-unix", 01777);  // the umask took the sticky and write bits
    }
}

// The unprivileged server writes its log there.
OwnedDirectory makeServerDirectory() {
    ensureSocketDirectory();
    return OwnedDirectory("tovra-x11-", Access::ReadableByAll, Owner::Nobody);
}

// This process's environment with DISPLAY set (or left alone when display is empty).
std::vector<std::string> environmentWith(const std::string& display) {
    return display.empty() ? testsupport::environmentWith({})
                           : testsupport::environmentWith({"DISPLAY=" + display});
}

}  // namespace

XServer::XServer(Kind kind, testsupport::OwnedDirectory directory)
    : kind_(kind), directory_(std::move(directory)) {}

XServer::XServer(XServer&& other) noexcept
    : kind_(other.kind_),
      directory_(std::move(other.directory_)),
      pid_(other.pid_),
      display_(std::move(other.display_)) {
    other.pid_ = -1;
}

XServer::~XServer() {
    stop();
}

XServer XServer::xorgDummy(const std::vector<std::string>& extraArguments) {
    XServer server(Kind::Xorg, makeServerDirectory());
    server.startXorg(extraArguments);
    return server;
}

XServer XServer::xorgDummyOn(const std::string& display) {
    XServer server(Kind::Xorg, makeServerDirectory());
    server.startXorg({display});
    return server;
}

void XServer::startXorg(const std::vector<std::string>& extraArguments) {
    const fs::path config = directory_.path() / "xorg.conf";
    std::ofstream(config) << kDummyConfig;
    std::vector<std::string> arguments{"/usr/lib/xorg/Xorg",
                                       "-config",
                                       config.string(),
                                       "-logfile",
                                       (directory_.path() / "server.log").string(),
                                       "-nolisten",
                                       "tcp",
                                       "-noreset",
                                       "-novtswitch"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    start(arguments, "");
}

XServer XServer::xephyr(const XServer& host, const std::string& size) {
    XServer server(Kind::Xephyr, makeServerDirectory());
    server.start({"Xephyr", "-screen", size, "-nolisten", "tcp", "-noreset"}, host.display());
    return server;
}

void XServer::start(const std::vector<std::string>& arguments, const std::string& hostDisplay) {
    int displayPipe[2];
    if (pipe2(displayPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe for the X server");
    }
    constexpr int kDisplayFd = 3;
    std::vector<std::string> command = asNobody(arguments, DeathSignal::Term);
    command.insert(command.end(), {"-displayfd", std::to_string(kDisplayFd)});
    ChildOptions options;
    options.log = directory_.path() / "output.log";
    options.fd3 = displayPipe[1];
    // A test program that is killed (a timeout) takes its server with it.
    options.deathSignal = SIGTERM;
    const pid_t child = spawn(command, environmentWith(hostDisplay), options);
    close(displayPipe[1]);
    if (child < 0) {
        close(displayPipe[0]);
        throw std::runtime_error("cannot start the X server");
    }
    pid_ = child;
    // The number comes once the server accepts clients. A server that ended first and was reaped
    // there clears pid: its number may already be another process's.
    const std::string number = firstLine(displayPipe[0], kStartLimit, &pid_);
    close(displayPipe[0]);
    if (number.empty()) {
        stop();
        throw std::runtime_error("the X server did not start: " + fileText(options.log) +
                                 fileText(directory_.path() / "server.log"));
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
    return runCapturing(arguments, environmentWith(display), timeout);
}

}  // namespace tovra::x11test
