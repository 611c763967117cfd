/*
 * Names locale_t, a pointer to a type left incomplete.
 */
#ifndef _TOVRA_XLOCALE_H
#define _TOVRA_XLOCALE_H
typedef struct _xlocale* locale_t;
#endif
