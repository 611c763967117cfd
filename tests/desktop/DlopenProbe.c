/* A host that loads the library by a relative path and then changes its working folder, as a
 * host may: the library must still find its desktop modules in its own folder.
 *   tovra_desktop_dlopen_probe RELATIVE_LIBRARY_PATH */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        printf("dlopen failed: %s\n", dlerror());
        return 1;
    }
    if (chdir("/") != 0) {
        return 1;
    }
    uint32_t (*mainDisplay)(void) = NULL;
    /* POSIX's way to a function's address from dlsym, which ISO C has no cast for. */
    *(void**)&mainDisplay = dlsym(library, "GetMainDisplayID");
    if (mainDisplay == NULL) {
        return 1;
    }
    printf("main=%u\n", mainDisplay());
    return 0;
}
