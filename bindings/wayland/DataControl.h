#pragma once
// The clipboard through wlroots' data-control protocol (zwlr_data_control_manager_v1): a
// connection of the clipboard's own with a data device on the seat, which the compositor tells
// of every change of the selection whatever has the focus. Used by the library's reader and
// watcher and by the owner program that serves our copies.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WaylandConnection.h"

struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;

namespace tovra::wayland {

class DataControl {
  public:
    // Connects and gets the seat's data device, whose selection is known on return (KWin tells
    // of none when the clipboard is empty, wlroots of a null one); null, with the reason, when
    // the compositor has no data-control or no seat.
    static std::unique_ptr<DataControl> open(std::string& why);
    DataControl(const DataControl&) = delete;
    DataControl& operator=(const DataControl&) = delete;
    ~DataControl();

    Connection& connection() { return *connection_; }
    zwlr_data_control_manager_v1* manager() const { return manager_; }
    zwlr_data_control_device_v1* device() const { return device_; }
    // The device was taken away (its seat went): the connection is of no more use.
    bool finished() const { return finished_; }

    // The types the selection is offered in; none when the selection is empty.
    std::optional<std::vector<std::string>> selectionTypes() const;
    // The selection's bytes in the type, read until the source closes its end; none when there
    // is no selection, the source does not send in time or the connection breaks.
    std::optional<std::string> receive(const std::string& type, Clock::time_point deadline);

    // Called on every selection event after open (each is a change of the contents).
    void onSelection(std::function<void()> listener) { listener_ = std::move(listener); }

    struct Offer;
    // Listener plumbing.
    void offered(zwlr_data_control_offer_v1* proxy);
    void selected(zwlr_data_control_offer_v1* proxy);
    void primarySelected(zwlr_data_control_offer_v1* proxy);
    void deviceFinished() { finished_ = true; }

  private:
    explicit DataControl(std::unique_ptr<Connection> connection);
    std::unique_ptr<Offer> takeOffer(zwlr_data_control_offer_v1* proxy);

    std::unique_ptr<Connection> connection_;
    wl_seat* seat_ = nullptr;
    zwlr_data_control_manager_v1* manager_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    std::vector<std::unique_ptr<Offer>> pending_;  // announced, not yet selected
    std::unique_ptr<Offer> selection_;
    bool opened_ = false;  // the events of the device's first exchange are its state, no change
    bool finished_ = false;
    std::function<void()> listener_;
};

}  // namespace tovra::wayland
