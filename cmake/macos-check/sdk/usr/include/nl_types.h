/*
 * Declares the message catalogue calls, with the catalogue handle a pointer to an incomplete type.
 */
#ifndef _TOVRA_NL_TYPES_H
#define _TOVRA_NL_TYPES_H
#define NL_CAT_LOCALE 1
typedef struct __nl_cat_d* nl_catd;
#ifdef __cplusplus
extern "C" {
#endif
nl_catd catopen(const char* name, int flag);
char* catgets(nl_catd catalog, int set, int message, const char* fallback);
int catclose(nl_catd catalog);
#ifdef __cplusplus
}
#endif
#endif
