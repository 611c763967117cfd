/*
 * TovraAppKit: a flat C interface to desktop facilities.
 *
 * Every function runs synchronously on the caller's thread and returns. The library starts no
 * threads of its own, except on X11: there the clipboard's change count is kept by a thread of
 * the binding, and what a host copies is served by the program tovra-clipboard-owner (installed
 * beside the library), which outlives the host while it holds the clipboard. Each function below
 * has a fixed block:
 *   Failure    what it gives when it cannot do its job. Failures are told by the result (false,
 *              0, NULL or "{}") and, for the display operations, by a line in the log.
 *   Ownership  what the host receives and how it ends.
 *   Arguments  what the arguments must be.
 *   Threads    whether it may run on several threads at once.
 *
 * Ownership, in general:
 *  - Returned text (const char*) and the clipboard watcher's results are owned by the library.
 *    Each stays valid until the same thread calls the same function again (or the thread ends);
 *    copy it right after the call to keep it longer. The "{}" of GetActiveApp is a constant.
 *  - ResolutionEntry arrays (GetDisplayAllResolutionsNew) and ScreenRect arrays that
 *    GetScreenRects allocated belong to the host, which releases them with free().
 *  - A ModeList (GetAllDisplayModes) belongs to the host until it hands it to ReleaseModes, once.
 *
 * Threads: every function outside the Clipboard_ family holds no state between calls and may be
 * called from any thread, also at the same time as others, on every desktop. The
 * Clipboard_ family shares the watcher's state (the library's only state): the host uses it from
 * one thread at a time.
 *
 * On a Mac: each function drains, before it returns, what the frameworks autoreleased while it
 * worked (it opens autorelease pools of its own), so a thread without a pool of its own collects
 * nothing; only the answers of Clipboard_GetText and Clipboard_GetFiles go to the caller's pool.
 * No function hands work to the main thread or waits for it, so none can deadlock a host whose
 * main thread is busy or runs no run loop. RunAppleScript runs scripts on the main thread only,
 * and the application lists are only as fresh as the main run loop keeps them (see each).
 *
 * Output: the diagnostic log goes to standard error, one line per message, with a prefix in the
 * platform log's style (date and time, program name, process and thread). The only other output
 * is SetDisplayRotation's: a "Waited ..." line on standard output while it waits, and an
 * "Unable to confirm ..." line on standard error when it gives up. The library reads no
 * configuration of its own.
 *
 * Which desktop (Linux): one libTovraAppKit.so.1 serves every desktop. On the first call that
 * needs one it picks the desktop, once per process and under a lock, and loads that desktop's
 * module from the library's own folder (lib/tovra/desktops), never from a path that the
 * environment or the working folder names: the one that TOVRA_DESKTOP names ("x11", "wlroots",
 * "gnome", "kde", "virtual"); otherwise, with $WAYLAND_DISPLAY, the Wayland desktop whose
 * compositor its module finds there (else X11 through XWayland, with one log line saying what is
 * lost); otherwise, with $DISPLAY, X11. With none, or when the module cannot be loaded, every
 * function gives its failure result and the log says why, once. The virtual desktop serves only
 * when named. libTovraDesktop (TovraDesktop.h) says which desktop serves and why, and lists the
 * displays' identifiers, which differ by desktop (RandR output ids on X11).
 *
 * Coordinates (Linux): screen frames are in points with the origin at the top left of the
 * layout and y growing downwards. Calls that wait on the desktop give up after a deadline: the
 * clipboard's reads after about 1 s overall, Standby's bus calls after 5 s each.
 *
 * What the X11 desktop reads is what any X program reads: $DISPLAY, the desktop entries and icon
 * themes under $XDG_DATA_HOME and $XDG_DATA_DIRS ($HOME and the GTK settings under
 * $XDG_CONFIG_HOME and $XDG_CONFIG_DIRS for the user's icon theme), the language of LC_ALL,
 * LC_MESSAGES or LANG for application names, and $DBUS_SYSTEM_BUS_ADDRESS for the system bus
 * that Standby asks.
 */
#ifndef TOVRA_APP_KIT_H
#define TOVRA_APP_KIT_H

