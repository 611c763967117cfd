// tovra_wlroots_test_client: a small Wayland application for the tests. It shows an xdg-shell
// toplevel with the app id and title of its arguments (a grey buffer, so that sway maps it),
// prints "ready" once it is shown, "focus" when it gets the keyboard, and one line per key it
// receives: "key NAME pressed" or "key NAME released", NAME the keysym's name in the keymap the
// compositor sent, and "caps locked" or "caps unlocked" when the Caps Lock's lock changes. Runs
// until it is stopped.
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-shell-client-protocol.h"

namespace {

// State that the listeners fill in and main reads. The globals stay null until the registry
// announces them, the keyboard until the seat reports one.
struct Client {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_surface* surface = nullptr;
    xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Null until the compositor sends a keymap; keys that come before it are printed as unknown.
    xkb_keymap* keymap = nullptr;
    bool configured = false;
    // The lock as last printed, so that only a change writes a line.
    bool capsLocked = false;
};

// Standard output to a pipe is fully buffered, so without the flush a waiting test would not see
// the line.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The entries are matched by position: keymap, enter, leave, key, modifiers, repeat info.
const wl_keyboard_listener kKeyboardListener = {
    [](void* data, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t size) {
        auto& client = *static_cast<Client*>(data);
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        // The descriptor is ours to close, and the mapping outlives it. If mapping fails, the
        // earlier keymap stays in use.
        close(fd);
        if (map == MAP_FAILED) {
            return;
        }
        if (client.keymap != nullptr) {
            xkb_keymap_unref(client.keymap);
        }
        // The text is compiled into a keymap of its own, so the mapping can go right after. Text
        // that doesn't compile gives null, which the handlers below check for.
        client.keymap =
            xkb_keymap_new_from_string(client.xkb, static_cast<const char*>(map),
                                       XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
        munmap(map, size);
    },
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) { say("focus"); },
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
       std::uint32_t state) {
        auto& client = *static_cast<Client*>(data);
        const xkb_keysym_t* syms = nullptr;
        // Wayland sends evdev key codes and XKB's are 8 higher: the Up key, 103, is looked up as
        // 111. Layout 0 and level 0 are fixed, so held modifiers don't change the name: Shift with
        // the a key still prints a.
        const int count = client.keymap != nullptr ? xkb_keymap_key_get_syms_by_level(
                                                         client.keymap, key + 8, 0, 0, &syms)
                                                   : 0;
        char name[64] = "unknown";
        if (count > 0) {
            xkb_keysym_get_name(syms[0], name, sizeof name);
        }
        say(std::string("key ") + name +
            (state == WL_KEYBOARD_KEY_STATE_PRESSED ? " pressed" : " released"));
    },
    // modifiers: the Caps Lock's lock as it comes and goes
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t locked,
       std::uint32_t) {
        auto& client = *static_cast<Client*>(data);
        if (client.keymap == nullptr) {
            return;
        }
        // The index belongs to the keymap, so it is looked up and not assumed. With index 1 the
        // mask is 1 << 1 = 2, and a locked value of 2 means Caps Lock is on, while 16 means some
        // other lock.
        const xkb_mod_index_t caps = xkb_keymap_mod_get_index(client.keymap, XKB_MOD_NAME_CAPS);
        const bool capsLocked = caps != XKB_MOD_INVALID && (locked & (1U << caps)) != 0;
        // This event also comes when other modifiers change, such as Shift, and those must not
        // print a line.
        if (capsLocked != client.capsLocked) {
            client.capsLocked = capsLocked;
            say(capsLocked ? "caps locked" : "caps unlocked");
        }
    },
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

const wl_seat_listener kSeatListener = {
    [](void* data, wl_seat* seat, std::uint32_t capabilities) {
        auto& client = *static_cast<Client*>(data);
        const bool has = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
        // A seat may gain and lose its keyboard while the client runs, and may repeat its
        // capabilities. The null checks keep one keyboard object at a time and make a new one when
        // a keyboard returns.
        if (has && client.keyboard == nullptr) {
            client.keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(client.keyboard, &kKeyboardListener, &client);
        } else if (!has && client.keyboard != nullptr) {
            wl_keyboard_release(client.keyboard);
            client.keyboard = nullptr;
        }
    },
    [](void*, wl_seat*, const char*) {},
};

