/* A host written in C for the macOS flavor's target, linked against the dylib by its install
 * name. It is built, never run, on Linux: compiling it checks the header's layout assertions and
 * declarations for that target (including the object forms of the watcher's readers), and linking
 * it binds every one of the 33 functions by its plain C name. */
#include "TovraAppKit/TovraAppKit.h"

_Static_assert(sizeof(DisplayId) == 4 && sizeof(int) == 4, "32-bit identifiers and ints");
_Static_assert(sizeof(TovraObject) == sizeof(void*), "platform objects are object pointers");

/* Each function through a pointer of the type the host expects: a declaration of another type
 * fails the build (warnings are errors). */
void (*const sendSpecialKey)(int, bool) = SendSpecialKey;
void (*const runAppleScript)(const char*) = RunAppleScript;
ResolutionEntry (*const getDisplayCurResolutionNew)(DisplayId) = GetDisplayCurResolutionNew;
DisplaySize (*const getMaxSupportedResolution)(DisplayId) = GetMaxSupportedResolution;
ResolutionEntry* (*const getDisplayAllResolutionsNew)(DisplayId,
                                                      int*) = GetDisplayAllResolutionsNew;
bool (*const setDisplayResolutionNew)(DisplayId, Resolution) = SetDisplayResolutionNew;
void (*const clipboardInit)(void) = Clipboard_Init;
bool (*const clipboardHasChanged)(void) = Clipboard_HasChanged;
TovraObject (*const clipboardGetText)(void) = Clipboard_GetText;
TovraObject (*const clipboardGetFiles)(void) = Clipboard_GetFiles;
const char* (*const getActiveApp)(void) = GetActiveApp;
const char* (*const getRunningAppsList)(void) = GetRunningAppsList;
bool (*const saveAppIconById)(const char*, const char*) = SaveAppIconById;
int (*const standby)(void) = Standby;
int (*const getSystemHoldTime)(void) = GetSystemHoldTime;
DisplayId (*const getMainDisplayID)(void) = GetMainDisplayID;
Resolution (*const getDisplayResolution)(DisplayId) = GetDisplayResolution;
ModeList (*const getAllDisplayModes)(DisplayId) = GetAllDisplayModes;
ModeCount (*const getModesCount)(ModeList) = GetModesCount;
Resolution (*const getDisplayResolutionFromMode)(ModeList, int) = GetDisplayResolutionFromMode;
void (*const releaseModes)(ModeList) = ReleaseModes;
int (*const setDisplayResolution)(DisplayId, Resolution) = SetDisplayResolution;
bool (*const setDisplayResolutionEx)(DisplayId, Resolution) = SetDisplayResolutionEx;
void (*const setDisplayMirrorOfDisplay)(DisplayId, DisplayId) = SetDisplayMirrorOfDisplay;
bool (*const setDisplayModeType)(int) = SetDisplayModeType;
int (*const getDisplayRotation)(DisplayId) = GetDisplayRotation;
bool (*const setDisplayRotation)(DisplayId, int) = SetDisplayRotation;
int (*const getScreenRects)(ScreenRect**) = GetScreenRects;
const char* (*const getClipboardFiles)(void) = GetClipboardFiles;
void (*const setClipboardFiles)(const char* const*, int) = SetClipboardFiles;
const char* (*const getClipboardText)(void) = GetClipboardText;
void (*const setClipboardText)(const char*) = SetClipboardText;
void (*const clearClipboard)(void) = ClearClipboard;

int main(void) {
    return GetMainDisplayID() != 0 ? 0 : 1;
}
