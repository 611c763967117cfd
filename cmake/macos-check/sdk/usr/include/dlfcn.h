/* Darwin's dynamic loader interface as the binding uses it, for the build check on Linux. The
 * mode bits are Darwin's (dlopen(3), <dlfcn.h> of the SDK); only what the build uses. */
#ifndef _TOVRA_DLFCN_H
#define _TOVRA_DLFCN_H

#ifdef __cplusplus
extern "C" {
#endif

#define RTLD_LAZY 0x1
#define RTLD_NOLOAD 0x10

void* dlopen(const char* path, int mode);
void* dlsym(void* handle, const char* symbol);
int dlclose(void* handle);

#ifdef __cplusplus
}
#endif
#endif
