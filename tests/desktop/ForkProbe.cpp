// A child forked while another thread makes the library's first call (the desktop chosen, its
// module loaded and set up) must get its answers: run by DesktopTest, the fork made the given
// number of microseconds after that call began. Prints "child=0" when the child was answered.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "TovraAppKit/TovraAppKit.h"

int main(int argc, char** argv) {
    const int delay = argc > 1 ? std::atoi(argv[1]) : 0;
    std::thread first([] { GetMainDisplayID(); });
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);  // a child that waits for its parent's half-made choice is ended, so seen
        _exit(GetMainDisplayID() != 0 ? 0 : 1);
    }
    first.join();
    int status = 0;
    waitpid(child, &status, 0);
    std::printf("child=%s\n",
                WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)).c_str() : "stuck");
    return 0;
}
