/*
 * Declares the C clock and calendar calls with Darwin's layouts for their structures.
 */
#ifndef _TOVRA_TIME_H
#define _TOVRA_TIME_H
#include <sys/types.h>

#define __need_NULL
#include <stddef.h>
#define CLOCKS_PER_SEC 1000000
#define TIME_UTC 1

#ifdef __cplusplus
extern "C" {
#endif

struct timespec {
    __darwin_time_t tv_sec;
    /* Stays within 0 to 999999999; whole seconds belong in tv_sec. */
    long tv_nsec;
};

struct tm {
    int tm_sec;
    int tm_min;
    int tm_hour;
    int tm_mday;
    /* Months count from 0 and tm_year from 1900, so March 2024 is 2 and 124. */
    int tm_mon;
    int tm_year;
    int tm_wday;
    int tm_yday;
    int tm_isdst;
    long tm_gmtoff;
    char* tm_zone;
};

time_t time(time_t* now);
clock_t clock(void);
double difftime(time_t end, time_t start);
time_t mktime(struct tm* time);
char* asctime(const struct tm* time);
char* ctime(const time_t* time);
/* The result points to shared storage that a later call may overwrite. */
struct tm* gmtime(const time_t* time);
struct tm* localtime(const time_t* time);
/* Returns 0 when the text does not fit. */
size_t strftime(char* __restrict text, size_t size, const char* __restrict format,
                const struct tm* __restrict time);
int nanosleep(const struct timespec* request, struct timespec* remaining);
int timespec_get(struct timespec* time, int base);

#ifdef __cplusplus
}
#endif
#endif
