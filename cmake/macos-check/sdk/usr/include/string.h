/*
 * Declares the C calls on memory blocks and terminated strings. The mem calls work on a given
 * length, while the str calls rely on a terminating zero byte.
 */
#ifndef _TOVRA_STRING_H
#define _TOVRA_STRING_H
#include <sys/types.h>

#define __need_NULL
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* memchr(const void* memory, int value, size_t length);
int memcmp(const void* first, const void* second, size_t length);
void* memcpy(void* __restrict target, const void* __restrict source, size_t length);
/* Has no __restrict because the ranges may overlap; for memcpy they must not. */
void* memmove(void* target, const void* source, size_t length);
void* memset(void* memory, int value, size_t length);
char* strchr(const char* text, int character);
char* strrchr(const char* text, int character);
int strcmp(const char* first, const char* second);
int strncmp(const char* first, const char* second, size_t length);
int strcoll(const char* first, const char* second);
char* strcpy(char* __restrict target, const char* __restrict source);
/* Adds no terminator when source fills the length: copying "abcd" with length 3 stores just "abc". */
char* strncpy(char* __restrict target, const char* __restrict source, size_t length);
char* strcat(char* __restrict target, const char* __restrict source);
/* Here length limits the bytes taken from source, and the terminator comes on top. */
char* strncat(char* __restrict target, const char* __restrict source, size_t length);
size_t strlen(const char* text);
char* strstr(const char* text, const char* part);
char* strerror(int error);
size_t strxfrm(char* __restrict target, const char* __restrict source, size_t length);
char* strpbrk(const char* text, const char* set);
size_t strspn(const char* text, const char* set);
size_t strcspn(const char* text, const char* set);
/* Writes zeros into text and remembers its place between calls. */
char* strtok(char* __restrict text, const char* __restrict separators);

#ifdef __cplusplus
}
#endif
#endif