// A client that leaves pings unanswered may be treated as hung.
const xdg_wm_base_listener kWmBaseListener = {
    [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

// Each global is bound at a fixed version, which decides the events that can arrive: seat version
// 5 brings the keyboard's repeat info and allows its release. The seat's listener is added in the
// same handler as the bind, before its first capabilities event can be dispatched.
const wl_registry_listener kRegistryListener = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
       std::uint32_t) {
        auto& client = *static_cast<Client*>(data);
        const std::string which = interface;
        if (which == wl_compositor_interface.name) {
            client.compositor = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, 4));
        } else if (which == wl_shm_interface.name) {
            client.shm =
                static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (which == wl_seat_interface.name) {
            client.seat =
                static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 5));
            wl_seat_add_listener(client.seat, &kSeatListener, &client);
        } else if (which == xdg_wm_base_interface.name) {
            client.wmBase = static_cast<xdg_wm_base*>(
                wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
            xdg_wm_base_add_listener(client.wmBase, &kWmBaseListener, nullptr);
        }
    },
    [](void*, wl_registry*, std::uint32_t) {},
};

const xdg_surface_listener kXdgSurfaceListener = {
    [](void* data, xdg_surface* surface, std::uint32_t serial) {
        // The configure has to be acknowledged before the commit that brings the first buffer;
        // main waits for the flag set here.
        xdg_surface_ack_configure(surface, serial);
        static_cast<Client*>(data)->configured = true;
    },
};

// Sizes and close requests are ignored: the window keeps its 64 by 64 buffer and stays until the
// process is stopped.
const xdg_toplevel_listener kToplevelListener = {
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}, [](void*, xdg_toplevel*) {},
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},  // configure bounds
    [](void*, xdg_toplevel*, wl_array*) {},                   // wm capabilities
};

// Makes a shared-memory buffer of 4 bytes per pixel: 64 by 64 gives a stride of 256 and a size of
// 16384 bytes. Returns null when the memory can't be made.
wl_buffer* greyBuffer(wl_shm* shm, int width, int height) {
    const int stride = width * 4;
    const int size = stride * height;
    const int fd = memfd_create("tovra-test-client", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) {
        return nullptr;
    }
    void* pixels =
        mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels != MAP_FAILED) {
        // The same byte in every channel gives grey, whatever the byte order.
        std::memset(pixels, 0x80, static_cast<std::size_t>(size));
        munmap(pixels, static_cast<std::size_t>(size));
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and the connection holds its own duplicate of the
    // descriptor, so both can be let go here.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

}  // namespace

int main(int argc, char** argv) {
    const char* appId = argc > 1 ? argv[1] : "org.tovra.TestClient";
    const char* title = argc > 2 ? argv[2] : "Tovra test window";
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no compositor\n");
        return 1;
    }
    Client client;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &client);
    // The registry announces its globals within this round trip, so a null pointer afterwards
    // means the compositor doesn't offer that one.
    wl_display_roundtrip(display);
    // The seat isn't required: a headless compositor may have no keyboard until a test brings one,
    // and the window is shown without it.
    if (client.compositor == nullptr || client.shm == nullptr || client.wmBase == nullptr) {
        std::fprintf(stderr, "the compositor lacks what a window needs\n");
        return 1;
    }
    client.surface = wl_compositor_create_surface(client.compositor);
    xdg_surface* surface = xdg_wm_base_get_xdg_surface(client.wmBase, client.surface);
    xdg_surface_add_listener(surface, &kXdgSurfaceListener, &client);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
    xdg_toplevel_add_listener(toplevel, &kToplevelListener, &client);
    xdg_toplevel_set_app_id(toplevel, appId);
    xdg_toplevel_set_title(toplevel, title);
    // The first commit carries no buffer: it asks for the initial configure, and attaching a
    // buffer before that is a protocol error.
    wl_surface_commit(client.surface);
    // Also ends when the connection fails, so a compositor that goes away can't leave the client
    // waiting here.
    while (!client.configured && wl_display_dispatch(display) >= 0) {
    }
    wl_surface_attach(client.surface, greyBuffer(client.shm, 64, 64), 0, 0);
    wl_surface_commit(client.surface);
    // After this round trip the compositor has handled the commit with the buffer, so ready is not
    // printed too early.
    wl_display_roundtrip(display);
    say("ready");
    // Key and focus lines are printed from the listeners inside this loop. It ends when the
    // connection is lost, and the client then exits with 0.
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
