/*
 * Declares the POSIX thread calls on Darwin's object layouts for x86-64. A mutex, condition, once
 * flag or lock starts either from its static initializer or, where one is declared, from its init
 * call. The calls that return int report an error through that result, not through errno, apart
 * from the comparison and main-thread tests.
 */
#ifndef _TOVRA_PTHREAD_H
#define _TOVRA_PTHREAD_H
#include <sched.h>
#include <sys/types.h>
#include <time.h>

/* Darwin's opaque pthread types: a signature word and the opaque bytes, x86-64 sizes. */
struct _opaque_pthread_mutex_t {
    long __sig;
    char __opaque[56];
};
struct _opaque_pthread_mutexattr_t {
    long __sig;
    char __opaque[8];
};
struct _opaque_pthread_cond_t {
    long __sig;
    char __opaque[40];
};
struct _opaque_pthread_condattr_t {
    long __sig;
    char __opaque[8];
};
struct _opaque_pthread_once_t {
    long __sig;
    char __opaque[8];
};
struct _opaque_pthread_rwlock_t {
    long __sig;
    char __opaque[192];
};
struct _opaque_pthread_attr_t {
    long __sig;
    char __opaque[56];
};
/* Left incomplete, so a thread can be held only by pointer. */
struct _opaque_pthread_t;

typedef struct _opaque_pthread_mutex_t pthread_mutex_t;
typedef struct _opaque_pthread_mutexattr_t pthread_mutexattr_t;
typedef struct _opaque_pthread_cond_t pthread_cond_t;
typedef struct _opaque_pthread_condattr_t pthread_condattr_t;
typedef struct _opaque_pthread_once_t pthread_once_t;
typedef struct _opaque_pthread_rwlock_t pthread_rwlock_t;
typedef struct _opaque_pthread_attr_t pthread_attr_t;
typedef struct _opaque_pthread_t* pthread_t;
typedef unsigned long pthread_key_t;

/* Fills the signature word and zeroes the opaque bytes, so an object with static storage is ready
   without a run-time init call. */
#define PTHREAD_MUTEX_INITIALIZER \
    {                             \
        0x32AAABA7, {             \
            0                     \
        }                         \
    }
#define PTHREAD_COND_INITIALIZER \
    {                            \
        0x3CB0B1BB, {            \
            0                    \
        }                        \
    }
#define PTHREAD_ONCE_INIT \
    {                     \
        0x30B1BCBA, {     \
            0             \
        }                 \
    }
#define PTHREAD_RWLOCK_INITIALIZER \
    {                              \
        0x2DA8B3B4, {              \
            0                      \
        }                          \
    }
/* Passed to pthread_mutexattr_settype to let the owning thread lock again; it must then unlock as
   many times as it locked. */
#define PTHREAD_MUTEX_RECURSIVE 2

#ifdef __cplusplus
extern "C" {
#endif

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes);
int pthread_mutex_lock(pthread_mutex_t* mutex);
int pthread_mutex_trylock(pthread_mutex_t* mutex);
int pthread_mutex_unlock(pthread_mutex_t* mutex);
int pthread_mutex_destroy(pthread_mutex_t* mutex);
int pthread_mutexattr_init(pthread_mutexattr_t* attributes);
int pthread_mutexattr_settype(pthread_mutexattr_t* attributes, int type);
int pthread_mutexattr_destroy(pthread_mutexattr_t* attributes);
int pthread_cond_init(pthread_cond_t* condition, const pthread_condattr_t* attributes);
int pthread_cond_signal(pthread_cond_t* condition);
int pthread_cond_broadcast(pthread_cond_t* condition);
/* The caller must hold the mutex: it is released during the wait and held again on return. Wakeups
   can be spurious, so the awaited condition has to be tested in a loop. */
int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex);
/* The limit is an absolute time, not a duration. */
int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                           const struct timespec* until);
int pthread_cond_destroy(pthread_cond_t* condition);
int pthread_once(pthread_once_t* once, void (*function)(void));
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument);
/* A thread is either joined once or detached; after either, it must not be joined again. */
int pthread_join(pthread_t thread, void** result);
int pthread_detach(pthread_t thread);
pthread_t pthread_self(void);
int pthread_equal(pthread_t first, pthread_t second);
/* The destructor runs at thread exit for a value that is not null. */
int pthread_key_create(pthread_key_t* key, void (*destructor)(void*));
int pthread_key_delete(pthread_key_t key);
void* pthread_getspecific(pthread_key_t key);
int pthread_setspecific(pthread_key_t key, const void* value);
/* Darwin's non-portable test for the process's main thread (pthread_main_np(3)): nonzero there. */
int pthread_main_np(void);

#ifdef __cplusplus
}
#endif
#endif
