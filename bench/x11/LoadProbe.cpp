// A host in its smallest form: loads the library by path, makes one X11 call (reads the
// clipboard's text, the job of `xclip -o`) and exits. Exits 0 when text was read.
#include <dlfcn.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return 3;
    }
    using GetText = const char* (*)();
    const auto getText = reinterpret_cast<GetText>(dlsym(library, "GetClipboardText"));
    const char* text = getText != nullptr ? getText() : nullptr;
    return text != nullptr && *text != '\0' ? 0 : 1;
}
