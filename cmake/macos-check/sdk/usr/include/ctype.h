/*
 * Declares the byte character tests and gives Darwin's class masks, a distinct single bit for each
 * class so that several can be joined with OR.
 */
#ifndef _TOVRA_CTYPE_H
#define _TOVRA_CTYPE_H
#include <sys/_types.h>
#include <xlocale.h>

/* Darwin's character classes, which libc++ uses as its ctype masks. */
#define _CTYPE_A 0x00000100L
#define _CTYPE_C 0x00000200L
#define _CTYPE_D 0x00000400L
#define _CTYPE_G 0x00000800L
#define _CTYPE_L 0x00001000L
#define _CTYPE_P 0x00002000L
#define _CTYPE_S 0x00004000L
#define _CTYPE_U 0x00008000L
#define _CTYPE_X 0x00010000L
#define _CTYPE_B 0x00020000L
#define _CTYPE_R 0x00040000L

#ifdef __cplusplus
extern "C" {
#endif

/* The argument must be EOF or fit an unsigned char, so a negative plain char has to be cast to
   unsigned char before the call. */
int isalnum(int character);
int isalpha(int character);
int isblank(int character);
int iscntrl(int character);
int isdigit(int character);
int isgraph(int character);
int islower(int character);
int isprint(int character);
int ispunct(int character);
int isspace(int character);
int isupper(int character);
int isxdigit(int character);
int tolower(int character);
int toupper(int character);
int isascii(int character);
int isdigit_l(int character, locale_t locale);
int isxdigit_l(int character, locale_t locale);

#ifdef __cplusplus
}
#endif
#endif
