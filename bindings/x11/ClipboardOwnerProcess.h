#pragma once
// The library's side of the owner program (tovra-clipboard-owner, next to the library): started
// with posix_spawn in a session of its own, with a socket pair as its pipe; it forks once, so that
// the program that serves belongs to init and never stays a zombie of the host's. Commands go one
// at a time, each answered by an acknowledgement, with a deadline; large payloads go on a pipe of
// their own.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ClipboardFormats.h"

namespace tovra::x11::clipboard {

class OwnerProcess {
  public:
    // Starts the owner program; none, with the reason, when it cannot be started.
    static std::unique_ptr<OwnerProcess> start(std::string& reason);
    ~OwnerProcess();
    OwnerProcess(const OwnerProcess&) = delete;
    OwnerProcess& operator=(const OwnerProcess&) = delete;

    // Whether the program has ended (it closes its end when it does, e.g. when another program
    // took the selection).
    bool ended();
    // Sends a command and waits for its acknowledgement (after those of the commands posted
    // before it); none, with the reason, when the program ended or did not answer in time (it is
    // then stopped).
    std::optional<Acknowledgement> send(Command command, std::string_view payload,
                                        std::string& reason);
    // Sends a command without waiting: its acknowledgement is taken by the next send or settle.
    bool post(Command command, std::string_view payload, std::string& reason);
    // Waits until every posted command has been carried out.
    void settle();

  private:
    OwnerProcess(pid_t parent, int socket, int pipe)
        : parent_(parent), socket_(socket), pipe_(pipe) {}
    // The serving program's process id, its first message, once it has come; the parent is then
    // reaped.
    bool learnPid();
    // Stops a program that does not answer (its parent, while its own id is not known).
    void stop();
    // The header and the payload, the payload sent from where it lies: after the header, or
    // (when large) spliced into the pipe, so that the program's read is its only copy.
    bool transmit(Command command, std::string_view payload, std::string& reason);
    bool sendOnSocket(std::string_view header, std::string_view payload,
                      std::chrono::steady_clock::time_point deadline);
    bool spliceIntoPipe(std::string_view payload, std::chrono::steady_clock::time_point deadline);
    std::optional<Acknowledgement> receive(std::string& reason);
    void markEnded();

    pid_t parent_;
    bool parentReaped_ = false;
    pid_t pid_ = -1;
    int socket_;
    int pipe_;  // its write end; the program reads the other as fd 3
    bool ended_ = false;
    int posted_ = 0;  // commands whose acknowledgements are still to come
    std::string received_;
};

}  // namespace tovra::x11::clipboard
