/* The Objective-C runtime's basic names, for the build check on Linux. */
#ifndef _TOVRA_OBJC_OBJC_H
#define _TOVRA_OBJC_OBJC_H

typedef signed char BOOL; /* x86-64 macOS */
#define YES __objc_yes
#define NO __objc_no
#ifndef nil
#ifdef __cplusplus
#define nil __null
#define Nil __null
#else
#define nil ((void*)0)
#define Nil ((void*)0)
#endif
#endif

#endif
