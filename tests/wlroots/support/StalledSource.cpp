// tovra_wlroots_stalled_source: a clipboard source that takes the selection with text and never
// sends it: it keeps each reader's end open without writing. Prints "ready" once it holds the
// selection; runs until it is stopped.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DataControl.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

std::vector<int> held;

const zwlr_data_control_source_v1_listener kListener = {
    [](void*, zwlr_data_control_source_v1*, const char*, std::int32_t fd) { held.push_back(fd); },
    [](void*, zwlr_data_control_source_v1*) { _exit(0); },
};

}  // namespace

int main() {
    std::string why;
    const auto control = tovra::wayland::DataControl::open(why);
    if (!control) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    zwlr_data_control_source_v1* source =
        zwlr_data_control_manager_v1_create_data_source(control->manager());
    zwlr_data_control_source_v1_add_listener(source, &kListener, nullptr);
    zwlr_data_control_source_v1_offer(source, "text/plain;charset=utf-8");
    zwlr_data_control_source_v1_offer(source, "text/uri-list");
    zwlr_data_control_device_v1_set_selection(control->device(), source);
    if (!control->connection().roundtrip()) {
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (wl_display_dispatch(control->connection().display()) >= 0) {
    }
    return 0;
}
