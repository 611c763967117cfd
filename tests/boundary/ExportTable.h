/* The 33 functions of the library's interface, one table for every exports check. A family's
 * rows are switched on (built = 1) when the family is built; rows not built must be absent from
 * the library, not stubbed. Compiles as C and as C++. */
#ifndef TOVRA_EXPORT_TABLE_H
#define TOVRA_EXPORT_TABLE_H

typedef struct TovraExport {
    const char* name;
    int built;
} TovraExport;

static const TovraExport kTovraExports[] = {
    /* Display queries */
    {"GetMainDisplayID", 1},
    {"GetDisplayResolution", 1},
    {"GetAllDisplayModes", 1},
    {"GetModesCount", 1},
    {"GetDisplayResolutionFromMode", 1},
    {"ReleaseModes", 1},
    {"GetMaxSupportedResolution", 1},
    {"GetDisplayRotation", 1},
    {"GetScreenRects", 1},

    /* Resolution switching */
    {"SetDisplayResolution", 1},
    {"SetDisplayResolutionEx", 1},

    /* Private mode table */
    {"GetDisplayCurResolutionNew", 1},
    {"GetDisplayAllResolutionsNew", 1},
    {"SetDisplayResolutionNew", 1},

    /* Mirroring and rotation */
    {"SetDisplayMirrorOfDisplay", 1},
    {"SetDisplayModeType", 1},
    {"SetDisplayRotation", 1},

    /* Clipboard exchange and watcher */
    {"GetClipboardText", 1},
    {"SetClipboardText", 1},
    {"ClearClipboard", 1},
    {"GetClipboardFiles", 1},
    {"SetClipboardFiles", 1},
    {"Clipboard_Init", 1},
    {"Clipboard_HasChanged", 1},
    {"Clipboard_GetText", 1},
    {"Clipboard_GetFiles", 1},

    /* Applications */
    {"GetActiveApp", 1},
    {"GetRunningAppsList", 1},
    {"SaveAppIconById", 1},

    /* Input, scripts and power */
    {"SendSpecialKey", 1},
    {"RunAppleScript", 1},
    {"Standby", 1},
    {"GetSystemHoldTime", 1},
};

enum { kTovraExportCount = sizeof(kTovraExports) / sizeof(kTovraExports[0]) };

#endif
