#pragma once
// A real sway for the wlroots tests: headless (pixman, no input devices), started as user nobody
// with a runtime folder of its own, and stopped by its process id when the owner goes, whatever
// happened. It needs no bus and is ready in some tens of milliseconds.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcesses.h"

namespace tovra::wlrtest {

using testsupport::PeerResult;

class Sway {
  public:
    // Throws std::runtime_error, with sway's log, when it does not come up.
    static Sway start(int outputs = 2);

    Sway(Sway&& other) noexcept;
    Sway& operator=(Sway&&) = delete;
    Sway(const Sway&) = delete;
    ~Sway();

    // The socket's name in the runtime folder (wayland-tovra-wlr-PID-N), and the folder.
    const std::string& socket() const { return socket_; }
    const std::filesystem::path& runtimeFolder() const { return runtime_; }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    // Points this process's $WAYLAND_DISPLAY and $XDG_RUNTIME_DIR at this sway (and removes
    // $DISPLAY), as a host in its session has them.
    void useAsSession() const;
    // Runs a peer (wlr-randr, wl-paste ...) in this sway's session and captures what it writes.
    PeerResult run(const std::vector<std::string>& arguments,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10),
                   const std::vector<std::string>& extraEnvironment = {}) const;
    // Starts a peer that keeps running (a client of ours) and, unless told not to, waits for the
    // first line it writes (its sign of being ready); it is stopped by its process id when the
    // result goes.
    using Background = testsupport::BackgroundChild;
    Background startPeer(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& extraEnvironment = {},
                         bool waitForReady = true) const;
    // swaymsg with this sway's IPC socket.
    PeerResult swaymsg(const std::vector<std::string>& arguments) const;
    // Stops it now; nothing when already stopped.
    void stop();

  private:
    explicit Sway(testsupport::OwnedDirectory directory);
    void launch(int outputs);
    void nameSocket(const std::string& chosen);
    std::vector<std::string> sessionEnvironment() const;

    testsupport::OwnedDirectory directory_;  // config, log and the runtime folder
    std::filesystem::path runtime_;
    pid_t pid_ = -1;
    std::string socket_;
};

// The value of one output's field in `swaymsg -t get_outputs -r` (JSON), as text; empty when the
// output is not there.
std::string outputField(const Sway& sway, const std::string& output, const std::string& pointer);

}  // namespace tovra::wlrtest
