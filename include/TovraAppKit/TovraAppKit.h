/*
 * TovraAppKit: a flat C interface to desktop facilities.
 *
 * Every function runs synchronously on the caller's thread. Failures are reported by the result
 * (false, 0, NULL or "{}") and, for the display operations, by a line in the diagnostic log.
 *
 * Ownership of what the host receives:
 *  - Returned text (const char*) and the clipboard watcher's results are owned by the library.
 *    Each stays valid until the same thread calls the same function again (or the thread ends);
 *    copy it right after the call to keep it longer. The "{}" of GetActiveApp is a constant.
 *  - ResolutionEntry arrays (GetDisplayAllResolutionsNew) and ScreenRect arrays that
 *    GetScreenRects allocated belong to the host, which releases them with free().
 *  - A ModeList (GetAllDisplayModes) belongs to the host until it hands it to ReleaseModes, once.
 */
#ifndef TOVRA_APP_KIT_H
#define TOVRA_APP_KIT_H

#include <stddef.h>
#include <stdint.h>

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

/* Posts one transition of an auxiliary-control key; a full press is down then up. */
TOVRA_API void SendSpecialKey(int keyCode, bool keyDown);
/* Compiles and runs a script given as source text; errors go to the log. NULL does nothing. */
TOVRA_API void RunAppleScript(const char* source);

/* ---- Private mode table ---- */

/* The display's current table entry (logs the resolution line). */
TOVRA_API ResolutionEntry GetDisplayCurResolutionNew(DisplayId display);
/* The largest size in points that the display offers (larger in either dimension wins). */
TOVRA_API DisplaySize GetMaxSupportedResolution(DisplayId display);
/* Every table entry in index order; *count receives the number. The host free()s the array. */
TOVRA_API ResolutionEntry* GetDisplayAllResolutionsNew(DisplayId display, int* count);
/* Switches to the first table entry matching the request; true when the change took effect. */
TOVRA_API bool SetDisplayResolutionNew(DisplayId display, Resolution request);

/* ---- Clipboard watcher ---- */

/* Takes the general clipboard and baselines its change count; calling it again re-baselines. */
TOVRA_API void Clipboard_Init(void);
/* True when the clipboard changed since the last call (or Clipboard_Init); false before init. */
TOVRA_API bool Clipboard_HasChanged(void);
#if defined(__APPLE__)
/* On a Mac the two readers answer with objects under deferred release (autoreleased): each lives
 * until the calling thread's current autorelease pool drains; retain one to keep it longer. */
typedef struct TovraPlatformObject* TovraObject;
/* The clipboard's plain text as a string object (NSString *), or NULL; NULL before init. */
TOVRA_API TovraObject Clipboard_GetText(void);
/* The paths of the clipboard's file-URL items as an array of string objects (NSArray of
 * NSString *), never NULL (empty before init). */
TOVRA_API TovraObject Clipboard_GetFiles(void);
#else
/* The clipboard's plain text (UTF-8, library-owned), or NULL; NULL before init. */
TOVRA_API const char* Clipboard_GetText(void);
/* The paths of the clipboard's file-URL items as a NULL-terminated list of UTF-8 strings, never
 * NULL itself (empty before init: just the terminator); list and strings are library-owned. */
TOVRA_API const char* const* Clipboard_GetFiles(void);
#endif

/* ---- Applications ---- */

/* The frontmost application as {"Name":…,"BundleId":…}, or the constant "{}". Library-owned. */
TOVRA_API const char* GetActiveApp(void);
/* The regular running applications as a JSON array of such objects. Library-owned; NULL only
 * when the JSON writer gives no text. */
TOVRA_API const char* GetRunningAppsList(void);
/* Saves the icon of the first running application with this bundle identifier as a PNG file,
 * atomically; true when the file was written. */
TOVRA_API bool SaveAppIconById(const char* bundleId, const char* path);

/* ---- Power and idle time ---- */

/* Puts the machine to sleep; returns the sleep command's status as system() reports it. */
TOVRA_API int Standby(void);
/* Whole seconds since the last user input. */
TOVRA_API int GetSystemHoldTime(void);

/* ---- Display queries ---- */

/* The main display. */
TOVRA_API DisplayId GetMainDisplayID(void);
/* The display's current mode in pixels and hertz (logs the resolution line); zeros if none. */
TOVRA_API Resolution GetDisplayResolution(DisplayId display);
/* A copy of the display's mode list, or NULL. The host releases it once with ReleaseModes. */
TOVRA_API ModeList GetAllDisplayModes(DisplayId display);
/* The number of modes in the list; 0 for NULL. */
TOVRA_API ModeCount GetModesCount(ModeList modes);
/* The mode at index in pixels and hertz; zeros for NULL or an index outside the list. */
TOVRA_API Resolution GetDisplayResolutionFromMode(ModeList modes, int index);
/* Releases a list from GetAllDisplayModes; NULL does nothing. */
TOVRA_API void ReleaseModes(ModeList modes);

/* ---- Resolution switching ---- */

/* Switches to the first listed mode matching the request; 1 when one was applied, else 0. */
TOVRA_API int SetDisplayResolution(DisplayId display, Resolution request);
/* Validating form of SetDisplayResolution; true when the change took effect. */
TOVRA_API bool SetDisplayResolutionEx(DisplayId display, Resolution request);

/* ---- Mirroring and rotation ---- */

/* Makes display mirror master; master 0 ends mirroring. Same or zero display does nothing. */
TOVRA_API void SetDisplayMirrorOfDisplay(DisplayId display, DisplayId master);
/* 0: every secondary display mirrors the main one; 1: every secondary display extends. False
 * when fewer than two displays are online, for any other type, or on a platform exception. */
TOVRA_API bool SetDisplayModeType(int type);
/* The display's rotation in whole degrees. */
TOVRA_API int GetDisplayRotation(DisplayId display);
/* Requests a rotation and waits up to 10 seconds for it; true when the display shows it. */
TOVRA_API bool SetDisplayRotation(DisplayId display, int degrees);
/* Writes one frame per screen into *rects, allocating the array (host free()s it) when *rects is
 * NULL; returns the number of screens, 0 if the allocation failed. */
TOVRA_API int GetScreenRects(ScreenRect** rects);

/* ---- Clipboard exchange ---- */

/* The clipboard's file paths joined with "\n", or NULL when it holds no file. Library-owned. */
TOVRA_API const char* GetClipboardFiles(void);
/* Replaces the clipboard's contents with these files; NULL and empty entries are skipped, and
 * the clipboard is left empty when no entry names a file (count 0 or paths NULL included). */
TOVRA_API void SetClipboardFiles(const char* const* paths, int count);
/* The clipboard's plain text, or NULL. Library-owned. */
TOVRA_API const char* GetClipboardText(void);
/* Replaces the clipboard's contents with text; NULL or text that is not UTF-8 changes nothing. */
TOVRA_API void SetClipboardText(const char* text);
/* Empties the clipboard. */
TOVRA_API void ClearClipboard(void);

#ifdef __cplusplus
}
#endif

#endif /* TOVRA_APP_KIT_H */
