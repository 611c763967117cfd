#pragma once
// A private GNOME session for the GNOME tests: a session bus of its own (dbus-daemon with our
// config, which lets this process in beside the session's user) and Mutter headless on it with
// virtual monitors, both started as user nobody with a runtime folder of their own and stopped by
// their process ids when the owner goes, whatever happened.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcesses.h"

namespace tovra::gnometest {

class MutterSession {
  public:
    // Each monitor as Mutter's --virtual-monitor takes it ("1280x720"). Throws std::runtime_error,
    // with Mutter's output, when the session does not come up.
    static MutterSession start(const std::vector<std::string>& monitors = {"1280x720", "1024x768"});

    // GNOME Shell headless on one 1280x720 monitor instead of Mutter alone; it needs a system
    // bus too, and gets a private one.
    static MutterSession startShell();

    MutterSession(MutterSession&& other) noexcept;
    MutterSession& operator=(MutterSession&&) = delete;
    MutterSession(const MutterSession&) = delete;
    ~MutterSession();

    const std::filesystem::path& runtimeFolder() const { return folder_.path(); }
    const std::string& busAddress() const { return busAddress_; }
    const std::string& waylandDisplay() const { return waylandDisplay_; }
    pid_t mutterPid() const { return mutterPid_; }

    // Points this process's WAYLAND_DISPLAY, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS at
    // the session, as the library reads them.
    void useAsSession() const;
    // Ends Mutter (the bus stays), as a compositor that crashed.
    void stopMutter();
    // Ends everything; nothing when already stopped.
    void stop();

  private:
    MutterSession() = default;
    // A bus on the socket of that name in the runtime folder; its address.
    std::string startBus(const std::string& socket, pid_t& pid);
    // True once it is up; false, with it stopped, when it did not come up in time; throws when
    // it ended.
    bool startCompositor(const char* program, const std::vector<std::string>& monitors,
                         const std::vector<std::string>& names, const char* readyLine);
    std::string compositorLog() const;

    testsupport::OwnedDirectory folder_;  // removed after stop
    std::string busAddress_;
    std::string waylandDisplay_;
    std::string systemBusAddress_;  // GNOME Shell's only
    std::filesystem::path compositorLog_;
    pid_t busPid_ = -1;
    pid_t systemBusPid_ = -1;
    pid_t mutterPid_ = -1;
};

using testsupport::PeerResult;

// Runs a peer (gdbus, wl-paste ...) in the session's environment and captures what it writes.
PeerResult runPeer(const MutterSession& session, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Starts a peer that keeps running (wl-copy --foreground) in the session's environment; the caller
// stops it by its process id.
pid_t startPeer(const MutterSession& session, const std::vector<std::string>& arguments);

// gdbus call on one of the session's services; the reply text, or throws with gdbus's error.
std::string gdbusCall(const MutterSession& session, const std::string& service,
                      const std::string& object, const std::string& method,
                      const std::vector<std::string>& arguments = {});

}  // namespace tovra::gnometest
