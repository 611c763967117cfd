#pragma once
// Real X servers for the X11 tests: Xorg with the dummy video driver, or Xephyr nested in one,
// each started as an unprivileged user on a display number of its own choosing (-displayfd) and
// stopped by its process id when the owner goes, whatever happened.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcesses.h"

namespace tovra::x11test {

class XServer {
  public:
    // Throws std::runtime_error, with the server's log, when it does not come up. Extra
    // arguments go to the server (for example "-auth" and a file).
    static XServer xorgDummy(const std::vector<std::string>& extraArguments = {});
    // The same on a display of the caller's choosing, e.g. the one a stopped server had.
    static XServer xorgDummyOn(const std::string& display);
    // Xephyr in a window of host's, one output named "default" of the given size.
    static XServer xephyr(const XServer& host, const std::string& size = "1024x768");

    XServer(XServer&& other) noexcept;
    XServer& operator=(XServer&&) = delete;
    XServer(const XServer&) = delete;
    ~XServer();

    const std::string& display() const { return display_; }
    // Where the server's config and log live (removed with the server).
    const std::filesystem::path& directory() const { return directory_.path(); }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    // Sets $DISPLAY of this process, which the library reads.
    void useAsDisplay() const;
    // Stops the server now; the owner may start another. Nothing when already stopped.
    void stop();

  private:
    enum class Kind { Xorg, Xephyr };
    XServer(Kind kind, testsupport::OwnedDirectory directory);
    void start(const std::vector<std::string>& arguments, const std::string& hostDisplay);
    void startXorg(const std::vector<std::string>& extraArguments);

    Kind kind_;
    testsupport::OwnedDirectory directory_;  // config and log, removed with the server
    pid_t pid_ = -1;
    std::string display_;
};

// A display number far above those that -displayfd hands out (it takes the lowest free one), so
// that a server stopped on it is not replaced by another program's while the number is free.
std::string rarelyUsedDisplay();

using testsupport::PeerResult;

// Runs a peer command (xrandr, xclip ...) against display and captures what it writes.
PeerResult runPeer(const std::string& display, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace tovra::x11test
