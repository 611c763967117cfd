/*
 * Starts a headless sway in a folder of its own and runs peers in its session. The launch step
 * writes the config, spawns sway and polls the runtime folder until both sockets exist and an IPC
 * request is answered; only then does the Wayland socket get its own name. Peers take their
 * environment from the current contents of that folder, so the readiness check can already use the
 * same path as later calls. Short-lived peers have their output collected until they exit, while
 * background peers are handed to the caller.
 */
#include "Sway.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace tovra::wlrtest {

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// A limit for slow machines, not a fixed wait: the start returns at the first successful check.
constexpr auto kStartLimit = std::chrono::seconds(20);

// No XWayland, no bar, no idle daemon: only the compositor.
constexpr char kConfig[] = "xwayland disable\n";

// Reads what the peer writes until it exits (or the deadline passes). A peer may leave a child
// behind that keeps the pipes open (wl-copy serves the clipboard from one), so the end is the
// peer's exit, not the pipes' closing.
bool collect(pid_t pid, int out, int err, PeerResult& result, Clock::time_point deadline,
             int& status) {
    char buffer[4096];
    // Waits up to the given milliseconds for the first bytes, then takes what is already there
    // without waiting again, so a quiet pipe can't hold up the other one. End of file or a read
    // error ends the round.
    auto readReady = [&buffer](int fd, std::string& into, int wait) {
        pollfd descriptor{fd, POLLIN, 0};
        while (poll(&descriptor, 1, wait) > 0 && (descriptor.revents & POLLIN) != 0) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            into.append(buffer, static_cast<std::size_t>(got));
            wait = 0;
        }
    };
    // Both pipes are read while the peer runs, or a peer that fills one would block on its write
    // and never exit. Only the first read waits, at most 5 ms, which also paces the check for the
    // exit.
    while (Clock::now() < deadline) {
        readReady(out, result.output, 5);
        readReady(err, result.error, 0);
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // What the peer wrote between the last read and its exit is still in the pipes, so
            // they are drained once more after it is reaped.
            readReady(out, result.output, 0);
            readReady(err, result.error, 0);
            return true;
        }
    }
    return false;
}

}  // namespace

Sway::Sway(OwnedDirectory directory) : directory_(std::move(directory)) {}

Sway::Sway(Sway&& other) noexcept
    : directory_(std::move(other.directory_)),
      runtime_(std::move(other.runtime_)),
      pid_(other.pid_),
      socket_(std::move(other.socket_)) {
    // Only one object may own the process: without this the moved-from object's destructor would
    // stop the sway that the new one holds.
    other.pid_ = -1;
}

Sway::~Sway() {
    stop();
}

Sway Sway::start(int outputs) {
    Sway sway(OwnedDirectory("tovra-wlr-", Access::ReadableByAll, Owner::Us));
    sway.launch(outputs);
    return sway;
}

