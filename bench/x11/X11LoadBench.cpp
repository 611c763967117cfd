// Loading the library and making one X11 call in a fresh process, beside `xclip -o` as a whole
// process doing the same job (reading the CLIPBOARD's text, which xclip put there), on the Xorg
// dummy server of $DISPLAY (scripts/bench starts it). Both are started the same way (posix_spawn,
// then waitpid) and measured in interleaved pairs.
//
// The reference here is a peer, not a floor: xclip itself is the smallest whole program for the
// job (connect, intern the atoms, one ConvertSelection, read the property, exit), so a host that
// loads us costs no more than running it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PairedRuns.h"

extern char** environ;

namespace {

constexpr int kRounds = 61;

// Runs the command with its output thrown away; its exit status.
int run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int status = -1;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        waitpid(child, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main() {
    // xclip keeps serving the text in the background until another program takes the selection.
    if (run({"sh", "-c", "printf 'load time' | xclip -i -selection clipboard"}) != 0) {
        std::fprintf(stderr, "xclip cannot take the clipboard\n");
        return 1;
    }
    const std::vector<std::string> probe = {TOVRA_LOAD_PROBE, TOVRA_LIBRARY};
    const std::vector<std::string> xclip = {"xclip", "-o", "-selection", "clipboard"};
    if (run(probe) != 0 || run(xclip) != 0) {
        std::fprintf(stderr, "the probe or xclip read no text\n");
        return 1;
    }
    const tovra::bench::PairedResult result = tovra::bench::runPaired(
        kRounds, [&] { run(probe); }, [&] { run(xclip); });
    tovra::bench::printPaired("dlopen + GetClipboardText, whole process", "xclip -o, whole process",
                              result, "a peer: xclip -o as a whole process");
    return 0;
}
