/* CoreGraphics' display and event functions as the binding uses them, for the build check on
 * Linux: declarations only. */
#ifndef _TOVRA_COREGRAPHICS_H
#define _TOVRA_COREGRAPHICS_H
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CGGeometry.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t CGError; /* 0 = kCGErrorSuccess */
typedef uint32_t CGDirectDisplayID;
typedef struct CGDisplayMode* CGDisplayModeRef;
typedef struct _CGDisplayConfigRef* CGDisplayConfigRef;
typedef uint32_t CGConfigureOption; /* 2 = kCGConfigurePermanently */
typedef struct __CGEvent* CGEventRef;
typedef uint32_t CGEventTapLocation;  /* 0 = kCGHIDEventTap */
typedef int32_t CGEventSourceStateID; /* 1 = kCGEventSourceStateHIDSystemState */
typedef uint32_t CGEventType;         /* ~0 = kCGAnyInputEventType */
typedef double CFTimeInterval;

CGDirectDisplayID CGMainDisplayID(void);
CGError CGGetOnlineDisplayList(uint32_t capacity, CGDirectDisplayID* displays, uint32_t* count);
double CGDisplayRotation(CGDirectDisplayID display);
CFArrayRef CGDisplayCopyAllDisplayModes(CGDirectDisplayID display, CFDictionaryRef options);
CGDisplayModeRef CGDisplayCopyDisplayMode(CGDirectDisplayID display);
void CGDisplayModeRelease(CGDisplayModeRef mode);
size_t CGDisplayModeGetWidth(CGDisplayModeRef mode);
size_t CGDisplayModeGetHeight(CGDisplayModeRef mode);
size_t CGDisplayModeGetPixelWidth(CGDisplayModeRef mode);
size_t CGDisplayModeGetPixelHeight(CGDisplayModeRef mode);
double CGDisplayModeGetRefreshRate(CGDisplayModeRef mode);
CGError CGBeginDisplayConfiguration(CGDisplayConfigRef* config);
CGError CGConfigureDisplayWithDisplayMode(CGDisplayConfigRef config, CGDirectDisplayID display,
                                          CGDisplayModeRef mode, CFDictionaryRef options);
CGError CGConfigureDisplayMirrorOfDisplay(CGDisplayConfigRef config, CGDirectDisplayID display,
                                          CGDirectDisplayID master);
CGError CGCompleteDisplayConfiguration(CGDisplayConfigRef config, CGConfigureOption option);

void CGEventPost(CGEventTapLocation tap, CGEventRef event);
CFTimeInterval CGEventSourceSecondsSinceLastEventType(CGEventSourceStateID state,
                                                      CGEventType eventType);

#ifdef __cplusplus
}
#endif
#endif
