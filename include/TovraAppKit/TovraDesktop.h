/* TovraDesktop: what a host of libTovraAppKit can ask about the desktop that the library serves
 * in this process and that the library's own functions cannot tell: which desktop it is and why,
 * and every online display with its name, whether it is the main one, and its frame.
 *
 * libTovraAppKit picks its desktop once per process, on the first call that needs one: the one
 * that TOVRA_DESKTOP names ("x11", "wlroots", "gnome", "kde", "virtual"); otherwise a Wayland
 * session ($WAYLAND_DISPLAY) is served by the module whose compositor it finds there, an X
 * session ($DISPLAY) by X11; with neither there is no desktop ("none") and every function gives
 * its failure result. The virtual desktop serves only when named. These functions reach the same
 * choice (and make it, when they come first).
 *
 * Frames are in the desktop's coordinates: points, the origin at the top left of the layout,
 * y growing downwards (as GetScreenRects gives them on Linux).
 *
 * Every function may be called from any thread. A returned text is owned by the library and
 * stays valid until the same thread calls the same function again. */
#ifndef TOVRA_DESKTOP_H
#define TOVRA_DESKTOP_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TOVRA_DESKTOP_API __attribute__((visibility("default")))
#else
#define TOVRA_DESKTOP_API
#endif

typedef struct TovraDesktopFrame {
    double x;
    double y;
    double width;
    double height;
} TovraDesktopFrame;

/* The desktop's name: "x11", "wlroots", "gnome", "kde", "virtual", or "none". */
TOVRA_DESKTOP_API const char* TovraDesktop_Name(void);

/* Why that desktop serves (or why none does), in words. */
TOVRA_DESKTOP_API const char* TovraDesktop_Reason(void);

/* Stores up to capacity identifiers of the online displays in ids (which may be NULL when
 * capacity is 0) and returns how many online displays there are, all of them: call again with a
 * larger array when the answer exceeds capacity. */
TOVRA_DESKTOP_API uint32_t TovraDesktop_OnlineDisplays(uint32_t* ids, uint32_t capacity);

/* The display's name as the desktop calls it ("DP-1", "HDMI-A-1"); NULL when the desktop gives
 * none or there is no such display. */
TOVRA_DESKTOP_API const char* TovraDesktop_DisplayName(uint32_t id);

/* True when the display is the main one (the one that GetMainDisplayId names). */
TOVRA_DESKTOP_API bool TovraDesktop_IsMainDisplay(uint32_t id);

/* Stores the display's frame and returns true; false, leaving frame alone, when the display is
 * not shown or the desktop cannot say. */
TOVRA_DESKTOP_API bool TovraDesktop_DisplayFrame(uint32_t id, TovraDesktopFrame* frame);

#ifdef __cplusplus
}
#endif

#endif /* TOVRA_DESKTOP_H */
