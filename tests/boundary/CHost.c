/* A host written in C: loads the library by its soname, resolves every built function by name
 * and calls the display queries on the default virtual desktop (or, built with TOVRA_C_HOST_X11,
 * on a fresh Xorg dummy server). Exits 0 when all is well. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ExportTable.h"
#include "TovraAppKit/TovraAppKit.h"

/* Opens the shared library at run time from plain C and calls its display functions through
   pointers, comparing the answers with a known desktop. A failed check() is counted here and the
   run goes on, so one run reports every mismatch; main turns the count into the exit status. Only
   a library that does not load or a missing display function ends the run early. The display from
   getMain feeds the later queries, and the library must stay open until the last of them has
   returned. */
static int failures = 0;

static void check(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "C host: %s\n", what);
        ++failures;
    }
}

/* The POSIX way to turn a symbol's address into a function pointer. */
#define RESOLVE(library, pointer, name)               \
    do {                                              \
        void* symbol = dlsym(library, name);          \
        memcpy(&(pointer), &symbol, sizeof(pointer)); \
    } while (0)

int main(void) {
    /* RTLD_NOW binds all undefined functions at once, so an unmet dependency fails here and not in
       the middle of a later call. */
    void* library = dlopen("libTovraAppKit.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "C host: %s\n", dlerror());
        return 1;
    }
    for (int i = 0; i < kTovraExportCount; ++i) {
        /* Rows with built set to 0 are passed over; this loop does not check that they are absent. */
        if (kTovraExports[i].built && dlsym(library, kTovraExports[i].name) == NULL) {
            fprintf(stderr, "C host: %s is not exported\n", kTovraExports[i].name);
            ++failures;
        }
    }

    /* dlsym knows nothing of types, so each pointer's signature has to be kept equal to the header
       by hand. A mismatch would compile and go wrong only in the call. */
    DisplayId (*getMain)(void) = NULL;
    RESOLVE(library, getMain, "GetMainDisplayID");
    Resolution (*getResolution)(DisplayId) = NULL;
    RESOLVE(library, getResolution, "GetDisplayResolution");
    ModeList (*getModes)(DisplayId) = NULL;
    RESOLVE(library, getModes, "GetAllDisplayModes");
    ModeCount (*getCount)(ModeList) = NULL;
    RESOLVE(library, getCount, "GetModesCount");
    Resolution (*getFromMode)(ModeList, int) = NULL;
    RESOLVE(library, getFromMode, "GetDisplayResolutionFromMode");
    void (*releaseModes)(ModeList) = NULL;
    RESOLVE(library, releaseModes, "ReleaseModes");
    DisplaySize (*getLargest)(DisplayId) = NULL;
    RESOLVE(library, getLargest, "GetMaxSupportedResolution");
    int (*getRotation)(DisplayId) = NULL;
    RESOLVE(library, getRotation, "GetDisplayRotation");
    int (*getScreens)(ScreenRect**) = NULL;
    RESOLVE(library, getScreens, "GetScreenRects");
    /* Has to come before the first call, because calling through a null pointer would crash the
       host. */
    if (!getMain || !getResolution || !getModes || !getCount || !getFromMode || !releaseModes ||
        !getLargest || !getRotation || !getScreens) {
        fprintf(stderr, "C host: a display query is missing\n");
        return 1;
    }

    const DisplayId main = getMain();
#ifdef TOVRA_C_HOST_X11
    /* An Xorg dummy server as it starts: DUMMY0 alone, 2048x1536 at about 60 Hz. */
    check(main != 0, "the X server has a main display");
    const Resolution current = getResolution(main);
    check(current.width == 2048 && current.height == 1536 && current.refreshRate > 59 &&
              current.refreshRate < 61,
          "the main display runs 2048x1536 at 60 Hz");
#else
    check(main == 1, "the main display of the default desktop is 1");
    const Resolution current = getResolution(main);
    check(current.width == 2880 && current.height == 1800 && current.refreshRate == 60,
          "the main display runs 2880x1800 at 60 Hz");
#endif

    ModeList modes = getModes(main);
    check(modes != NULL, "the main display has a mode list");
    if (modes != NULL) {
        const ModeCount count = getCount(modes);
        /* Modes count from 0, so the last of 12 is number 11. Casting before subtracting keeps a
           count of 0 from wrapping round should ModeCount be unsigned. */
        const Resolution last = getFromMode(modes, (int)count - 1);
#ifdef TOVRA_C_HOST_X11
        check(count > 1 && last.width > 0 && last.width < 2048, "several modes, 2048 wide first");
#else
        check(count == 12, "the main display lists 12 modes");
        check(last.width == 1024 && last.height == 640, "the last mode is 1024x640");
#endif
        /* The list is released only after its last read, and only when there was one. */
        releaseModes(modes);
    }

    const DisplaySize largest = getLargest(main);
    check(largest.width == current.width && largest.height == current.height,
          "the largest size is the current one");
    check(getRotation(main) == 0, "the main display is upright");

    ScreenRect* rects = NULL;
    const int screens = getScreens(&rects);
#ifdef TOVRA_C_HOST_X11
    check(screens == 1 && rects != NULL && rects[0].x == 0 && rects[0].width == 2048,
          "one screen at the origin");
#else
    check(screens == 2 && rects != NULL, "two screens");
    if (rects != NULL && screens == 2) {
        /* 1440 is half the 2880 that getResolution reports for the main display, so do not compare
           these rectangles with resolutions directly. */
        check(rects[1].x == 1440 && rects[1].width == 1920, "the second screen lies right");
    }
#endif
    /* The array belongs to the caller once getScreens returns. Freeing is harmless if rects is
       still null. */
    free(rects);

    /* From here on the resolved pointers are dangling and must not be called. */
    dlclose(library);
    if (failures == 0) {
        printf("C host: all checks passed\n");
    }
    /* The count itself would not do as a status: only its low 8 bits reach the parent on POSIX, so
       256 failures would read as 0. */
    return failures == 0 ? 0 : 1;
}
