/*
 * Declares the C locale calls and Darwin's per-object ones, which work on a locale_t instead of
 * the process's global locale. The category numbers go to setlocale and the masks to newlocale.
 */
#ifndef _TOVRA_LOCALE_H
#define _TOVRA_LOCALE_H
#include <xlocale.h>

#define __need_NULL
#include <stddef.h>
#define LC_ALL 0
#define LC_COLLATE 1
#define LC_CTYPE 2
#define LC_MONETARY 3
#define LC_NUMERIC 4
#define LC_TIME 5
#define LC_MESSAGES 6
#define LC_ALL_MASK                                                                            \
    (LC_COLLATE_MASK | LC_CTYPE_MASK | LC_MESSAGES_MASK | LC_MONETARY_MASK | LC_NUMERIC_MASK | \
     LC_TIME_MASK)
/* The masks do not follow the category numbers: LC_MESSAGES is 6 but its bit is 1 << 2, so a mask
   cannot be computed from a category. */
#define LC_COLLATE_MASK (1 << 0)
#define LC_CTYPE_MASK (1 << 1)
#define LC_MESSAGES_MASK (1 << 2)
#define LC_MONETARY_MASK (1 << 3)
#define LC_NUMERIC_MASK (1 << 4)
#define LC_TIME_MASK (1 << 5)
/* A marker value, not a pointer to follow. */
#define LC_GLOBAL_LOCALE ((locale_t)-1)

#ifdef __cplusplus
extern "C" {
#endif

struct lconv {
    char* decimal_point;
    char* thousands_sep;
    char* grouping;
    char* int_curr_symbol;
    char* currency_symbol;
    char* mon_decimal_point;
    char* mon_thousands_sep;
    char* mon_grouping;
    char* positive_sign;
    char* negative_sign;
    char int_frac_digits;
    char frac_digits;
    char p_cs_precedes;
    char p_sep_by_space;
    char n_cs_precedes;
    char n_sep_by_space;
    char p_sign_posn;
    char n_sign_posn;
    char int_p_cs_precedes;
    char int_n_cs_precedes;
    char int_p_sep_by_space;
    char int_n_sep_by_space;
    char int_p_sign_posn;
    char int_n_sign_posn;
};

char* setlocale(int category, const char* locale);
struct lconv* localeconv(void);
/* On success base belongs to the new locale and must not be used again; on failure the result is
   null and base is unchanged. */
locale_t newlocale(int mask, const char* name, locale_t base);
locale_t duplocale(locale_t locale);
void freelocale(locale_t locale);
locale_t uselocale(locale_t locale);
struct lconv* localeconv_l(locale_t locale);

#ifdef __cplusplus
}
#endif
#endif
