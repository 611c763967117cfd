/*
 * Declares two sleeps, one in microseconds, one in seconds.
 */
#ifndef _TOVRA_UNISTD_H
#define _TOVRA_UNISTD_H
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif
int usleep(useconds_t microseconds);
unsigned int sleep(unsigned int seconds);
#ifdef __cplusplus
}
#endif
#endif
