/*
 * Gives Darwin's base types their public names, so that size_t and its like have one definition
 * here.
 */
#ifndef _TOVRA_SYS_TYPES_H
#define _TOVRA_SYS_TYPES_H
#include <sys/_types.h>

typedef __darwin_size_t size_t;
typedef __darwin_ssize_t ssize_t;
typedef __darwin_off_t off_t;
typedef __darwin_pid_t pid_t;
typedef __darwin_time_t time_t;
typedef __darwin_clock_t clock_t;
typedef __darwin_useconds_t useconds_t;
typedef __darwin_suseconds_t suseconds_t;

#endif
