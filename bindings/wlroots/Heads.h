#pragma once
// wlroots' output management (zwlr_output_manager_v1): every head the compositor knows, enabled
// or not, with its fixed modes, and the configurations that change them. What a head says of its
// own state is not always true: sway 1.7 reports a head whose output has no fixed modes (the
// headless backend's) as disabled with a 0x0 mode, so the display model (Session)
// takes the enabled state, the current mode and the transform from wl_output and keeps the heads
// for their names, modes, positions and scales.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "WaylandConnection.h"

struct zwlr_output_manager_v1;
struct zwlr_output_head_v1;
struct zwlr_output_mode_v1;

namespace tovra::wlroots {

struct Head;
class Heads;

struct HeadMode {
    Head* head = nullptr;  // the head that announced it
    zwlr_output_mode_v1* proxy = nullptr;
    std::int32_t width = 0, height = 0;
    std::int32_t refreshMilliHertz = 0;
    bool preferred = false;
};

struct Head {
    Heads* owner = nullptr;
    zwlr_output_head_v1* proxy = nullptr;
    std::string name;
    bool enabled = false;
    std::vector<std::unique_ptr<HeadMode>> modes;  // in the compositor's order
    const HeadMode* current = nullptr;
    std::int32_t x = 0, y = 0;
    std::int32_t transform = 0;
    double scale = 1;
};

// What one head is to show after a configuration; heads without a plan are disabled.
struct HeadPlan {
    const Head* head = nullptr;
    std::int32_t width = 0, height = 0, refreshMilliHertz = 0;
    std::int32_t x = 0, y = 0;
    std::int32_t transform = 0;
    double scale = 1;
};

enum class Outcome { Succeeded, Failed, Cancelled, NoAnswer };

class Heads {
  public:
    explicit Heads(wayland::Connection& connection);
    Heads(const Heads&) = delete;
    Heads& operator=(const Heads&) = delete;
    ~Heads();

    bool available() const { return manager_ != nullptr; }
    // True once the compositor has described every head (the first done event).
    bool described() const { return described_; }
    const std::vector<std::unique_ptr<Head>>& heads() const { return heads_; }

    // Applies one configuration that names every head: the planned ones enabled as planned, all
    // others disabled. Waits for the compositor's verdict until the deadline.
    Outcome apply(const std::vector<HeadPlan>& plans, wayland::Clock::time_point deadline);

    // Listener plumbing.
    void headAdded(zwlr_output_head_v1* proxy);
    void headFinished(Head& head);
    void done(std::uint32_t serial);
    void managerFinished();

  private:
    wayland::Connection& connection_;
    zwlr_output_manager_v1* manager_ = nullptr;
    std::vector<std::unique_ptr<Head>> heads_;
    std::uint32_t serial_ = 0;
    bool described_ = false;
};

}  // namespace tovra::wlroots
