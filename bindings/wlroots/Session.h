#pragma once
// The module's one connection to the compositor and what it keeps of the outputs, shared by the
// display services and the screens. Each use takes the lock, reconnects when the compositor went
// away and came back, and first reads what the compositor said since the last use (one
// roundtrip), so that no answer is older than the changes the compositor has finished.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DisplayServices.h"
#include "Heads.h"
#include "Toplevels.h"
#include "WaylandConnection.h"
#include "WaylandOutputs.h"

namespace tovra::wlroots {

using platform::DisplayId;

struct OutputMode {
    std::int32_t width = 0, height = 0;
    std::int32_t refreshMilliHertz = 0;
    bool operator==(const OutputMode&) const = default;
};

// One head as the library sees it (see Heads.h for which source says what).
struct DisplayView {
    DisplayId id = 0;
    std::string name;
    const Head* head = nullptr;
    bool online = false;  // shown: the compositor advertises a wl_output of that name
    std::vector<OutputMode> modes;
    std::optional<OutputMode> current;
    std::int32_t transform = 0;  // wl_output.transform
    double scale = 1;
    bool hasFrame = false;
    platform::Frame frame;  // logical pixels in the layout
};

// The id of a head, made from its name, which the compositor keeps for the session (and gives
// the same output again the next session): a connector name KIND-N (DP-1, HDMI-A-2, HEADLESS-1)
// with a known kind and N below 32 is kind * 32 + N, so ids stay below 1024; any other name is a
// hash of it (FNV-1a) with the top bit set. 0 is never one.
DisplayId displayIdOf(const std::string& name);
// The layout size of a mode at a transform and scale, as xdg-output would report it.
platform::Frame logicalSize(const OutputMode& mode, std::int32_t transform, double scale);

class Session {
  public:
    struct Live {
        std::unique_ptr<wayland::Connection> connection;
        std::unique_ptr<wayland::Outputs> outputs;
        std::unique_ptr<Heads> heads;
        std::unique_ptr<Toplevels> toplevels;
        ~Live();
    };

    static Session& instance();

    // Holds the lock for the caller's job; live is null without a usable compositor.
    class Use {
      public:
        explicit Use(Session& session);
        Live* live() const { return live_; }
        std::vector<DisplayView> displays() const;
        // Reads again after a change of ours; false when the compositor went away meanwhile.
        bool refresh();

      private:
        Session& session_;
        std::unique_lock<std::mutex> lock_;
        Live* live_ = nullptr;
    };

    // Whether the compositor has the interface; true without a compositor, whose absence the job
    // itself reports.
    bool offers(const char* interface);

  private:
    Live* ensureLive();
    void lose(const std::string& why);

    std::mutex mutex_;
    std::unique_ptr<Live> live_;
    bool lossLogged_ = false;
};

}  // namespace tovra::wlroots
