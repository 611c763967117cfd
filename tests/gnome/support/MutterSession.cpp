#include "MutterSession.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tovra::gnometest {

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

constexpr auto kStartLimit = std::chrono::seconds(20);

// The session bus of a desktop session, except that root (this test) may connect beside nobody
// (the session's user, Mutter's).
constexpr char kBusConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="root"/>
    <allow user="nobody"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// As XDG_RUNTIME_DIR must be: the user's alone.
OwnedDirectory makeFolder() {
    return OwnedDirectory("tovra-gnome-", Access::OwnerOnly, Owner::Nobody);
}

// Starts a child with its output in a file, this process's environment with environment's
// variables replaced; as nobody when asked (and running as root).
pid_t spawn(std::vector<std::string> command, const std::vector<std::string>& environment,
            const fs::path& output, bool asNobody, bool ownProcessGroup = false) {
    if (asNobody) {
        // KILL: the shell can hang on its way out when its bus went with the test, and would be
        // left running.
        command = testsupport::asNobody(std::move(command), DeathSignal::Kill);
    }
    ChildOptions options;
    options.log = output;
    // A test program that is killed (a timeout) takes its session with it.
    options.deathSignal = SIGKILL;
    options.ownProcessGroup = ownProcessGroup;
    const pid_t child = testsupport::spawn(command, environmentWith(environment), options);
    if (child < 0) {
        throw std::runtime_error("cannot start " + command.front());
    }
    return child;
}

// A number for the Wayland socket's name that no other session of this process had.
int nextSessionNumber() {
    static std::atomic<int> count{0};
    return static_cast<int>(getpid()) * 100 + count++ % 100;
}

