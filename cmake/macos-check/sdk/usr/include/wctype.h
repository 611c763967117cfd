/*
 * Declares the wide-character class tests and case mappings. Named classes take two steps: wctype
 * turns a name into a wctype_t, which iswctype then tests.
 */
#ifndef _TOVRA_WCTYPE_H
#define _TOVRA_WCTYPE_H
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef __uint32_t wctype_t;
typedef int wctrans_t;

int iswalnum(wint_t character);
int iswalpha(wint_t character);
int iswblank(wint_t character);
int iswcntrl(wint_t character);
int iswdigit(wint_t character);
int iswgraph(wint_t character);
int iswlower(wint_t character);
int iswprint(wint_t character);
int iswpunct(wint_t character);
int iswspace(wint_t character);
int iswupper(wint_t character);
int iswxdigit(wint_t character);
int iswctype(wint_t character, wctype_t type);
/* Returns 0 for a name the locale does not know. */
wctype_t wctype(const char* name);
wint_t towlower(wint_t character);
wint_t towupper(wint_t character);

#ifdef __cplusplus
}
#endif
#endif
