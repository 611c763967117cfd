#pragma once
// A Unix socket that takes every connection and never says a word: a server or bus that hangs
// before its first answer, for the tests of the deadlines on the library's waits.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tovra::testsupport {

class SilentSocket {
  public:
    // Listens at path; false from listening() when it cannot.
    explicit SilentSocket(std::filesystem::path path)
        : path_(std::move(path)), listener_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        listening_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     listen(listener_, 64) == 0;
        // Keeps what it took open, reading nothing, until it goes.
        acceptor_ = std::thread([this] {
            std::vector<int> taken;
            while (!stop_) {
                pollfd descriptor{listener_, POLLIN, 0};
                if (poll(&descriptor, 1, 20) > 0) {
                    taken.push_back(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
                }
            }
            for (const int fd : taken) {
                close(fd);
            }
        });
    }
    ~SilentSocket() {
        stop_ = true;
        acceptor_.join();
        close(listener_);
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

    bool listening() const { return listening_; }

  private:
    std::filesystem::path path_;
    int listener_;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
};

}  // namespace tovra::testsupport