// The first line that the process wrote to its output file, once it has; empty when it ended or
// time ran out first.
std::string firstLineOf(const fs::path& output, pid_t& writer) {
    const auto deadline = Clock::now() + kStartLimit;
    while (Clock::now() < deadline) {
        const std::string text = fileText(output);
        if (text.find('\n') != std::string::npos) {
            return text.substr(0, text.find('\n'));
        }
        if (endedAlready(writer)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

}  // namespace

MutterSession::MutterSession(MutterSession&& other) noexcept
    : folder_(std::move(other.folder_)),
      busAddress_(std::move(other.busAddress_)),
      waylandDisplay_(std::move(other.waylandDisplay_)),
      systemBusAddress_(std::move(other.systemBusAddress_)),
      compositorLog_(std::move(other.compositorLog_)),
      busPid_(other.busPid_),
      systemBusPid_(other.systemBusPid_),
      mutterPid_(other.mutterPid_) {
    other.busPid_ = -1;
    other.systemBusPid_ = -1;
    other.mutterPid_ = -1;
}

MutterSession::~MutterSession() {
    stop();
}

MutterSession MutterSession::start(const std::vector<std::string>& monitors) {
    MutterSession session;
    session.folder_ = makeFolder();
    session.waylandDisplay_ = "wayland-tovra-gnome-" + std::to_string(nextSessionNumber());
    session.busAddress_ = session.startBus("bus", session.busPid_);
    if (!session.startCompositor("mutter", monitors,
                                 {"org.gnome.Mutter.DisplayConfig",
                                  "org.gnome.Mutter.RemoteDesktop", "org.gnome.Mutter.IdleMonitor"},
                                 nullptr)) {
        throw std::runtime_error("mutter did not start in time: " + session.compositorLog());
    }
    return session;
}

MutterSession MutterSession::startShell() {
    // A start of the shell can hang for good: it forks to start ibus-daemon and runs some of its
    // script between fork and exec, where the child can wait for ever on a lock that another of
    // the shell's threads held at the fork, and the shell's main loop waits for the child. Such a
    // start never logs that the shell started; it is stopped with what it forked, and the shell
    // is started afresh.
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        MutterSession session;
        session.folder_ = makeFolder();
        session.waylandDisplay_ = "wayland-tovra-gnome-" + std::to_string(nextSessionNumber());
        session.busAddress_ = session.startBus("bus", session.busPid_);
        session.systemBusAddress_ = session.startBus("system-bus", session.systemBusPid_);
        if (session.startCompositor(
                "gnome-shell", {"1280x720"},
                {"org.gnome.Mutter.DisplayConfig", "org.gnome.Shell.Introspect"},
                "GNOME Shell started at")) {
            return session;
        }
        if (attempt == kAttempts) {
            throw std::runtime_error("gnome-shell did not start in time: " +
                                     session.compositorLog());
        }
    }
}

std::string MutterSession::startBus(const std::string& socket, pid_t& pid) {
    std::string config = kBusConfig;
    config.replace(config.find("@SOCKET@"), 8, (folder_.path() / socket).string());
    const fs::path configFile = folder_.path() / (socket + ".conf");
    std::ofstream(configFile) << config;
    const fs::path addressFile = folder_.path() / (socket + ".address");
    pid = spawn(
        {"dbus-daemon", "--config-file=" + configFile.string(), "--nofork", "--print-address=1"},
        {}, addressFile, true);
    const std::string address = firstLineOf(addressFile, pid);
    if (address.empty()) {
        throw std::runtime_error("a bus did not start: " + fileText(addressFile));
    }
    return address;
}

bool MutterSession::startCompositor(const char* program, const std::vector<std::string>& monitors,
                                    const std::vector<std::string>& names, const char* readyLine) {
    std::vector<std::string> command{program, "--headless", "--wayland", "--no-x11",
                                     "--wayland-display=" + waylandDisplay_};
    for (const std::string& monitor : monitors) {
        command.insert(command.end(), {"--virtual-monitor", monitor});
    }
    compositorLog_ = folder_.path() / (std::string(program) + ".log");
    std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + folder_.path().string(),
                                         "HOME=" + folder_.path().string(),
                                         "GSETTINGS_BACKEND=memory",
                                         "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
                                         "WAYLAND_DISPLAY=",
                                         "DISPLAY="};
    if (!systemBusAddress_.empty()) {
        environment.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + systemBusAddress_);
    }
    // A group of its own, so that stopping it also ends what it forked and left hanging.
    mutterPid_ = spawn(command, environment, compositorLog_, true, true);
    // Ready when the socket is there, Mutter owns the last of its names and it has logged
    // readyLine, when there is one.
    const auto deadline = Clock::now() + kStartLimit;
    while (Clock::now() < deadline) {
        if (fs::exists(folder_.path() / waylandDisplay_)) {
            const PeerResult listed =
                runPeer(*this, {"gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o",
                                "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.ListNames"});
            const bool owned =
                std::all_of(names.begin(), names.end(), [&](const std::string& name) {
                    return listed.output.find("'" + name + "'") != std::string::npos;
                });
            if (owned && (readyLine == nullptr ||
                          fileText(compositorLog_).find(readyLine) != std::string::npos)) {
                return true;
            }
        }
        if (endedAlready(mutterPid_)) {
            throw std::runtime_error(std::string(program) + " ended at start: " + compositorLog());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stopProcessGroup(mutterPid_);
    return false;
}

std::string MutterSession::compositorLog() const {
    return fileText(compositorLog_);
}

void MutterSession::useAsSession() const {
    setenv("WAYLAND_DISPLAY", waylandDisplay_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
}

void MutterSession::stopMutter() {
    stopProcessGroup(mutterPid_);
}

void MutterSession::stop() {
    stopProcessGroup(mutterPid_);
    stopProcess(busPid_);
    stopProcess(systemBusPid_);
}

PeerResult runPeer(const MutterSession& session, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds timeout) {
    const fs::path output = session.runtimeFolder() / "peer.out";
    const fs::path error = session.runtimeFolder() / "peer.err";
    std::vector<std::string> command{"sh", "-c", "exec \"$@\" 2>\"$0\"", error.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    pid_t pid = spawn(command,
                      {"WAYLAND_DISPLAY=" + session.waylandDisplay(),
                       "XDG_RUNTIME_DIR=" + session.runtimeFolder().string(),
                       "DBUS_SESSION_BUS_ADDRESS=" + session.busAddress()},
                      output, false);
    PeerResult result;
    int status = 0;
    if (!reaped(pid, timeout, &status)) {
        stopProcess(pid);
    } else if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    result.output = fileText(output);
    result.error = fileText(error);
    return result;
}

pid_t startPeer(const MutterSession& session, const std::vector<std::string>& arguments) {
    return spawn(arguments,
                 {"WAYLAND_DISPLAY=" + session.waylandDisplay(),
                  "XDG_RUNTIME_DIR=" + session.runtimeFolder().string(),
                  "DBUS_SESSION_BUS_ADDRESS=" + session.busAddress()},
                 session.runtimeFolder() / "background-peer.out", false);
}

std::string gdbusCall(const MutterSession& session, const std::string& service,
                      const std::string& object, const std::string& method,
                      const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"gdbus", "call", "--session", "-d",  service,
                                     "-o",    object, "-m",        method};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const PeerResult result = runPeer(session, command);
    if (result.status != 0) {
        throw std::runtime_error("gdbus " + method + ": " + result.error);
    }
    return result.output;
}

}  // namespace tovra::gnometest
