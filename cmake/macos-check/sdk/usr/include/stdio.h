/*
 * Declares the C stream and formatting calls around a FILE that stays incomplete, so callers pass
 * pointers and cannot reach its fields. The standard streams are external pointers under Darwin's
 * symbol names, with macros giving them their C names. Variants ending in _l take the locale as an
 * argument.
 */
#ifndef _TOVRA_STDIO_H
#define _TOVRA_STDIO_H
#include <sys/types.h>
#include <xlocale.h>

#define __need_NULL
#include <stddef.h>
#define EOF (-1)
#define BUFSIZ 1024
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __sFILE FILE; /* opaque here: only the C library reads it */
typedef __darwin_off_t fpos_t;

extern FILE* __stdinp;
extern FILE* __stdoutp;
extern FILE* __stderrp;
#define stdin __stdinp
#define stdout __stdoutp
#define stderr __stderrp

/* The attribute's numbers count parameters from 1: the format string, then the first argument to
   check against it. */
int printf(const char* __restrict format, ...) __attribute__((__format__(__printf__, 1, 2)));
int fprintf(FILE* __restrict file, const char* __restrict format, ...)
    __attribute__((__format__(__printf__, 2, 3)));
/* Returns the length the full text needs, without the terminator, so a result of size or more
   means truncation: "hello" into 4 bytes stores "hel" and returns 5. */
int snprintf(char* __restrict text, size_t size, const char* __restrict format, ...)
    __attribute__((__format__(__printf__, 3, 4)));
int sprintf(char* __restrict text, const char* __restrict format, ...)
    __attribute__((__format__(__printf__, 2, 3)));
/* The final 0 in the attribute says the arguments come as a va_list, so only the format string
   itself can be checked. */
int vsnprintf(char* __restrict text, size_t size, const char* __restrict format,
              __darwin_va_list arguments) __attribute__((__format__(__printf__, 3, 0)));
int vfprintf(FILE* __restrict file, const char* __restrict format, __darwin_va_list arguments)
    __attribute__((__format__(__printf__, 2, 0)));
int sscanf(const char* __restrict text, const char* __restrict format, ...)
    __attribute__((__format__(__scanf__, 2, 3)));
int fputs(const char* __restrict text, FILE* __restrict file);
int fputc(int character, FILE* file);
int putc(int character, FILE* file);
int putchar(int character);
int puts(const char* text);
/* Returns int so that EOF, -1, stays apart from the byte 0xFF, which comes back as 255. */
int fgetc(FILE* file);
int getc(FILE* file);
int getchar(void);
int ungetc(int character, FILE* file);
char* fgets(char* __restrict text, int size, FILE* __restrict file);
size_t fread(void* __restrict memory, size_t size, size_t count, FILE* __restrict file);
size_t fwrite(const void* __restrict memory, size_t size, size_t count, FILE* __restrict file);
int fflush(FILE* file);
FILE* fopen(const char* __restrict path, const char* __restrict mode);
int fclose(FILE* file);
int feof(FILE* file);
int ferror(FILE* file);
int fseek(FILE* file, long offset, int whence);
long ftell(FILE* file);
void perror(const char* text);
int remove(const char* path);
int rename(const char* from, const char* to);
int snprintf_l(char* __restrict text, size_t size, locale_t locale, const char* __restrict format,
               ...);
/* Allocates the text and stores its address in the first argument; the caller frees it. */
int asprintf_l(char** __restrict text, locale_t locale, const char* __restrict format, ...);
int sscanf_l(const char* __restrict text, locale_t locale, const char* __restrict format, ...);

#ifdef __cplusplus
}
#endif
#endif
