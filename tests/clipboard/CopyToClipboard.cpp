// Copies items to the virtual clipboard as another application would, through the control API:
//   tovra_clipboard_copier '[{"public.utf8-plain-text":"hello"}]'
#include <cstdio>

#include "TovraVirtualDesktop.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ITEMS-JSON\n", argv[0]);
        return 2;
    }
    if (!TovraVD_CopyToClipboard(argv[1])) {
        std::fprintf(stderr, "%s\n", TovraVD_LastError());
        return 1;
    }
    return 0;
}
