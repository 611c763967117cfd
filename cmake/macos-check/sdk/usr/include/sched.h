/*
 * Declares the call that offers the processor to other threads.
 */
#ifndef _TOVRA_SCHED_H
#define _TOVRA_SCHED_H
#ifdef __cplusplus
extern "C" {
#endif
int sched_yield(void);
#ifdef __cplusplus
}
#endif
#endif
