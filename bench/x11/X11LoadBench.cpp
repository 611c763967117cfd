// Loading the library and making one X11 call in a fresh process, beside `xclip -o` as a whole
// process doing the same job (reading the CLIPBOARD's text, which xclip put there), on the Xorg
// dummy server of $DISPLAY (scripts/bench starts it). Both are started the same way (posix_spawn,
// then waitpid) and measured in interleaved pairs.
//
// The reference here is a peer, not a floor: xclip itself is the smallest whole program for the
// job (connect, intern the atoms, one ConvertSelection, read the property, exit), so a host that
// loads us costs no more than running it.
#include <cstdio>
#include <string>
#include <vector>

#include "ChildProcesses.h"
#include "PairedRuns.h"

namespace {

using tovra::testsupport::runQuietly;

constexpr int kRounds = 61;

}  // namespace

int main() {
    // xclip keeps serving the text in the background until another program takes the selection.
    if (runQuietly({"sh", "-c", "printf 'load time' | xclip -i -selection clipboard"}) != 0) {
        std::fprintf(stderr, "xclip cannot take the clipboard\n");
        return 1;
    }
    const std::vector<std::string> probe = {TOVRA_LOAD_PROBE, TOVRA_LIBRARY};
    const std::vector<std::string> xclip = {"xclip", "-o", "-selection", "clipboard"};
    if (runQuietly(probe) != 0 || runQuietly(xclip) != 0) {
        std::fprintf(stderr, "the probe or xclip read no text\n");
        return 1;
    }
    const tovra::bench::PairedResult result = tovra::bench::runPaired(
        kRounds, [&] { runQuietly(probe); }, [&] { runQuietly(xclip); });
    tovra::bench::printPaired("dlopen + GetClipboardText, whole process", "xclip -o, whole process",
                              result, "a peer: xclip -o as a whole process");
    return 0;
}
