// Runs a command with $DISPLAY set to an Xorg dummy server of its own, which is stopped when the
// command ends: `tovra_with_xserver COMMAND [ARGUMENTS...]`. Exits with the command's status.
#include <cstdio>
#include <exception>

#include "XServer.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    try {
        const tovra::x11test::XServer server = tovra::x11test::XServer::xorgDummy();
        server.useAsDisplay();
        return tovra::testsupport::runToEnd(argv + 1);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
}