void Sway::launch(int outputs) {
    runtime_ = directory_.path() / "runtime";
    fs::create_directory(runtime_);
    // The runtime folder holds the session's sockets, and XDG_RUNTIME_DIR is meant to be open to
    // its owner alone.
    fs::permissions(runtime_, fs::perms::owner_all);
    handOver(runtime_);
    const fs::path config = directory_.path() / "config";
    std::ofstream(config) << kConfig;
    const fs::path log = directory_.path() / "sway.log";
    { std::ofstream touch(log); }
    handOver(log);

    // Headless backend, software rendering and no need for input devices: sway starts on a machine
    // without a screen, GPU or seat.
    std::vector<std::string> environment = {
        "XDG_RUNTIME_DIR=" + runtime_.string(),
        "WLR_BACKENDS=headless",
        "WLR_RENDERER=pixman",
        "WLR_LIBINPUT_NO_DEVICES=1",
        "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs),
        "PATH=/usr/bin:/bin",
        "HOME=" + directory_.path().string(),
    };
    ChildOptions options;
    options.log = log;
    options.appendToLog = true;
    options.ownProcessGroup = true;
    // A test program that is killed (a timeout) takes its sway with it.
    options.deathSignal = SIGTERM;
    pid_ = spawn(asNobody({"/usr/bin/sway", "-c", config.string()}, DeathSignal::Term), environment,
                 options);
    if (pid_ < 0) {
        throw std::runtime_error("cannot start sway");
    }
    // Ready when its Wayland socket and its IPC socket are both there.
    const auto deadline = Clock::now() + kStartLimit;
    while (Clock::now() < deadline) {
        std::string wayland;
        bool ipc = false;
        for (const auto& entry : fs::directory_iterator(runtime_)) {
            const std::string name = entry.path().filename().string();
            // The lock file beside the socket shares its prefix: wayland-1 is taken,
            // wayland-1.lock is not.
            if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos &&
                entry.is_socket()) {
                wayland = name;
            }
            ipc = ipc || (name.rfind("sway-ipc.", 0) == 0 && entry.is_socket());
        }
        // Its sockets come before its event loop runs, and with it the handling of SIGTERM:
        // ready when it answers on its IPC socket.
        if (!wayland.empty() && ipc && swaymsg({"-t", "get_version"}).status == 0) {
            // The check just passed ran before socket_ was set. That works because swaymsg finds
            // sway through SWAYSOCK, not through WAYLAND_DISPLAY.
            nameSocket(wayland);
            return;
        }
        // A sway that has exited won't get ready, so its log is reported now and not after the
        // full 20 seconds.
        if (endedAlready(pid_)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop();
    throw std::runtime_error("sway did not come up:\n" + fileText(log));
}

// sway picks its socket's name itself; clients reach it by a name of ours, unique among the
// tests' compositors (wayland-tovra-wlr-N), through a link beside it.
void Sway::nameSocket(const std::string& chosen) {
    // The process id separates test programs and the counter separates the sways within one: in
    // process 4321 the first is wayland-tovra-wlr-4321-0, the next ends in -1.
    static std::atomic<int> next{0};
    const std::string name =
        "wayland-tovra-wlr-" + std::to_string(getpid()) + "-" + std::to_string(next++);
    std::error_code failed;
    // The link's target is a bare name, resolved in the link's own folder. If the link can't be
    // made, clients use sway's own name.
    fs::create_symlink(chosen, runtime_ / name, failed);
    socket_ = failed ? chosen : name;
}

// Tests may call this before the destructor does, so a second call has to do no harm.
void Sway::stop() {
    stopProcessGroup(pid_);
}

// Changes the environment of the whole process and doesn't restore it, so the variables still name
// this sway after it has stopped.
void Sway::useAsSession() const {
    setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    unsetenv("DISPLAY");
}

// The name of the IPC socket is sway's choice, so it is looked up at each call; without one,
// SWAYSOCK is left out.
std::vector<std::string> Sway::sessionEnvironment() const {
    std::vector<std::string> environment = {
        "WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + runtime_.string(), "PATH=/usr/bin:/bin",
        "HOME=" + directory_.path().string()};
    for (const auto& entry : fs::directory_iterator(runtime_)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("sway-ipc.", 0) == 0) {
            environment.push_back("SWAYSOCK=" + entry.path().string());
        }
    }
    return environment;
}

PeerResult Sway::run(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                     const std::vector<std::string>& extraEnvironment) const {
    std::vector<std::string> environment = sessionEnvironment();
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make pipes for a peer");
    }
    ChildOptions options;
    options.output = out[1];
    options.error = err[1];
    options.inputFromNull = true;
    pid_t pid = spawn(arguments, environment, options);
    // The write ends belong to the peer now; copies kept here would hold the pipes open after it
    // is gone.
    close(out[1]);
    close(err[1]);
    PeerResult result;
    int status = 0;
    const bool exited = collect(pid, out[0], err[0], result, Clock::now() + timeout, status);
    close(out[0]);
    close(err[0]);
    if (!exited) {
        // At the timeout the peer is stopped and the result carries what it wrote so far, with no
        // exit status filled in.
        stopProcess(pid);
        return result;
    }
    // A peer ended by a signal has no exit code and reports -1, so it can't pass for a success.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Sway::Background Sway::startPeer(const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& extraEnvironment,
                                 bool waitForReady) const {
    std::vector<std::string> environment = sessionEnvironment();
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    Background peer = startBackground(arguments, environment, {});
    // Blocks until the peer writes a line, so a peer that prints nothing at its start needs
    // waitForReady false. The line is consumed here and later reads don't see it.
    if (waitForReady && !peer.nextLine()) {
        throw std::runtime_error("the peer " + arguments.front() + " did not get ready");
    }
    return peer;
}

PeerResult Sway::swaymsg(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {"swaymsg"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run(command);
}

std::string outputField(const Sway& sway, const std::string& output, const std::string& pointer) {
    const PeerResult result = sway.swaymsg({"-t", "get_outputs", "-r"});
    // Parsing without exceptions turns broken or empty output into a discarded value, which is no
    // array and so gives an empty result.
    const nlohmann::json outputs = nlohmann::json::parse(result.output, nullptr, false);
    if (!outputs.is_array()) {
        return {};
    }
    for (const auto& entry : outputs) {
        if (entry.value("name", "") == output) {
            // Only a missing output gives empty text; a pointer that this output lacks throws.
            // Strings come without their quotes, other values as JSON: /current_mode/width gives
            // 1280 as text.
            const auto& value = entry.at(nlohmann::json::json_pointer(pointer));
            return value.is_string() ? value.get<std::string>() : value.dump();
        }
    }
    return {};
}

}  // namespace tovra::wlrtest
