// tovra_bench_floor_owner: the least a program can do to hold a host's copy on X after the host
// has exited, the floor of the clipboard benchmark's writes. X keeps no clipboard, so another
// process must hold the bytes and own a selection; nothing less outlives the host.
//
// Standard input is a socket pair to the benchmark. Each write is a header (a mode byte and the
// size, 8 bytes) and the contents, handed over in one of two ways, whichever the benchmark finds
// cheaper at the size:
//   'S'  the bytes follow on the socket: read into one of two buffers kept from write to write
//        (no fresh pages, which cost more than the copy);
//   'M'  a sealed memfd comes with the header (SCM_RIGHTS): its seals and size checked (a peer's
//        fd cannot be trusted without), mapped read-only, never copied;
//   'P'  the benchmark splices its own pages into a pipe (vmsplice), whose read end came with the
//        first such header: one copy, by this program, into a buffer kept.
// Then, per write, the requests to the server: a zero-length ChangeProperty for a server
// timestamp (an owner may not use CurrentTime) and its PropertyNotify, SetSelectionOwner at that
// time, and GetSelectionOwner to know the selection is held (another program may hold it with a
// later time); then one acknowledgement byte. The ChangeProperty goes out after the write before
// (as the library's owner program sends it), so that a run of writes waits for its answer only
// when it comes late. The last write's mapping is released after the
// acknowledgement, outside the write's time. It takes a selection of its own, so that the
// library's owner program keeps CLIPBOARD.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

constexpr int kHost = 0;

// A read-only mapping of a sealed memfd, released with its owner.
class Mapping {
  public:
    Mapping() = default;
    Mapping(int fd, std::size_t size) : fd_(fd), size_(size) {
        data_ = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : nullptr;
    }
    Mapping(Mapping&& other) noexcept { *this = std::move(other); }
    Mapping& operator=(Mapping&& other) noexcept {
        std::swap(fd_, other.fd_);
        std::swap(size_, other.size_);
        std::swap(data_, other.data_);
        return *this;
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        if (data_ != nullptr && data_ != MAP_FAILED) {
            munmap(data_, size_);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    bool valid() const { return size_ == 0 || data_ != MAP_FAILED; }

  private:
    int fd_ = -1;
    std::size_t size_ = 0;
    void* data_ = nullptr;
};

// At most 256 KiB a read: the pipe's lock is held while a read copies, and shorter reads let the
// sender fill the pipe again meanwhile (measured faster than reads of all that has come).
constexpr std::size_t kReadPiece = 256 * 1024;

bool readFully(char* out, std::size_t size, int from = kHost) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(from, out + got, std::min(size - got, kReadPiece));
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The header, and the memfd that may come with it.
bool readHeader(char (&header)[9], int& fd) {
    iovec part{header, sizeof header};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(kHost, &message, MSG_CMSG_CLOEXEC);
    fd = -1;
    if (const cmsghdr* c = CMSG_FIRSTHDR(&message);
        c != nullptr && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
        std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    }
    return n > 0 && readFully(header + n, sizeof header - static_cast<std::size_t>(n));
}

bool sealedWithSize(int fd, std::size_t size) {
    constexpr int kSeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;
    struct stat status {};
    return fd >= 0 && (fcntl(fd, F_GET_SEALS) & kSeals) == kSeals && fstat(fd, &status) == 0 &&
           static_cast<std::size_t>(status.st_size) == size;
}

struct Server {
    xcb_connection_t* c;
    xcb_window_t window;
    xcb_atom_t selection, stamp;
};

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : 0;
}

void askForTime(const Server& s) {
    xcb_change_property(s.c, XCB_PROP_MODE_APPEND, s.window, s.stamp, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(s.c);
}

// The time was asked for after the last write (or at the start), as the library's owner program
// asks: its PropertyNotify has mostly come by the next write.
bool takeSelection(const Server& s) {
    xcb_timestamp_t time = 0;
    while (time == 0) {
        const Reply<xcb_generic_event_t> event(xcb_wait_for_event(s.c));
        if (!event) {
            return false;
        }
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY && notify->atom == s.stamp) {
            time = notify->time;
        }
    }
    xcb_set_selection_owner(s.c, s.window, s.selection, time);
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(s.c, xcb_get_selection_owner(s.c, s.selection), nullptr));
    askForTime(s);  // the next write's
    return owner && owner->owner == s.window;
}

}  // namespace

int main() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const Server server{c, xcb_generate_id(c), intern(c, "TOVRA_BENCH_FLOOR_OWNER_SELECTION"),
                        intern(c, "TOVRA_BENCH_FLOOR_STAMP")};
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, server.window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    askForTime(server);  // the first write's
    // Two buffers, taken in turn: the copy held stays whole, to be pasted, until the next one
    // has come whole. Each is kept from write to write (no fresh pages).
    std::unique_ptr<char[]> buffers[2];
    std::size_t capacities[2] = {0, 0};
    int next = 0;
    Mapping held;
    int pipe = -1;
    for (;;) {
        char header[9];
        int fd = -1;
        if (!readHeader(header, fd)) {
            break;
        }
        std::uint64_t size = 0;
        std::memcpy(&size, header + 1, sizeof size);
        Mapping mapped;
        if (header[0] == 'P' && fd >= 0) {
            pipe = fd;
        } else if (header[0] != 'M' && fd >= 0) {
            close(fd);
        }
        if (header[0] == 'M') {
            if (!sealedWithSize(fd, size) || !(mapped = Mapping(fd, size)).valid()) {
                return 2;
            }
        } else {
            if (size > capacities[next]) {
                buffers[next].reset(new char[size]);  // uninitialised: every byte is read into
                capacities[next] = size;
            }
            if (!readFully(buffers[next].get(), size, header[0] == 'P' ? pipe : kHost)) {
                return 2;
            }
            next = 1 - next;
        }
        const char done = takeSelection(server) ? 1 : 0;
        if (write(kHost, &done, 1) != 1) {
            break;
        }
        std::swap(held, mapped);  // the last copy's mapping goes now, after the acknowledgement
    }
    xcb_disconnect(c);
    return 0;
}
