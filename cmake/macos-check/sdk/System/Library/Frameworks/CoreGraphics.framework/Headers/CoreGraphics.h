/* CoreGraphics' display and event functions as the binding uses them, for the build check on
 * Linux: declarations only, each under the SDK header that declares it (named above it), with the
 * SDK's nullability (CGDirectDisplay.h, CGDisplayConfiguration.h and CGEvent.h are audited: what
 * is not marked nullable is non-null). */
#ifndef _TOVRA_COREGRAPHICS_H
#define _TOVRA_COREGRAPHICS_H
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CGGeometry.h>

#ifdef __cplusplus
extern "C" {
#endif
CF_ASSUME_NONNULL_BEGIN

/* CGError.h */
typedef int32_t CGError;
enum { kCGErrorSuccess = 0, kCGErrorFailure = 1000, kCGErrorNotImplemented = 1006 };

/* CGDirectDisplay.h */
typedef uint32_t CGDirectDisplayID;
typedef struct CGDisplayMode* CGDisplayModeRef;
CGDirectDisplayID CGMainDisplayID(void);
CGError CGGetOnlineDisplayList(uint32_t maxDisplays, CGDirectDisplayID* _Nullable onlineDisplays,
                               uint32_t* _Nullable displayCount);
double CGDisplayRotation(CGDirectDisplayID display);
CFArrayRef _Nullable CGDisplayCopyAllDisplayModes(CGDirectDisplayID display,
                                                  CFDictionaryRef _Nullable options);
CGDisplayModeRef _Nullable CGDisplayCopyDisplayMode(CGDirectDisplayID display);
void CGDisplayModeRelease(CGDisplayModeRef _Nullable mode);
size_t CGDisplayModeGetWidth(CGDisplayModeRef _Nullable mode);
size_t CGDisplayModeGetHeight(CGDisplayModeRef _Nullable mode);
size_t CGDisplayModeGetPixelWidth(CGDisplayModeRef _Nullable mode);
size_t CGDisplayModeGetPixelHeight(CGDisplayModeRef _Nullable mode);
double CGDisplayModeGetRefreshRate(CGDisplayModeRef _Nullable mode);

/* CGDisplayConfiguration.h */
typedef struct _CGDisplayConfigRef* CGDisplayConfigRef;
typedef uint32_t CGConfigureOption; /* 2 = kCGConfigurePermanently */
CGError CGBeginDisplayConfiguration(CGDisplayConfigRef _Nullable* _Nullable config);
CGError CGConfigureDisplayWithDisplayMode(CGDisplayConfigRef _Nullable config,
                                          CGDirectDisplayID display,
                                          CGDisplayModeRef _Nullable mode,
                                          CFDictionaryRef _Nullable options);
CGError CGConfigureDisplayMirrorOfDisplay(CGDisplayConfigRef _Nullable config,
                                          CGDirectDisplayID display, CGDirectDisplayID master);
CGError CGCompleteDisplayConfiguration(CGDisplayConfigRef _Nullable config,
                                       CGConfigureOption option);

/* CGEventTypes.h */
typedef struct __CGEvent* CGEventRef;
typedef uint32_t CGEventTapLocation;  /* 0 = kCGHIDEventTap */
typedef int32_t CGEventSourceStateID; /* 1 = kCGEventSourceStateHIDSystemState */
typedef uint32_t CGEventType;         /* ~0 = kCGAnyInputEventType */

/* CGEvent.h and CGEventSource.h */
void CGEventPost(CGEventTapLocation tap, CGEventRef _Nullable event);
CFTimeInterval CGEventSourceSecondsSinceLastEventType(CGEventSourceStateID stateID,
                                                      CGEventType eventType);

CF_ASSUME_NONNULL_END
#ifdef __cplusplus
}
#endif
#endif
