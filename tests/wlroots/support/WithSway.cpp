// tovra_with_sway COMMAND...: runs a command in the session of a headless sway of its own (as the
// wlroots tests start it) and exits with the command's status; sway is stopped either way.
#include <cstdio>
#include <exception>

#include "Sway.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tovra_with_sway COMMAND [ARGUMENT...]\n");
        return 2;
    }
    try {
        const tovra::wlrtest::Sway sway = tovra::wlrtest::Sway::start();
        sway.useAsSession();
        return tovra::testsupport::runToEnd(argv + 1);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tovra_with_sway: %s\n", failure.what());
        return 1;
    }
}
