#pragma once
// A real KWin for the KDE tests: kwin_wayland on its virtual backend, with a private session bus,
// in a folder of its own (runtime folder, home, configuration), started as user nobody when the
// tests run as root and stopped by process id when the owner goes, whatever happened.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcesses.h"

struct wl_display;

namespace tovra::kdetest {

struct DisconnectWayland {
    void operator()(wl_display* display) const;
};
using WaylandClient = std::unique_ptr<wl_display, DisconnectWayland>;

// A Wayland connection of the caller's own to the compositor's socket at that path; empty when the
// compositor takes none.
WaylandClient connectClient(const std::filesystem::path& socket);

struct KWinOptions {
    int outputs = 2;
    int width = 1280;
    int height = 720;
    bool fakeInputForEveryone = true;  // KWIN_WAYLAND_NO_PERMISSION_CHECKS=1
};

using testsupport::PeerResult;

// A peer program that runs beside the test in KWin's session (a client of ours), stopped by
// process id when the owner goes.
class BackgroundPeer {
  public:
    explicit BackgroundPeer(testsupport::BackgroundChild child) : child_(std::move(child)) {}
    // The next line the peer writes; empty when it wrote none in time or ended.
    std::string readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    testsupport::BackgroundChild child_;
};

class KWin {
  public:
    // Throws std::runtime_error, with KWin's output, when it does not come up.
    explicit KWin(const KWinOptions& options = {});
    KWin(const KWin&) = delete;
    KWin& operator=(const KWin&) = delete;
    ~KWin();

    const std::string& socketName() const { return socket_; }
    const std::filesystem::path& runtimeDirectory() const { return runtime_; }
    const std::string& busAddress() const { return busAddress_; }
    pid_t pid() const { return kwin_; }

    // Points this process's WAYLAND_DISPLAY, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS at it.
    void useForThisProcess() const;
    // Ends KWin at once (SIGKILL), for the tests of a compositor that goes away.
    void kill();
    // Stops KWin where it is (SIGSTOP): it takes requests and answers none, until it is killed.
    void freeze() const;

    // Runs a peer program (wayland-info, qdbus ...) in KWin's session, as KWin's user.
    PeerResult runPeer(const std::vector<std::string>& arguments,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Starts a peer program in KWin's session, as KWin's user; its standard output is read with
    // readLine.
    std::unique_ptr<BackgroundPeer> startPeer(const std::vector<std::string>& arguments) const;
    // KWin's own output so far (for failure messages).
    std::string log() const;
    // A client connection of the caller's own to this KWin; empty when it takes none.
    WaylandClient connectClient() const;

  private:
    std::vector<std::string> sessionEnvironment() const;
    void startBus();
    void startKWin(const KWinOptions& options);
    void stopAll();

    testsupport::OwnedDirectory directory_;  // removed after stopAll
    std::filesystem::path runtime_;
    std::string socket_;
    std::string busAddress_;
    pid_t bus_ = -1;
    pid_t kwin_ = -1;
};

// One wl_output as wayland-info shows it (the core protocol's view, independent of KWin's own
// output-device interface).
struct ShownOutput {
    std::string name;
    int x = 0;
    int y = 0;
    int scale = 1;
    std::string transform;  // "normal", "90", ...
    int width = 0;          // the current mode, pixels
    int height = 0;
    double refresh = 0;    // hertz
    int logicalWidth = 0;  // xdg-output's logical size (points)
    int logicalHeight = 0;
};

// The outputs that wayland-info lists in KWin's session, by name; throws when it fails.
std::map<std::string, ShownOutput> shownOutputs(const KWin& kwin);

}  // namespace tovra::kdetest
