#pragma once
// The clipboard's floor on a compositor with wlr data-control (KWin, sway): a client of the
// benchmark's own process on a connection it has bound the seat and the manager on. Why nothing
// less would do:
// - a read: one round trip (until the compositor answers a request sent now, a selection event it
//   has sent may still be on its way, and the bytes would be of an older copy), then receive on
//   the selection's offer and the source's bytes through a pipe until it closes its end: the
//   exchange data-control has for reading.
// - a copy: a source of this process taking the selection (create, offer, set, and a round trip
//   for the compositor to take it).
#include <fcntl.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <string>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace tovra::bench {

class DataControlFloor {
  public:
    DataControlFloor() = default;
    DataControlFloor(const DataControlFloor&) = delete;
    DataControlFloor& operator=(const DataControlFloor&) = delete;

    // Gets the seat's data-control device, and its current selection with a round trip. The floor
    // must stay where it is from here on: the device's events carry its address.
    void attach(wl_display* display, zwlr_data_control_manager_v1* manager, wl_seat* seat) {
        display_ = display;
        manager_ = manager;
        device_ = zwlr_data_control_manager_v1_get_data_device(manager, seat);
        zwlr_data_control_device_v1_add_listener(device_, &kDeviceListener, this);
        wl_display_roundtrip(display_);
    }

    std::string read() {
        wl_display_roundtrip(display_);
        if (selection_ == nullptr) {
            return {};
        }
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return {};
        }
        zwlr_data_control_offer_v1_receive(selection_, "text/plain;charset=utf-8", ends[1]);
        wl_display_flush(display_);
        close(ends[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        close(ends[0]);
        return text;
    }

    void copy() {
        zwlr_data_control_source_v1* source =
            zwlr_data_control_manager_v1_create_data_source(manager_);
        zwlr_data_control_source_v1_add_listener(source, &kSourceListener, nullptr);
        zwlr_data_control_source_v1_offer(source, "text/plain;charset=utf-8");
        zwlr_data_control_device_v1_set_selection(device_, source);
        wl_display_roundtrip(display_);
    }

  private:
    static void takeSelection(void* data, zwlr_data_control_device_v1*,
                              zwlr_data_control_offer_v1* offer) {
        auto* floor = static_cast<DataControlFloor*>(data);
        if (floor->selection_ != nullptr && floor->selection_ != offer) {
            zwlr_data_control_offer_v1_destroy(floor->selection_);
        }
        floor->selection_ = offer;
    }

    static constexpr zwlr_data_control_device_v1_listener kDeviceListener = {
        [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
        takeSelection,
        [](void*, zwlr_data_control_device_v1*) {},
        [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
            if (offer != nullptr) {
                zwlr_data_control_offer_v1_destroy(offer);
            }
        },
    };

    static constexpr zwlr_data_control_source_v1_listener kSourceListener = {
        [](void*, zwlr_data_control_source_v1*, const char*, std::int32_t fd) {
            [[maybe_unused]] const ssize_t written = write(fd, "floor", 5);
            close(fd);
        },
        [](void*, zwlr_data_control_source_v1* source) {
            zwlr_data_control_source_v1_destroy(source);
        },
    };

    wl_display* display_ = nullptr;
    zwlr_data_control_manager_v1* manager_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    zwlr_data_control_offer_v1* selection_ = nullptr;
};

}  // namespace tovra::bench
