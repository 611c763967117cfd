/*
 * Declares the wide-character calls: string handling, number parsing and conversion to and from
 * multibyte text. The restartable conversions keep a partly read character in an mbstate_t that
 * the caller passes from call to call. The second half repeats conversions with an explicit
 * locale_t as last argument.
 */
#ifndef _TOVRA_WCHAR_H
#define _TOVRA_WCHAR_H
#include <stdio.h>
#include <time.h>
#include <xlocale.h>

#define __need_wint_t
#define __need_wchar_t
#include <stddef.h>
#ifndef WEOF
/* wint_t is a signed int here, so this is -1, outside the valid characters. */
#define WEOF ((wint_t)-1)
#endif
/* The limits of a signed 32-bit wchar_t; they must change together with __darwin_wchar_t. */
#define WCHAR_MIN (-0x7fffffff - 1)
#define WCHAR_MAX 0x7fffffff

#ifdef __cplusplus
extern "C" {
#endif

/* <stddef.h> was asked for wint_t as well, and a typedef may be repeated only with the same type. */
typedef __darwin_wint_t wint_t;
typedef __darwin_mbstate_t mbstate_t;

size_t wcslen(const wchar_t* text);
wchar_t* wmemchr(const wchar_t* text, wchar_t character, size_t length);
int wmemcmp(const wchar_t* first, const wchar_t* second, size_t length);
/* Lengths count wide characters, not bytes: 3 copies 12 bytes. */
wchar_t* wmemcpy(wchar_t* __restrict target, const wchar_t* __restrict source, size_t length);
wchar_t* wmemmove(wchar_t* target, const wchar_t* source, size_t length);
wchar_t* wmemset(wchar_t* text, wchar_t character, size_t length);
wchar_t* wcschr(const wchar_t* text, wchar_t character);
wchar_t* wcsrchr(const wchar_t* text, wchar_t character);
wchar_t* wcspbrk(const wchar_t* text, const wchar_t* set);
wchar_t* wcsstr(const wchar_t* text, const wchar_t* part);
int wcscmp(const wchar_t* first, const wchar_t* second);
int wcscoll(const wchar_t* first, const wchar_t* second);
size_t wcsxfrm(wchar_t* __restrict target, const wchar_t* __restrict source, size_t length);
/* Gives WEOF when the byte is no complete character by itself; wctob answers EOF in the opposite
   case. */
wint_t btowc(int character);
int wctob(wint_t character);
/* Returns the bytes used, 0 for the null character, (size_t)-1 for an invalid sequence and
   (size_t)-2 for an incomplete one. Both errors are huge unsigned values, so test for them before
   adding the result to a position. A zeroed state is the initial one. */
size_t mbrtowc(wchar_t* __restrict wide, const char* __restrict bytes, size_t length,
               mbstate_t* __restrict state);
size_t wcrtomb(char* __restrict bytes, wchar_t wide, mbstate_t* __restrict state);
size_t mbrlen(const char* __restrict bytes, size_t length, mbstate_t* __restrict state);
int mbsinit(const mbstate_t* state);
/* Moves *bytes past what was converted and sets it to null once the terminator is reached. With a
   null target it just counts, and length is ignored. */
size_t mbsrtowcs(wchar_t* __restrict wide, const char** __restrict bytes, size_t length,
                 mbstate_t* __restrict state);
size_t wcsrtombs(char* __restrict bytes, const wchar_t** __restrict wide, size_t length,
                 mbstate_t* __restrict state);
/* count limits the source bytes read and length the wide characters written. */
size_t mbsnrtowcs(wchar_t* __restrict wide, const char** __restrict bytes, size_t count,
                  size_t length, mbstate_t* __restrict state);
size_t wcsnrtombs(char* __restrict bytes, const wchar_t** __restrict wide, size_t count,
                  size_t length, mbstate_t* __restrict state);
double wcstod(const wchar_t* __restrict text, wchar_t** __restrict end);
float wcstof(const wchar_t* __restrict text, wchar_t** __restrict end);
long double wcstold(const wchar_t* __restrict text, wchar_t** __restrict end);
long wcstol(const wchar_t* __restrict text, wchar_t** __restrict end, int base);
long long wcstoll(const wchar_t* __restrict text, wchar_t** __restrict end, int base);
unsigned long wcstoul(const wchar_t* __restrict text, wchar_t** __restrict end, int base);
unsigned long long wcstoull(const wchar_t* __restrict text, wchar_t** __restrict end, int base);
/* Returns a negative value when the text does not fit, so unlike snprintf it does not tell the
   needed size. */
int swprintf(wchar_t* __restrict text, size_t size, const wchar_t* __restrict format, ...);

#define MB_CUR_MAX_L(locale) ((size_t)___mb_cur_max_l(locale))
/* Gives the longest character of the passed locale in bytes, whatever the current locale is. */
int ___mb_cur_max_l(locale_t locale);
wint_t btowc_l(int character, locale_t locale);
int wctob_l(wint_t character, locale_t locale);
size_t wcsnrtombs_l(char* __restrict bytes, const wchar_t** __restrict wide, size_t count,
                    size_t length, mbstate_t* __restrict state, locale_t locale);
size_t wcrtomb_l(char* __restrict bytes, wchar_t wide, mbstate_t* __restrict state,
                 locale_t locale);
size_t mbsnrtowcs_l(wchar_t* __restrict wide, const char** __restrict bytes, size_t count,
                    size_t length, mbstate_t* __restrict state, locale_t locale);
size_t mbrtowc_l(wchar_t* __restrict wide, const char* __restrict bytes, size_t length,
                 mbstate_t* __restrict state, locale_t locale);
int mbtowc_l(wchar_t* __restrict wide, const char* __restrict bytes, size_t length,
             locale_t locale);
size_t mbrlen_l(const char* __restrict bytes, size_t length, mbstate_t* __restrict state,
                locale_t locale);
size_t mbsrtowcs_l(wchar_t* __restrict wide, const char** __restrict bytes, size_t length,
                   mbstate_t* __restrict state, locale_t locale);

#ifdef __cplusplus
}
#endif
#endif
