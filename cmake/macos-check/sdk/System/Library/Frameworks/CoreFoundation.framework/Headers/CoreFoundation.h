/* CoreFoundation as the binding uses it, for the build check on Linux: declarations only, each
 * under the SDK header that declares it (named above it), with the SDK's nullability. */
#ifndef _TOVRA_COREFOUNDATION_H
#define _TOVRA_COREFOUNDATION_H
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define CF_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define CF_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")

#ifdef __cplusplus
extern "C" {
#endif
CF_ASSUME_NONNULL_BEGIN

/* MacTypes.h */
typedef unsigned char Boolean;
typedef int32_t SInt32;

/* CFBase.h: CFRetain and CFRelease take a non-null object (CFRelease(NULL) crashes). */
typedef long CFIndex;
typedef const void* CFTypeRef;
typedef const struct __CFString* CFStringRef;
CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);

/* CFDictionary.h */
typedef const struct __CFDictionary* CFDictionaryRef;

/* CFArray.h */
typedef const struct __CFArray* CFArrayRef;
CFIndex CFArrayGetCount(CFArrayRef theArray);
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);

/* CFDate.h */
typedef double CFTimeInterval;

/* CFRunLoop.h */
typedef CFStringRef CFRunLoopMode;
typedef SInt32 CFRunLoopRunResult;
enum {
    kCFRunLoopRunFinished = 1,
    kCFRunLoopRunStopped = 2,
    kCFRunLoopRunTimedOut = 3,
    kCFRunLoopRunHandledSource = 4
};
extern const CFRunLoopMode kCFRunLoopDefaultMode;
CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds,
                                      Boolean returnAfterSourceHandled);

CF_ASSUME_NONNULL_END
#ifdef __cplusplus
}
#endif
#endif
