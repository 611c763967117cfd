#pragma once
// The RandR state of the X server as the display services read it: modes, outputs and CRTCs.
#include <xcb/randr.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Connection.h"

namespace tovra::x11 {

struct RandrMode {
    xcb_randr_mode_t id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double refresh = 0;  // hertz; 0 when the server gives no timing
    bool operator==(const RandrMode&) const = default;
};

struct RandrOutput {
    xcb_randr_output_t id = 0;
    bool connected = false;
    xcb_randr_crtc_t crtc = 0;  // 0: not shown
    std::vector<xcb_randr_mode_t> modes;
    std::vector<xcb_randr_crtc_t> crtcs;  // those that can show it
    std::string name;                     // as the server calls it, e.g. "DP-1"
};

struct RandrCrtc {
    xcb_randr_crtc_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;  // as shown, rotation applied
    std::uint32_t height = 0;
    xcb_randr_mode_t mode = 0;
    std::uint16_t rotation = XCB_RANDR_ROTATION_ROTATE_0;
    std::uint16_t rotations = XCB_RANDR_ROTATION_ROTATE_0;  // what the CRTC offers
    std::vector<xcb_randr_output_t> outputs;
};

// Whether the server offers RandR 1.3 or later, asked once per connection. XCB shuts a connection
// down when it is asked to send a request of an extension the server lacks, so nothing of RandR
// is sent before this says yes.
bool randrUsable(xcb_connection_t* c);
// Held while randrUsable asks the server.
common::ForkSafeMutex& randrCheckMutex();

// Dot clock / (htotal x vtotal), doubled for interlaced and halved for double-scan modes; 0 when
// a factor is 0.
double refreshOf(const xcb_randr_mode_info_t& mode);

// The screen resources, with the modes they describe. Some servers (Xephyr) answer the cheap
// query with nothing until the full one has run once, so the full query follows an empty answer.
struct Resources {
    Reply<xcb_randr_get_screen_resources_current_reply_t> current;
    Reply<xcb_randr_get_screen_resources_reply_t> full;

    xcb_timestamp_t timestamp() const;  // of the last configuration set
    xcb_timestamp_t configTimestamp() const;
    std::vector<xcb_randr_output_t> outputs() const;
    std::vector<xcb_randr_crtc_t> crtcs() const;
    std::vector<RandrMode> modes() const;  // in ascending id
    bool valid() const { return current || full; }
};

xcb_randr_get_screen_resources_current_cookie_t requestResources(xcb_connection_t* c,
                                                                 xcb_window_t root);
Resources receiveResources(xcb_connection_t* c, xcb_window_t root,
                           xcb_randr_get_screen_resources_current_cookie_t cookie);

xcb_randr_get_output_info_cookie_t requestOutput(xcb_connection_t* c, xcb_randr_output_t output);
std::optional<RandrOutput> receiveOutput(xcb_connection_t* c, xcb_randr_output_t output,
                                         xcb_randr_get_output_info_cookie_t cookie);

xcb_randr_get_crtc_info_cookie_t requestCrtc(xcb_connection_t* c, xcb_randr_crtc_t crtc);
std::optional<RandrCrtc> receiveCrtc(xcb_connection_t* c, xcb_randr_crtc_t crtc,
                                     xcb_randr_get_crtc_info_cookie_t cookie);

struct ScreenSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ScreenSize&) const = default;
};

// Everything at once, every request sent before the first reply is read.
struct Snapshot {
    xcb_timestamp_t timestamp = 0;
    xcb_timestamp_t configTimestamp = 0;
    xcb_randr_output_t primary = 0;
    ScreenSize screen;  // the root window's size now
    ScreenSize minimumScreen;
    ScreenSize maximumScreen;
    std::vector<RandrMode> modes;      // every mode of the screen, in ascending id
    std::vector<RandrOutput> outputs;  // the server's order
    std::vector<RandrCrtc> crtcs;

    const RandrOutput* output(xcb_randr_output_t id) const;
    const RandrCrtc* crtc(xcb_randr_crtc_t id) const;
    const RandrMode* mode(xcb_randr_mode_t id) const;
    // The CRTC that shows a connected output, or null.
    const RandrCrtc* crtcOf(xcb_randr_output_t id) const;
    // The primary output when connected and shown, else the one shown at (0, 0), else the first
    // shown; 0 when none is shown.
    xcb_randr_output_t mainOutput() const;
};

// In two exchanges: the resources, then their outputs and CRTCs.
std::optional<Snapshot> readSnapshot(xcb_connection_t* c, xcb_window_t root);

// The requests of a read that takes the outputs and CRTCs to be those of an earlier state, sent
// and not yet answered, so that they can go out in one batch with other requests.
class SnapshotRequests {
  public:
    // What our own changes touched: with the server grabbed, nothing else can have changed.
    struct Changed {
        std::vector<xcb_randr_output_t> outputs;
        std::vector<xcb_randr_crtc_t> crtcs;
    };
    // Every output and CRTC of before, or only those changed (the rest taken from before).
    SnapshotRequests(xcb_connection_t* c, xcb_window_t root, const Snapshot& before,
                     const Changed* changed = nullptr);
    SnapshotRequests(const SnapshotRequests&) = delete;
    SnapshotRequests& operator=(const SnapshotRequests&) = delete;
    ~SnapshotRequests();
    // The state; when the resources name other outputs or CRTCs, those are read in one more
    // exchange.
    std::optional<Snapshot> receive();

  private:
    struct Pending;
    std::unique_ptr<Pending> pending_;
};

// In one exchange when the outputs and CRTCs are those of before.
std::optional<Snapshot> readSnapshotLike(xcb_connection_t* c, xcb_window_t root,
                                         const Snapshot& before);

// RandR rotation bits and degrees (counter-clockwise, as RandR turns); nothing for other angles.
std::optional<std::uint16_t> rotationOfDegrees(int degrees);
double degreesOfRotation(std::uint16_t rotation);

}  // namespace tovra::x11
