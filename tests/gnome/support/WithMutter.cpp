// Runs a command in a private GNOME session of its own (a session bus and headless Mutter with
// two virtual monitors), stopped when the command ends: `tovra_with_mutter COMMAND [ARGUMENTS...]`.
// Exits with the command's status.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "MutterSession.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    try {
        const tovra::gnometest::MutterSession session = tovra::gnometest::MutterSession::start();
        session.useAsSession();
        setenv("TOVRA_DESKTOP", "gnome", 1);
        return tovra::testsupport::runToEnd(argv + 1);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
}
