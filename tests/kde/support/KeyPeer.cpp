// A Wayland client that takes the keyboard focus: it shows a small window and writes "focused"
// when KWin gives it the keyboard, then "key CODE STATE" for every key it receives (Linux key
// codes, 1 pressed, 0 released), one line each, until it is stopped.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "xdg-shell-client.h"

namespace {

constexpr int kSize = 64;

// Shared by the listeners through their data pointer. It lives in main's frame, which outlasts all
// dispatching; a null global means that the compositor has not offered it.
struct Peer {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_surface* surface = nullptr;
    wl_buffer* buffer = nullptr;
};

void say(const char* line) {
    std::printf("%s\n", line);
    // Standard output into a pipe is buffered in blocks, so without the flush a waiting test would
    // not see the line.
    std::fflush(stdout);
}

void keymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) {
    // The descriptor is ours once the event arrives. The keymap itself is not needed, as key
    // writes the raw codes.
    close(fd);
}
// Comes only after the window is mapped, so "focused" also tells the reader that keys can now be
// sent.
void enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
    say("focused");
}
void leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
// The code is printed as received, without the offset of 8 that XKB keycodes have: a press and
// release of mute gives "key 113 1" and "key 113 0".
void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t code, uint32_t state) {
    std::printf("key %u %u\n", code, state);
    std::fflush(stdout);
}
void modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
// The seat is bound at version 5 and keyboards send this event from version 4 on, so the handler
// must not be null.
void repeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboard{keymap, enter, leave, key, modifiers, repeat};

void capabilities(void* data, wl_seat* seat, uint32_t caps) {
    Peer& peer = *static_cast<Peer*>(data);
    // The event can come again when devices change; the null check keeps a second keyboard object
    // from doubling each line.
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && peer.keyboard == nullptr) {
        peer.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(peer.keyboard, &kKeyboard, &peer);
    }
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat{capabilities, seatName};

void ping(void*, xdg_wm_base* shell, uint32_t serial) {
    // A client that leaves pings unanswered may be treated as hung.
    xdg_wm_base_pong(shell, serial);
}
const xdg_wm_base_listener kShell{ping};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    Peer& peer = *static_cast<Peer*>(data);
    const std::string_view offered(interface);
    if (offered == wl_compositor_interface.name) {
        peer.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (offered == wl_shm_interface.name) {
        peer.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (offered == xdg_wm_base_interface.name) {
        peer.shell =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(peer.shell, &kShell, &peer);
    } else if (offered == wl_seat_interface.name && peer.seat == nullptr) {
        peer.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 5));
        // Added right after binding, before any further dispatch, so the seat's first capabilities
        // event is not missed.
        wl_seat_add_listener(peer.seat, &kSeat, &peer);
    }
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{global, globalRemove};

// Each pixel takes 4 bytes, so a row is 64 * 4 = 256 bytes and the whole buffer 256 * 64 = 16384.
wl_buffer* whiteBuffer(wl_shm* shm) {
    const int stride = kSize * 4;
    const int bytes = stride * kSize;
    const int fd = memfd_create("tovra-key-peer", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, bytes) != 0) {
        return nullptr;
    }
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels != MAP_FAILED) {
        // All bits set is white in XRGB8888, where the fourth byte is ignored.
        std::memset(pixels, 0xff, static_cast<std::size_t>(bytes));
        munmap(pixels, bytes);
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, bytes);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, kSize, kSize, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland has duplicated the descriptor for
    // sending, so both can be let go here.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// xdg-shell allows no buffer before the first configure and wants each one acknowledged before the
// commit that answers it. The first call attaches the buffer, which maps the window; later calls
// only acknowledge and commit.
void configure(void* data, xdg_surface* surface, uint32_t serial) {
    Peer& peer = *static_cast<Peer*>(data);
    xdg_surface_ack_configure(surface, serial);
    if (peer.buffer == nullptr) {
        peer.buffer = whiteBuffer(peer.shm);
        wl_surface_attach(peer.surface, peer.buffer, 0, 0);
    }
    wl_surface_commit(peer.surface);
}
const xdg_surface_listener kSurface{configure};

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no compositor\n");
        return 1;
    }
    Peer peer;
    wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, &peer);
    // By the end of this roundtrip the globals have been announced and bound, so the null checks
    // below are conclusive. The keyboard is not checked, as it follows later from the seat's own
    // event.
    wl_display_roundtrip(display);
    if (peer.compositor == nullptr || peer.shm == nullptr || peer.shell == nullptr ||
        peer.seat == nullptr) {
        std::fprintf(stderr, "missing globals\n");
        return 1;
    }
    peer.surface = wl_compositor_create_surface(peer.compositor);
    xdg_surface* surface = xdg_wm_base_get_xdg_surface(peer.shell, peer.surface);
    xdg_surface_add_listener(surface, &kSurface, &peer);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
    xdg_toplevel_set_title(toplevel, "tovra key peer");
    xdg_toplevel_set_app_id(toplevel, "tovra-key-peer");
    // This commit deliberately has no buffer: it asks the compositor for the first configure, and
    // the window appears only once that is handled in the loop.
    wl_surface_commit(peer.surface);
    // Runs until the connection breaks, for example when KWin goes away, or until the process is
    // stopped from outside.
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
