/* A short host of libTovraAppKit: lists the displays, writes and reads the clipboard, and lists
 * the running applications. Copy it as a start.
 *
 *   cc tovra-example.c $(pkg-config --cflags --libs TovraAppKit TovraDesktop) -o tovra-example
 *
 * or build it with CMake (CMakeLists.txt beside it). The library serves the session's desktop;
 * TOVRA_DESKTOP=virtual runs it on the simulated one. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <TovraAppKit/TovraAppKit.h>
#include <TovraAppKit/TovraDesktop.h>

/* Returns how many displays it listed. */
static uint32_t listDisplays(void) {
    printf("desktop: %s (%s)\n", TovraDesktop_Name(), TovraDesktop_Reason());
    uint32_t ids[64];
    uint32_t count = TovraDesktop_OnlineDisplays(ids, 64);
    if (count > 64) {
        count = 64; /* enough for an example */
    }
    for (uint32_t i = 0; i < count; ++i) {
        const DisplayId display = ids[i];
        ModeList modes = GetAllDisplayModes(display);
        const Resolution current = GetDisplayResolution(display);
        const char* name = TovraDesktop_DisplayName(display);
        printf("display %u%s%s%s: %.0fx%.0f @ %.2f Hz, %lld modes, rotated %d degrees\n", display,
               name != NULL ? " " : "", name != NULL ? name : "",
               TovraDesktop_IsMainDisplay(display) ? " (main)" : "", current.width, current.height,
               current.refreshRate, (long long)GetModesCount(modes), GetDisplayRotation(display));
        if (modes != NULL) {
            ReleaseModes(modes);
        }
    }
    ScreenRect* rects = NULL;
    const int screens = GetScreenRects(&rects);
    for (int i = 0; i < screens; ++i) {
        printf("screen %d: (%.0f, %.0f) %.0fx%.0f\n", i, rects[i].x, rects[i].y, rects[i].width,
               rects[i].height);
    }
    free(rects); /* the host's, as GetScreenRects allocated it */
    return count;
}

/* Returns 0 when the clipboard gives back what was put on it. */
static int exchangeText(void) {
    const char* written = "Hello from a TovraAppKit host, 你好";
    SetClipboardText(written);
    const char* read = GetClipboardText(); /* the library's: copy it to keep it */
    printf("clipboard: %s\n", read != NULL ? read : "(no text)");
    return read != NULL && strcmp(read, written) == 0 ? 0 : 1;
}

int main(void) {
    printf("TovraAppKit %s\n", TOVRA_VERSION_STRING);
    if (listDisplays() == 0) {
        fprintf(stderr, "tovra-example: no display found\n");
        return 1;
    }
    const int failed = exchangeText();
    const char* applications = GetRunningAppsList();
    printf("applications: %s\n", applications != NULL ? applications : "(none)");
    printf("frontmost: %s\n", GetActiveApp());
    return failed;
}
