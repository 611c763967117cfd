/*
 * Declares the general C utilities: memory, process exit, number parsing and multibyte conversion.
 * The parsers come in plain forms that follow the current locale and in _l forms that are given
 * one.
 */
#ifndef _TOVRA_STDLIB_H
#define _TOVRA_STDLIB_H
#include <sys/types.h>
#include <xlocale.h>

#define __need_NULL
#define __need_wchar_t
#include <stddef.h>
#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
#define RAND_MAX 0x7fffffff
/* A call, not a constant: the value depends on the current locale, so it cannot size a static
   array. */
#define MB_CUR_MAX ((size_t)___mb_cur_max())

#ifdef __cplusplus
extern "C" {
#endif

/* Division truncates toward zero and the remainder takes the numerator's sign: div(-7, 2) gives
   quot -3 and rem -1. */
typedef struct {
    int quot, rem;
} div_t;
typedef struct {
    long quot, rem;
} ldiv_t;
typedef struct {
    long long quot, rem;
} lldiv_t;

int ___mb_cur_max(void);
div_t div(int numerator, int denominator);
ldiv_t ldiv(long numerator, long denominator);
lldiv_t lldiv(long long numerator, long long denominator);
void* malloc(size_t size);
void* calloc(size_t count, size_t size);
/* On failure the result is null and the old block stays allocated, so keep the old pointer until
   the result is checked. */
void* realloc(void* pointer, size_t size);
void free(void* pointer);
void abort(void) __attribute__((__noreturn__));
void exit(int status) __attribute__((__noreturn__));
/* Ends the process without running the atexit handlers, unlike exit. */
void _Exit(int status) __attribute__((__noreturn__));
int atexit(void (*function)(void));
char* getenv(const char* name);
int system(const char* command);
/* The most negative value has no positive counterpart in the type, so its result is undefined. */
int abs(int value) __attribute__((__const__));
long labs(long value) __attribute__((__const__));
long long llabs(long long value);
double strtod(const char* __restrict text, char** __restrict end);
float strtof(const char* __restrict text, char** __restrict end);
long double strtold(const char* __restrict text, char** __restrict end);
/* Stores in end where parsing stopped; end equal to text means no number was found. Base 0 reads
   the prefix, so "0x1f" gives 31. */
long strtol(const char* __restrict text, char** __restrict end, int base);
long long strtoll(const char* __restrict text, char** __restrict end, int base);
unsigned long strtoul(const char* __restrict text, char** __restrict end, int base);
unsigned long long strtoull(const char* __restrict text, char** __restrict end, int base);
double strtod_l(const char* __restrict text, char** __restrict end, locale_t locale);
float strtof_l(const char* __restrict text, char** __restrict end, locale_t locale);
long double strtold_l(const char* __restrict text, char** __restrict end, locale_t locale);
long long strtoll_l(const char* __restrict text, char** __restrict end, int base, locale_t locale);
unsigned long long strtoull_l(const char* __restrict text, char** __restrict end, int base,
                              locale_t locale);
int mbtowc(wchar_t* __restrict wide, const char* __restrict bytes, size_t length);
size_t mbstowcs(wchar_t* __restrict wide, const char* __restrict bytes, size_t length);
int wctomb(char* bytes, wchar_t wide);
size_t wcstombs(char* __restrict bytes, const wchar_t* __restrict wide, size_t length);
/* Returns the error code itself. The alignment must be a power of two and a multiple of the
   pointer size. */
int posix_memalign(void** memory, size_t alignment, size_t size);
void* aligned_alloc(size_t alignment, size_t size);

#ifdef __cplusplus
}
#endif
#endif
