/* A smoke host for a Mac, in C: built with the macOS flavor (and, on Linux, only linked as part
 * of the build check). It calls the read-only queries, the two JSON texts and the idle time from
 * the main thread and then from a second thread, and makes a clipboard round trip on each (this
 * replaces what the clipboard holds). It prints one line per check, "ok   ..." or
 * "FAIL ...", and exits with the number of failed checks. Run it from a terminal on the Mac:
 *   build/macos/tovra_macos_smoke
 * The library's own log lines go to the system log (Console.app, or `log stream --process
 * tovra_macos_smoke`). */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "TovraAppKit/TovraAppKit.h"

static int check(const char* thread, const char* what, bool passed, const char* detail) {
    printf("%s %s, %s%s%s\n", passed ? "ok  " : "FAIL", thread, what, detail ? ": " : "",
           detail ? detail : "");
    return passed ? 0 : 1;
}

/* The answers every thread may ask for: none of them changes the desktop. */
static int readOnlyQueries(const char* thread) {
    int failures = 0;
    const DisplayId display = GetMainDisplayID();
    failures += check(thread, "main display", display != 0, NULL);

    const Resolution current = GetDisplayResolution(display);
    failures += check(thread, "current resolution", current.width > 0 && current.height > 0, NULL);
    const DisplaySize largest = GetMaxSupportedResolution(display);
    failures += check(thread, "largest size", largest.width >= current.width, NULL);
    const int rotation = GetDisplayRotation(display);
    failures += check(thread, "rotation", rotation % 90 == 0, NULL);

    const ModeList modes = GetAllDisplayModes(display);
    failures += check(thread, "public mode list", modes != NULL && GetModesCount(modes) > 0, NULL);
    ReleaseModes(modes);
    int entries = 0;
    ResolutionEntry* table = GetDisplayAllResolutionsNew(display, &entries);
    failures += check(thread, "private mode table", table != NULL && entries > 0, NULL);
    free(table);

    ScreenRect* screens = NULL;
    const int screenCount = GetScreenRects(&screens);
    failures += check(thread, "screen frames", screenCount > 0 && screens != NULL, NULL);
    free(screens);

    const char* active = GetActiveApp();
    failures +=
        check(thread, "active application JSON", active != NULL && active[0] == '{', active);
    const char* running = GetRunningAppsList();
    failures +=
        check(thread, "running applications JSON", running != NULL && running[0] == '[', NULL);
    failures += check(thread, "idle time", GetSystemHoldTime() >= 0, NULL);
    return failures;
}

/* The Clipboard_ family is used by one thread at a time: the main thread waits while the second
 * thread runs. */
static int clipboardRoundTrip(const char* thread) {
    int failures = 0;
    const char* const text = "TovraAppKit smoke host: Grüße, 你好";
    Clipboard_Init();
    SetClipboardText(text);
    const char* read = GetClipboardText();
    failures +=
        check(thread, "clipboard text round trip", read != NULL && strcmp(read, text) == 0, read);
    failures += check(thread, "watcher saw the change", Clipboard_HasChanged(), NULL);
    failures += check(thread, "watcher's text object", Clipboard_GetText() != NULL, NULL);

    const char* const paths[] = {"/tmp", "/usr/local/lib"};
    SetClipboardFiles(paths, 2);
    const char* files = GetClipboardFiles();
    failures += check(thread, "clipboard files round trip",
                      files != NULL && strcmp(files, "/tmp\n/usr/local/lib") == 0, files);
    failures += check(thread, "watcher's file array", Clipboard_GetFiles() != NULL, NULL);
    ClearClipboard();
    return failures;
}

static void* secondThread(void* failures) {
    *(int*)failures = readOnlyQueries("second thread") + clipboardRoundTrip("second thread");
    /* Off the main thread no script runs; the system log gets one line saying so. */
    RunAppleScript("return 1");
    return NULL;
}

int main(void) {
    int failures = readOnlyQueries("main");
    RunAppleScript("return 1"); /* needs no Automation consent: it sends no Apple event */
    failures += clipboardRoundTrip("main");

    pthread_t thread;
    int threadFailures = 0;
    if (pthread_create(&thread, NULL, secondThread, &threadFailures) != 0) {
        return check("main", "second thread started", false, NULL) + failures;
    }
    pthread_join(thread, NULL);
    failures += threadFailures;
    printf("%d failed\n", failures);
    return failures;
}
