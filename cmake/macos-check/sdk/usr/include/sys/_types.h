/* Darwin's base types for x86-64, as far as the library's build uses them. Part of the build
 * check's stand-in C library: declarations only, no definitions. */
#ifndef _TOVRA_SYS__TYPES_H
#define _TOVRA_SYS__TYPES_H

typedef signed char __int8_t;
typedef unsigned char __uint8_t;
typedef short __int16_t;
typedef unsigned short __uint16_t;
typedef int __int32_t;
typedef unsigned int __uint32_t;
typedef long long __int64_t;
typedef unsigned long long __uint64_t;

typedef long __darwin_intptr_t;
typedef unsigned long __darwin_size_t;
typedef long __darwin_ssize_t;
typedef __int64_t __darwin_off_t;
typedef __int32_t __darwin_pid_t;
typedef long __darwin_time_t;
typedef unsigned long __darwin_clock_t;
typedef __uint32_t __darwin_useconds_t;
typedef __int32_t __darwin_suseconds_t;
typedef int __darwin_wchar_t;
typedef int __darwin_wint_t;
typedef int __darwin_ct_rune_t;
typedef __darwin_wchar_t __darwin_rune_t;
typedef __builtin_va_list __darwin_va_list;

typedef union {
    char __mbstate8[128];
    long long _mbstateL;
} __mbstate_t;
typedef __mbstate_t __darwin_mbstate_t;

#endif
