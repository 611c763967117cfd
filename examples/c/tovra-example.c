/* A short host of libTovraAppKit: lists the displays, writes and reads the clipboard, and lists
 * the running applications. Copy it as a start.
 *
 *   cc tovra-example.c $(pkg-config --cflags --libs TovraAppKit) -o tovra-example
 *
 * or build it with CMake (CMakeLists.txt beside it). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <TovraAppKit/TovraAppKit.h>

static void listDisplays(void) {
    const DisplayId main = GetMainDisplayID();
    /* The interface lists no displays: probe a few identifiers for a mode list. */
    for (DisplayId display = 1; display <= 16; ++display) {
        ModeList modes = GetAllDisplayModes(display);
        if (modes == NULL) {
            continue;
        }
        const Resolution current = GetDisplayResolution(display);
        printf("display %u%s: %.0fx%.0f @ %.2f Hz, %lld modes, rotated %d degrees\n", display,
               display == main ? " (main)" : "", current.width, current.height, current.refreshRate,
               (long long)GetModesCount(modes), GetDisplayRotation(display));
        ReleaseModes(modes);
    }
    ScreenRect* rects = NULL;
    const int screens = GetScreenRects(&rects);
    for (int i = 0; i < screens; ++i) {
        printf("screen %d: (%.0f, %.0f) %.0fx%.0f\n", i, rects[i].x, rects[i].y, rects[i].width,
               rects[i].height);
    }
    free(rects); /* the host's, as GetScreenRects allocated it */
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
    listDisplays();
    const int failed = exchangeText();
    const char* applications = GetRunningAppsList();
    printf("applications: %s\n", applications != NULL ? applications : "(none)");
    printf("frontmost: %s\n", GetActiveApp());
    return failed;
}
