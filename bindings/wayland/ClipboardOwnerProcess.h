#pragma once
// The library's side of the owner program (tovra-wayland-clipboard-owner, in the library's
// private folder): started with posix_spawn in a session of its own, with a socket pair as its
// standard input. It serves our copies, also after the host has exited; while it runs, every copy
// and clear of ours goes to it, one command at a time, each answered within a deadline.
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ClipboardFormats.h"

namespace tovra::wayland::clipboard {

class OwnerProcess {
  public:
    // Starts the program; none, with the reason, when it cannot be started.
    static std::unique_ptr<OwnerProcess> start(std::string& reason);
    ~OwnerProcess();
    OwnerProcess(const OwnerProcess&) = delete;
    OwnerProcess& operator=(const OwnerProcess&) = delete;

    // Whether the program has ended (it closes its end when it does).
    bool ended();
    // Sends a command and waits for its answer; false, with the reason, when the program refused
    // it, ended or did not answer in time (it is then stopped).
    bool send(Command command, std::string_view payload, std::string& reason);

  private:
    OwnerProcess(pid_t pid, int socket) : pid_(pid), socket_(socket) {}
    void stop();

    pid_t pid_;
    int socket_;
    bool ended_ = false;
};

}  // namespace tovra::wayland::clipboard
