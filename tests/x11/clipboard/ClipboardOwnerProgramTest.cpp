// The owner program with a host that sends what no library of ours would: the program is a peer,
// and must end without touching the clipboard rather than believe it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ClipboardFixture.h"

extern char** environ;

namespace {

using tovra::x11test::pasteWithXclip;

class X11ClipboardOwnerProgram : public X11ClipboardTest {};

constexpr char kProgram[] = TOVRA_X11_LIBRARY_DIR "/tovra/tovra-clipboard-owner";

// The program started as the library starts it, its socket and pipe ours.
class Started {
  public:
    // The program gets its socket as descriptor 0 and the pipe's read end, or /dev/null, as
    // descriptor 3. The originals are all close-on-exec while the dup2 copies are not, so the
    // program doesn't hold our ends open.
    explicit Started(bool withPipe) {
        int sockets[2];
        int pipe[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0 ||
            pipe2(pipe, O_CLOEXEC) != 0) {
            return;
        }
        const int third = withPipe ? pipe[0] : open("/dev/null", O_RDONLY | O_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
        posix_spawn_file_actions_adddup2(&actions, third, 3);
        char* const argv[] = {const_cast<char*>(kProgram), nullptr};
        if (posix_spawn(&parent_, kProgram, &actions, nullptr, argv, environ) != 0) {
            parent_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // Our copy of the program's socket end must go, or recv would never report end of file
        // once the program ends. With a pipe, third is pipe[0] itself, and -1 keeps it from being
        // closed twice.
        for (const int fd : {sockets[1], pipe[0], withPipe ? -1 : third}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        socket_ = sockets[0];
        pipe_ = pipe[1];
    }
    ~Started() {
        // An id of 0 or below would make kill signal a whole group of processes.
        if (server_ > 0) {
            kill(server_, SIGKILL);
        }
        closePipe();
        close(socket_);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    // The parent's exit status; the serving program's id comes first on the socket.
    int parentStatus() {
        // Blocks until the parent exits. A failed spawn, a death by signal or a second call, when
        // the child is already reaped, gives -1.
        int status = 0;
        return parent_ > 0 && waitpid(parent_, &status, 0) == parent_ && WIFEXITED(status)
                   ? WEXITSTATUS(status)
                   : -1;
    }
    bool learnServer() {
        std::uint32_t pid = 0;
        if (!ended(std::chrono::seconds(3), &pid)) {
            server_ = static_cast<pid_t>(pid);
            return true;
        }
        return false;
    }
    void send(const std::string& bytes) const {
        // MSG_NOSIGNAL turns a write to a closed socket into a failed assertion instead of a
        // SIGPIPE that kills the test program.
        ASSERT_EQ(::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    void sendOnPipe(const std::string& bytes) const {
        ASSERT_EQ(write(pipe_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Gives the program end of file on its pipe, as no other write end is open. The -1 lets the
    // destructor call this again.
    void closePipe() {
        if (pipe_ >= 0) {
            close(pipe_);
            pipe_ = -1;
        }
    }
    // Whether the program closed its end (it ended) within the time, without a word first; with
    // pid, the first four bytes are taken instead.
    bool ended(std::chrono::milliseconds within, std::uint32_t* pid = nullptr) const {
        pollfd fd{socket_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(within.count())) <= 0) {
            return false;
        }
        char bytes[4];
        // Zero bytes means the other end is closed; one byte means the program spoke, and that
        // byte is consumed. MSG_WAITALL keeps the id from arriving in part.
        const ssize_t n = recv(socket_, bytes, pid != nullptr ? 4 : 1, MSG_WAITALL);
        if (pid != nullptr && n == 4) {
            std::memcpy(pid, bytes, 4);
            return false;
        }
        return n == 0;
    }

  private:
    pid_t parent_ = -1;
    pid_t server_ = -1;
    int socket_ = -1;
    int pipe_ = -1;
};

// One command byte, then the length in eight bytes, lowest first: 1000 is 0x3E8, sent as E8 03 and
// six zero bytes.
std::string header(char command, std::uint64_t length) {
    std::string bytes(1, command);
    for (int i = 0; i < 8; ++i) {
        bytes += static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// The top bit of the length says that the payload comes on the pipe; the other 63 bits hold its
// size.
constexpr std::uint64_t kOnPipe = std::uint64_t{1} << 63;

TEST_F(X11ClipboardOwnerProgram, AThirdDescriptorThatIsNoPipeEndsItAtOnce) {
    Started program(false);
    EXPECT_EQ(program.parentStatus(), 1);
}

// Each case starts a fresh program against the same xclip copy, so a program that took the
// selection would show in the paste at the end.
TEST_F(X11ClipboardOwnerProgram, WhatAHostCannotMeanEndsItAndLeavesTheClipboardAlone) {
    copyWithXclipAndWait("the user's copy");
    const struct {
        const char* name;
        std::string command;
        std::string onPipe;
    } cases[] = {
        {"more than the largest payload", header('T', (std::uint64_t{1} << 30) + 1), ""},
        {"a length with every bit set", header('T', ~std::uint64_t{0}), ""},
        {"a text on the pipe cut short", header('T', kOnPipe | 1000), std::string(10, 'c')},
    };
    for (const auto& c : cases) {
        Started program(true);
        ASSERT_EQ(program.parentStatus(), 0) << c.name;
        // The id has to be off the socket before ended() is asked below, or its first byte would
        // count as a word from the program.
        ASSERT_TRUE(program.learnServer()) << c.name;
        program.send(c.command);
        // Ten of the 1000 announced bytes arrive before the close, so the reader meets end of file
        // instead of waiting for the rest.
        if (!c.onPipe.empty()) {
            program.sendOnPipe(c.onPipe);
            program.closePipe();
        }
        EXPECT_TRUE(program.ended(std::chrono::seconds(3))) << c.name;
        EXPECT_EQ(pasteWithXclip(display()), "the user's copy") << c.name;
    }
}

}  // namespace
