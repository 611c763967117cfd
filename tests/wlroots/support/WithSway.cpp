// tovra_with_sway COMMAND...: runs a command in the session of a headless sway of its own (as the
// wlroots tests start it) and exits with the command's status; sway is stopped either way.
#include <sys/wait.h>
#include <unistd.h>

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
        const pid_t pid = fork();
        if (pid == 0) {
            execvp(argv[1], argv + 1);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tovra_with_sway: %s\n", failure.what());
        return 1;
    }
}
