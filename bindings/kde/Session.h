#pragma once
// The module's connection to KWin and what KWin tells over it: the output devices
// (kde_output_device_v2) with their modes, the output order (kde_output_order_v1), the output
// management that applies configurations (kde_output_management_v2) and fake input
// (org_kde_kwin_fake_input) when KWin offers it. One session per process, behind one lock; the
// state is what the compositor has sent, read without waiting before each use, so no answer is
// older than the events already sent to us.
#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Connection.h"
#include "OutputLayout.h"
#include "Screens.h"

struct kde_output_device_v2;
struct kde_output_device_mode_v2;
struct kde_output_management_v2;
struct kde_output_order_v1;
struct org_kde_kwin_fake_input;

namespace tovra::kde {

// How long a configuration may take to be applied, and a round trip to be answered.
inline constexpr std::chrono::milliseconds kApplyLimit{10000};
inline constexpr std::chrono::milliseconds kAnswerLimit{5000};

// Completion statuses besides 0.
inline constexpr int kApplyFailed = 1000;
inline constexpr int kIllegalArgument = 1001;

class OutputDevice;

struct OutputMode {
    OutputDevice* device = nullptr;
    kde_output_device_mode_v2* proxy = nullptr;
    std::int32_t number = 0;  // ours: unique in the session, never 0 or -1
    std::int32_t width = 0;   // pixels
    std::int32_t height = 0;
    std::int32_t refresh = 0;  // millihertz
    bool preferred = false;
};

// What a device's events describe; the events of one change take effect together at its done.
struct OutputState {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t transform = 0;
    double scale = 1;
    bool enabled = false;
    std::string name;
    std::string uuid;
    kde_output_device_mode_v2* currentMode = nullptr;
};

class OutputDevice {
  public:
    OutputDevice(kde_output_device_v2* proxy, std::uint32_t globalName);
    ~OutputDevice();
    OutputDevice(const OutputDevice&) = delete;
    OutputDevice& operator=(const OutputDevice&) = delete;

    kde_output_device_v2* proxy() const { return proxy_; }
    std::uint32_t globalName() const { return globalName_; }
    // Whether a done event has described the device (and its identifier is known).
    bool described() const { return display_ != 0; }
    std::uint32_t display() const { return display_; }
    const OutputState& state() const { return shown_; }
    const std::vector<std::unique_ptr<OutputMode>>& modes() const { return modes_; }
    const OutputMode* currentMode() const;
    const OutputMode* modeNumbered(std::int32_t number) const;
    Placement placement() const;

  private:
    friend struct DeviceEvents;
    friend struct ModeEvents;
    void forget(kde_output_device_mode_v2* mode);
    kde_output_device_v2* proxy_;
    std::uint32_t globalName_;
    std::uint32_t display_ = 0;
    OutputState shown_;
    OutputState pending_;
    std::vector<std::unique_ptr<OutputMode>> modes_;
};

class Session {
  public:
    // A connected session whose devices have described themselves; null with the reason in why.
    static std::unique_ptr<Session> open(std::string& why);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Takes in what the compositor sent; false when the connection is broken.
    bool refresh();

    // The described devices, in the order KWin announced them.
    std::vector<const OutputDevice*> devices() const;
    const OutputDevice* device(std::uint32_t display) const;
    // The first device of the output order that is on; else the first that is on; else none.
    const OutputDevice* mainDevice() const;
    const std::vector<Placement> layout() const;
    // The frame of a device that is on, in points, with the layout's top left as the origin.
    std::optional<platform::Frame> frame(const OutputDevice& device) const;
    // One frame per distinct rectangle of the devices that are on, the main display's first.
    std::vector<platform::Frame> screenFrames() const;

    std::uint32_t managementVersion() const { return managementVersion_; }
    org_kde_kwin_fake_input* fakeInput() const { return fakeInput_; }
    std::uint32_t fakeInputVersion() const { return fakeInputVersion_; }
    wl_display* display() const { return display_.get(); }

    // Sets every device whose placement differs from the current one, as one configuration,
    // and waits for KWin's answer and the devices' new state: 0 when applied.
    int apply(const std::vector<Placement>& target);

  private:
    friend struct RegistryEvents;
    friend struct OrderEvents;
    Session() = default;
    void addGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                   std::uint32_t version);
    void removeGlobal(std::uint32_t name);

    DisplayHandle display_;
    wl_registry* registry_ = nullptr;
    kde_output_management_v2* management_ = nullptr;
    std::uint32_t managementVersion_ = 0;
    kde_output_order_v1* order_ = nullptr;
    std::vector<std::string> orderNames_;
    std::vector<std::string> pendingOrder_;
    org_kde_kwin_fake_input* fakeInput_ = nullptr;
    std::uint32_t fakeInputVersion_ = 0;
    std::vector<std::unique_ptr<OutputDevice>> devices_;
};

// The process's session, locked for one use.
class SessionUse {
  public:
    SessionUse();
    // Null when KWin cannot be reached (one log line says why, at most every 10 seconds).
    Session* operator->() const { return session_; }
    Session* get() const { return session_; }
    explicit operator bool() const { return session_ != nullptr; }
    // After a failed exchange: the session is dropped, the next use connects again.
    void broken();

  private:
    std::unique_lock<std::mutex> lock_;
    Session* session_ = nullptr;
};

}  // namespace tovra::kde