#include <stddef.h>
#include <stdint.h>

#include "TovraAppKitVersion.h" /* TOVRA_VERSION_MAJOR, _MINOR, _PATCH, _STRING, _NUMBER */

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__GNUC__)
#define TOVRA_API __attribute__((visibility("default")))
#else
#define TOVRA_API
#endif

#ifdef __cplusplus
#define TOVRA_STATIC_ASSERT(condition, message) static_assert(condition, message)
extern "C" {
#else
#define TOVRA_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

/* Identifier of a display as the platform assigns it; 0 means no display. */
typedef uint32_t DisplayId;

/* A pixel size and a refresh rate in hertz. */
typedef struct Resolution {
    double width;
    double height;
    double refreshRate;
} Resolution;

/* A size in points. */
typedef struct DisplaySize {
    double width;
    double height;
} DisplaySize;

/* One entry of a display's private mode table; the 4 bytes after extraFloat are zero. */
typedef struct ResolutionEntry {
    double width;
    double height;
    double refreshRate;
    float extraFloat;
} ResolutionEntry;

/* The frame of one screen in global desktop coordinates (points). */
typedef struct ScreenRect {
    double x;
    double y;
    double width;
    double height;
} ScreenRect;

/* Opaque handle of a copied list of display modes. */
typedef struct TovraModeList* ModeList;

/* Number of modes in a ModeList. */
typedef int64_t ModeCount;

TOVRA_STATIC_ASSERT(sizeof(bool) == 1, "truth values cross the boundary as one byte");
TOVRA_STATIC_ASSERT(sizeof(Resolution) == 24, "Resolution is three doubles");
TOVRA_STATIC_ASSERT(offsetof(Resolution, height) == 8, "Resolution.height at 8");
TOVRA_STATIC_ASSERT(offsetof(Resolution, refreshRate) == 16, "Resolution.refreshRate at 16");
TOVRA_STATIC_ASSERT(sizeof(DisplaySize) == 16, "DisplaySize is two doubles");
TOVRA_STATIC_ASSERT(offsetof(DisplaySize, height) == 8, "DisplaySize.height at 8");
TOVRA_STATIC_ASSERT(sizeof(ResolutionEntry) == 32, "ResolutionEntry is 32 bytes");
TOVRA_STATIC_ASSERT(offsetof(ResolutionEntry, refreshRate) == 16, "refreshRate at 16");
TOVRA_STATIC_ASSERT(offsetof(ResolutionEntry, extraFloat) == 24, "extraFloat at 24");
TOVRA_STATIC_ASSERT(sizeof(ScreenRect) == 32, "ScreenRect is four doubles");
TOVRA_STATIC_ASSERT(offsetof(ScreenRect, width) == 16, "ScreenRect.width at 16");
TOVRA_STATIC_ASSERT(sizeof(ModeCount) == 8, "the mode count is 64-bit");

/* ---- Input and scripting ---- */

/* The platform's auxiliary-control key codes, as SendSpecialKey takes them. */
enum {
    TOVRA_KEYTYPE_SOUND_UP = 0,
    TOVRA_KEYTYPE_SOUND_DOWN = 1,
    TOVRA_KEYTYPE_BRIGHTNESS_UP = 2,
    TOVRA_KEYTYPE_BRIGHTNESS_DOWN = 3,
    TOVRA_KEYTYPE_CAPS_LOCK = 4,
    TOVRA_KEYTYPE_HELP = 5,
    TOVRA_KEYTYPE_POWER = 6,
    TOVRA_KEYTYPE_MUTE = 7,
    TOVRA_KEYTYPE_UP_ARROW = 8,
    TOVRA_KEYTYPE_DOWN_ARROW = 9,
    TOVRA_KEYTYPE_NUM_LOCK = 10,
    TOVRA_KEYTYPE_CONTRAST_UP = 11,
    TOVRA_KEYTYPE_CONTRAST_DOWN = 12,
    TOVRA_KEYTYPE_LAUNCH_PANEL = 13,
    TOVRA_KEYTYPE_EJECT = 14,
    TOVRA_KEYTYPE_VIDMIRROR = 15,
    TOVRA_KEYTYPE_PLAY = 16,
    TOVRA_KEYTYPE_NEXT = 17,
    TOVRA_KEYTYPE_PREVIOUS = 18,
    TOVRA_KEYTYPE_FAST = 19,
    TOVRA_KEYTYPE_REWIND = 20,
    TOVRA_KEYTYPE_ILLUMINATION_UP = 21,
    TOVRA_KEYTYPE_ILLUMINATION_DOWN = 22,
    TOVRA_KEYTYPE_ILLUMINATION_TOGGLE = 23
};

/* SendSpecialKey: posts one transition of an auxiliary-control key; a press is down, then up.
 *   Failure    none told: an event the platform cannot post is dropped (on a Mac also every
 *              event of a host that lacks Accessibility permission).
 *   Ownership  nothing to release.
 *   Arguments  keyCode: a TOVRA_KEYTYPE_* code (other values are posted unchecked).
 *   Threads    any thread. */
TOVRA_API void SendSpecialKey(int keyCode, bool keyDown);

/* RunAppleScript: compiles and runs a script given as source text, and returns when it ends.
 * X11 has no script engine: there every call logs the error line and runs nothing.
 *   Failure    a script that fails logs "AppleScript error: ..."; nothing else is told.
 *   Ownership  the host keeps source.
 *   Arguments  source: UTF-8 text; NULL, or text that is not UTF-8, runs nothing.
 *   Threads    any thread. On a Mac a script runs only when called on the main thread (the
 *              script engine may be used only there); from another thread the call logs one
 *              line and runs nothing. A script that sends Apple events to an application needs
 *              the user's Automation consent for the host. */
TOVRA_API void RunAppleScript(const char* source);

/* ---- Private mode table ---- */
/* On a Mac the table is read through private CoreGraphics functions that the library looks up
 * when first used: on a system without one, the functions below give their failure results (an
 * entry whose fields the missing function would have read stays zero), and the log gets one
 * line naming the missing function. */

/* GetDisplayCurResolutionNew: the display's current table entry (logs the resolution line).
 *   Failure    an all-zero entry when the platform does not say which entry is current, or
 *              when the display has no table.
 *   Ownership  a record, by value.
 *   Arguments  any display identifier.
 *   Threads    any thread. */
TOVRA_API ResolutionEntry GetDisplayCurResolutionNew(DisplayId display);

/* GetMaxSupportedResolution: the largest size in points that the display offers (larger in
 * either dimension wins, in list order).
 *   Failure    {0, 0}, and the log line "无法获取显示器支持的分辨率", when the display's modes
 *              cannot be read.
 *   Ownership  a record, by value.
 *   Arguments  any display identifier.
 *   Threads    any thread. */
TOVRA_API DisplaySize GetMaxSupportedResolution(DisplayId display);

/* GetDisplayAllResolutionsNew: every table entry in index order; *count receives their number.
 *   Failure    NULL and *count 0 when the table cannot be read or the array not allocated; a
 *              table without entries gives *count 0 and a zero-size allocation (NULL or not).
 *   Ownership  the array is the host's: free() it (free(NULL) is fine).
 *   Arguments  count: where the number goes, or NULL when the host does not want it.
 *   Threads    any thread. */
TOVRA_API ResolutionEntry* GetDisplayAllResolutionsNew(DisplayId display, int* count);

/* SetDisplayResolutionNew: switches to the first table entry of this pixel size (swapped on a
 * sideways display) whose refresh rate is within 1 Hz of the request.
 *   Failure    false when no entry matches, the change is refused, or a platform exception is
 *              caught (logged as "设置分辨率异常: ...").
 *   Ownership  nothing to release.
 *   Arguments  any display identifier and request.
 *   Threads    any thread. */
TOVRA_API bool SetDisplayResolutionNew(DisplayId display, Resolution request);

/* ---- Clipboard watcher ----
 * The four Clipboard_ functions share the watcher's state: use them from one thread at a time.
 * Before Clipboard_Init they report no change, no text and an empty list. */

/* Clipboard_Init: takes the general clipboard and baselines its change count; calling it again
 * re-baselines.
 *   Failure    none.
 *   Ownership  nothing to release.
 *   Arguments  none.
 *   Threads    one thread at a time, with the other Clipboard_ functions. */
TOVRA_API void Clipboard_Init(void);

/* Clipboard_HasChanged: whether the clipboard changed since the last call (or Clipboard_Init).
 *   Failure    false before Clipboard_Init.
 *   Ownership  nothing to release.
 *   Arguments  none.
 *   Threads    one thread at a time, with the other Clipboard_ functions. */
TOVRA_API bool Clipboard_HasChanged(void);
#if defined(__APPLE__)
/* On a Mac the two readers answer with objects under deferred release (autoreleased): each lives
 * until the calling thread's current autorelease pool drains; retain one to keep it longer. A
 * thread with no pool (a plain thread of a host that is not a Cocoa program) keeps them until it
 * ends, so such a host calls the readers inside a pool of its own. */
typedef struct TovraPlatformObject* TovraObject;
/* The clipboard's plain text as a string object (NSString *), or NULL; NULL before init. */
TOVRA_API TovraObject Clipboard_GetText(void);
/* The paths of the clipboard's file-URL items as an array of string objects (NSArray of
 * NSString *), never NULL (empty before init). */
TOVRA_API TovraObject Clipboard_GetFiles(void);
#else
/* Clipboard_GetText: the clipboard's plain text as UTF-8.
 *   Failure    NULL when the clipboard holds no text, and before Clipboard_Init.
 *   Ownership  library-owned (see above).
 *   Arguments  none.
 *   Threads    one thread at a time, with the other Clipboard_ functions. */
TOVRA_API const char* Clipboard_GetText(void);

/* Clipboard_GetFiles: the paths of the clipboard's file-URL items as a NULL-terminated list of
 * UTF-8 strings.
 *   Failure    never NULL itself: an empty list (just the terminator) when there is no file, and
 *              before Clipboard_Init.
 *   Ownership  list and strings are library-owned (see above).
 *   Arguments  none.
 *   Threads    one thread at a time, with the other Clipboard_ functions. */
TOVRA_API const char* const* Clipboard_GetFiles(void);
#endif

/* ---- Applications ---- */

/* GetActiveApp: the frontmost application as {"Name":…,"BundleId":…}; logs "name: ...".
 *   Failure    the constant "{}" when there is no frontmost application; never NULL.
 *   Ownership  library-owned (see above).
 *   Arguments  none.
 *   Threads    any thread. On a Mac the system updates the applications only while the main run
 *              loop runs: called on the main thread, this function first turns that run loop
 *              once in the default mode without waiting (what is ready of the host's own sources
 *              and timers runs then too); called on another thread, it answers as of the last
 *              turn of the main run loop, so the host keeps its main run loop running. */
TOVRA_API const char* GetActiveApp(void);

/* GetRunningAppsList: the regular running applications as a JSON array of such objects.
 *   Failure    "[]" when there are none; NULL only when the JSON writer gives no text.
 *   Ownership  library-owned (see above).
 *   Arguments  none.
 *   Threads    any thread; on a Mac as fresh as GetActiveApp says. */
TOVRA_API const char* GetRunningAppsList(void);

/* SaveAppIconById: saves the icon of the first running application with this bundle identifier
 * as a PNG file, atomically (a reader sees the old file or the whole new one).
 *   Failure    false, the file untouched, when no such application runs, it has no icon, the
 *              PNG cannot be made or the file cannot be written (a platform exception included).
 *   Ownership  the host keeps both texts; the file is the host's.
 *   Arguments  bundleId, path: UTF-8 text; NULL, or text that is not UTF-8, gives false.
 *   Threads    any thread. */
TOVRA_API bool SaveAppIconById(const char* bundleId, const char* path);

/* ---- Power and idle time ---- */

/* Standby: puts the machine to sleep and returns when the sleep command has finished (on X11:
 * when logind has answered the request to suspend).
 *   Failure    the command's status as system() reports it: -1 when it could not run, else the
 *              wait status (0 is success). On X11, 0 when logind accepted, else 256 (a command
 *              that exited with 1), with logind's answer in the log. Reaching the system bus,
 *              and each of the two calls on it (CanSuspend, Suspend), waits at most 5 seconds
 *              for an answer; a bus that does not answer in time counts as a refusal (256).
 *   Ownership  nothing to release.
 *   Arguments  none.
 *   Threads    any thread. */
TOVRA_API int Standby(void);

/* GetSystemHoldTime: whole seconds since the last user input (truncated, held within int).
 *   Failure    0 when the idle clock gives no number.
 *   Ownership  nothing to release.
 *   Arguments  none.
 *   Threads    any thread. */
TOVRA_API int GetSystemHoldTime(void);

/* ---- Display queries ---- */

/* GetMainDisplayID: the main display.
 *   Failure    0 when there is no display.
 *   Ownership  nothing to release.
 *   Arguments  none.
 *   Threads    any thread. */
TOVRA_API DisplayId GetMainDisplayID(void);

/* GetDisplayResolution: the display's current mode in pixels and hertz (logs the resolution line).
 *   Failure    zeros when the display has no current mode (an unknown display included).
 *   Ownership  a record, by value.
 *   Arguments  any display identifier.
 *   Threads    any thread. */
TOVRA_API Resolution GetDisplayResolution(DisplayId display);

/* GetAllDisplayModes: a copy of the display's mode list.
 *   Failure    NULL when the display's modes cannot be read (an unknown display included).
 *   Ownership  the host's, until it hands the list to ReleaseModes, once.
 *   Arguments  any display identifier.
 *   Threads    any thread; one list is read by one thread at a time. */
TOVRA_API ModeList GetAllDisplayModes(DisplayId display);

/* GetModesCount: the number of modes in the list.
 *   Failure    0 for NULL.
 *   Ownership  the list stays the host's.
 *   Arguments  modes: from GetAllDisplayModes and not yet released, or NULL.
 *   Threads    any thread. */
TOVRA_API ModeCount GetModesCount(ModeList modes);

/* GetDisplayResolutionFromMode: the mode at index in pixels and hertz.
 *   Failure    zeros for NULL or an index outside the list.
 *   Ownership  a record, by value; the list stays the host's.
 *   Arguments  modes: from GetAllDisplayModes and not yet released, or NULL; any index.
 *   Threads    any thread. */
TOVRA_API Resolution GetDisplayResolutionFromMode(ModeList modes, int index);

/* ReleaseModes: releases a list from GetAllDisplayModes.
 *   Failure    none; NULL does nothing.
 *   Ownership  ends the host's list; never pass it (or an array of this library) again.
 *   Arguments  modes: from GetAllDisplayModes and not yet released, or NULL.
 *   Threads    any thread. */
TOVRA_API void ReleaseModes(ModeList modes);

/* ---- Resolution switching ---- */

/* SetDisplayResolution: switches to the first listed mode of this pixel size (swapped on a
 * sideways display) whose refresh rate is within 1 Hz of the request.
 *   Failure    0, and a log line, when the modes cannot be read, no mode matches, the change is
 *              refused, or a platform exception is caught; 1 only when a mode was applied.
 *   Ownership  nothing to release.
 *   Arguments  any display identifier and request.
 *   Threads    any thread. */
TOVRA_API int SetDisplayResolution(DisplayId display, Resolution request);

/* SetDisplayResolutionEx: the validating form of SetDisplayResolution.
 *   Failure    false, and a log line, for display 0 or a size that is not positive, when
 *              the modes cannot be read, no mode matches, the change is refused, or a platform
 *              exception is caught.
 *   Ownership  nothing to release.
 *   Arguments  any display identifier and request (checked).
 *   Threads    any thread. */
TOVRA_API bool SetDisplayResolutionEx(DisplayId display, Resolution request);

/* ---- Mirroring and rotation ---- */

/* SetDisplayMirrorOfDisplay: makes display mirror master; master 0 ends its mirroring.
 *   Failure    none told: read the arrangement back (GetScreenRects) to see what happened.
 *   Ownership  nothing to release.
 *   Arguments  display 0, or a display equal to master, does nothing.
 *   Threads    any thread. */
TOVRA_API void SetDisplayMirrorOfDisplay(DisplayId display, DisplayId master);

/* SetDisplayModeType: 0, every secondary display mirrors the main one; 1, every secondary
 * display extends the desktop.
 *   Failure    false, and a log line, when fewer than two displays are online, for any other
 *              type, or on a platform exception; false also when the change of any secondary
 *              display was refused (each is still tried).
 *   Ownership  nothing to release.
 *   Arguments  type: 0 or 1.
 *   Threads    any thread. */
TOVRA_API bool SetDisplayModeType(int type);

/* GetDisplayRotation: the display's rotation in whole degrees (halves away from zero).
 *   Failure    0, as for an unrotated display, when the display is unknown.
 *   Ownership  nothing to release.
 *   Arguments  any display identifier.
 *   Threads    any thread. */
TOVRA_API int GetDisplayRotation(DisplayId display);

/* SetDisplayRotation: requests a rotation and waits on the caller's thread, up to 10 seconds,
 * for the display to show it. While it waits it writes "Waited ..." lines to standard output;
 * when it gives up, "Unable to confirm ..." to standard error.
 *   Failure    false when the display does not show the rotation within the wait (an unknown
 *              display, or degrees it cannot take, included).
 *   Ownership  nothing to release.
 *   Arguments  degrees: 0, 90, 180 or 270.
 *   Threads    any thread. On a Mac the request and the wait run on the calling thread, never
 *              on the main thread's queue (a main thread that waits for the caller cannot
 *              deadlock it); on the main thread the host's interface stops for the wait. Without
 *              the private MonitorPanel framework nothing is requested: only a rotation the
 *              display already has is confirmed. */
TOVRA_API bool SetDisplayRotation(DisplayId display, int degrees);

/* GetScreenRects: writes one frame per screen into *rects, allocating the array when *rects is
 * NULL, and returns the number of screens.
 *   Failure    0, *rects left NULL, when the allocation fails; 0 and nothing touched for a NULL
 *              rects.
 *   Ownership  an array it allocated is the host's: free() it.
 *   Arguments  rects: not NULL. When *rects is not NULL it must hold one entry per screen.
 *   Threads    any thread. */
TOVRA_API int GetScreenRects(ScreenRect** rects);

/* ---- Clipboard exchange ---- */

/* GetClipboardFiles: the clipboard's file paths joined with "\n".
 *   Failure    NULL when the clipboard holds no file.
 *   Ownership  library-owned (see above).
 *   Arguments  none.
 *   Threads    any thread. */
TOVRA_API const char* GetClipboardFiles(void);

/* SetClipboardFiles: replaces the clipboard's contents with these files (logs each path and the
 * count).
 *   Failure    none told; the clipboard is left empty when no entry names a file.
 *   Ownership  the host keeps the array and its texts.
 *   Arguments  paths: count UTF-8 paths; NULL and empty entries are skipped; paths NULL or count
 *              0 or less empties the clipboard.
 *   Threads    any thread. */
TOVRA_API void SetClipboardFiles(const char* const* paths, int count);

/* GetClipboardText: the clipboard's plain text.
 *   Failure    NULL when the clipboard holds no text.
 *   Ownership  library-owned (see above).
 *   Arguments  none.
 *   Threads    any thread. */
TOVRA_API const char* GetClipboardText(void);

/* SetClipboardText: replaces the clipboard's contents with text.
 *   Failure    none told; NULL, or text that is not UTF-8, changes nothing.
 *   Ownership  the host keeps text.
 *   Arguments  text: UTF-8, NUL-terminated (text cannot hold a NUL byte).
 *   Threads    any thread. */
TOVRA_API void SetClipboardText(const char* text);

/* ClearClipboard: empties the clipboard.
 *   Failure    none.
 *   Ownership  nothing to release.
 *   Arguments  none.
 *   Threads    any thread. */
TOVRA_API void ClearClipboard(void);

#ifdef __cplusplus
}
#endif

#endif /* TOVRA_APP_KIT_H */
