#pragma once
// What every Wayland compositor says of its shown outputs: wl_output for the current mode, the
// transform and the scale, xdg-output for the output's place and size in the layout (logical
// pixels, origin at the layout's top left, y down). A compositor advertises a wl_output only
// while the output is enabled, so these are the outputs that show something.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "WaylandConnection.h"

struct wl_output;
struct zxdg_output_manager_v1;

namespace tovra::wayland {

struct ShownOutput {
    std::uint32_t global = 0;
    std::string name;  // wl_output v4 or xdg-output v2; empty until told
    bool hasMode = false;
    std::int32_t pixelWidth = 0, pixelHeight = 0;
    std::int32_t refreshMilliHertz = 0;
    std::int32_t transform = 0;  // wl_output.transform
    std::int32_t scale = 1;      // whole, as wl_output has it
    bool hasLogical = false;
    std::int32_t x = 0, y = 0, width = 0, height = 0;  // from xdg-output
};

class Outputs {
  public:
    // Binds what the connection's registry offers; call attach() for later globals.
    explicit Outputs(Connection& connection);
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;
    ~Outputs();

    // A global came or went (wire Connection::setGlobalListener here).
    void globalChanged(const Global& global, bool added);
    bool hasLayout() const { return xdgManager_ != nullptr; }
    // True when every output has told its name and mode (a new output's first events come one
    // exchange after its global).
    bool settled() const;
    // The outputs in the compositor's order of advertising them.
    std::vector<ShownOutput> shown() const;

    struct Output;

  private:
    void add(const Global& global);

    Connection& connection_;
    zxdg_output_manager_v1* xdgManager_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
};

}  // namespace tovra::wayland
