// The X11 clipboard on the X server of $DISPLAY. Each call runs in pairs with the other side of its
// comparison, interleaved in one loop (the order alternating from pair to pair), and the ratio
// printed is the median of the pairs' ratios:
// - the floor: the minimal exchange in bare XCB that does the same job, written down beside it;
// - the peer: xclip doing the same job as a whole process, as a user or a script would run it.
// scripts/bench starts the server. Arguments: a number of pairs for the small sizes (default 31),
// and "text" or "files" to run one group only.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcesses.h"
#include "TovraAppKit/TovraAppKit.h"

namespace {

using Clock = std::chrono::steady_clock;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// The floor's connection, with a window and the atoms known beforehand (a library interns them
// once per connection, so they are not part of any call's exchange).
struct Floor {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, utf8 = 0, uriList = 0, incr = 0, property = 0, stamp = 0;
    xcb_atom_t floorSelection = 0;  // a selection of the floor's own, see floorTakeOwnership
};
Floor floorState;

xcb_atom_t intern(const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        floorState.c,
        xcb_intern_atom(floorState.c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : 0;
}

bool setUpFloor() {
    floorState.c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(floorState.c) != 0) {
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(floorState.c)).data;
    floorState.window = xcb_generate_id(floorState.c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(floorState.c, XCB_COPY_FROM_PARENT, floorState.window, screen->root, 0, 0, 1,
                      1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    floorState.clipboard = intern("CLIPBOARD");
    floorState.utf8 = intern("UTF8_STRING");
    floorState.uriList = intern("text/uri-list");
    floorState.incr = intern("INCR");
    floorState.property = intern("FLOOR_ANSWER");
    floorState.stamp = intern("FLOOR_STAMP");
    floorState.floorSelection = intern("TOVRA_BENCH_FLOOR_SELECTION");
    return true;
}

Reply<xcb_generic_event_t> waitForEvent(const std::function<bool(xcb_generic_event_t*)>& wanted) {
    for (;;) {
        Reply<xcb_generic_event_t> event(xcb_wait_for_event(floorState.c));
        if (!event || wanted(event.get())) {
            return event;
        }
    }
}

Reply<xcb_get_property_reply_t> takeProperty() {
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        floorState.c,
        xcb_get_property(floorState.c, 1, floorState.window, floorState.property,
                         XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
        nullptr));
}

void append(std::string& out, const xcb_get_property_reply_t* reply) {
    out.append(static_cast<const char*>(xcb_get_property_value(reply)),
               static_cast<std::size_t>(xcb_get_property_value_length(reply)));
}

// The floor of a read: ConvertSelection of the one target, the owner's SelectionNotify, and
// GetProperty with delete of the answer; for an INCR answer, each chunk's PropertyNotify and its
// GetProperty with delete (the deletion is what asks for the next chunk), to the empty one. The
// owner can be reached only through the server, its answer only lies in a property, and an INCR
// owner sends the next chunk only once the last is deleted: nothing less reads the selection.
// The bytes are copied once, into the text that is handed out.
std::string floorRead(xcb_atom_t target) {
    xcb_convert_selection(floorState.c, floorState.window, floorState.clipboard, target,
                          floorState.property, XCB_CURRENT_TIME);
    xcb_flush(floorState.c);
    waitForEvent(
        [](xcb_generic_event_t* e) { return (e->response_type & 0x7F) == XCB_SELECTION_NOTIFY; });
    Reply<xcb_get_property_reply_t> reply = takeProperty();
    std::string text;
    if (!reply || reply->type != floorState.incr) {
        if (reply) {
            append(text, reply.get());
        }
        return text;
    }
    // The announced size, so that the chunks are gathered without moving what came before.
    if (xcb_get_property_value_length(reply.get()) >= 4) {
        text.reserve(*static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())));
    }
    for (;;) {
        waitForEvent([](xcb_generic_event_t* e) {
            if ((e->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) {
                return false;
            }
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(e);
            return notify->atom == floorState.property && notify->state == XCB_PROPERTY_NEW_VALUE;
        });
        reply = takeProperty();
        if (!reply || xcb_get_property_value_length(reply.get()) == 0) {
            return text;
        }
        append(text, reply.get());
    }
}

// A reference below the floor, in process: a server timestamp (a zero-length property change and
// its PropertyNotify; CurrentTime is not allowed to an owner), SetSelectionOwner with it,
// GetSelectionOwner to know that the selection is held (another program may have taken it with a
// later time), and a copy of the text kept in the host, which is lost when the host exits. It
// takes a selection of its own, so that the owner program, which serves our copies, keeps
// CLIPBOARD.
void floorTakeOwnership(const std::string& text, std::string& kept) {
    xcb_change_property(floorState.c, XCB_PROP_MODE_APPEND, floorState.window, floorState.stamp,
                        XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(floorState.c);
    const Reply<xcb_generic_event_t> event = waitForEvent([](xcb_generic_event_t* e) {
        return (e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
               reinterpret_cast<xcb_property_notify_event_t*>(e)->atom == floorState.stamp;
    });
    const xcb_timestamp_t time = reinterpret_cast<xcb_property_notify_event_t*>(event.get())->time;
    xcb_set_selection_owner(floorState.c, floorState.window, floorState.floorSelection, time);
    const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        floorState.c, xcb_get_selection_owner(floorState.c, floorState.floorSelection), nullptr));
    kept.assign(text);
}

// The floor of a write whose copy must outlive the host: the contents handed to a process of
// their own, which holds them and owns a selection (bench/x11/FloorOwner.cpp says which requests
// it sends and why nothing less would do). Started once, stopped by its process id.
enum class Handover : char {
    kSocket = 'S',  // the header and the bytes in one write on the socket pair
    kMemfd = 'M',   // the bytes written into a memfd, sealed, and the fd sent with the header
    kSplice = 'P',  // the host's pages spliced into a pipe (vmsplice), copied once by the owner
};

const char* handoverName(Handover way) {
    return way == Handover::kSocket  ? "one write on a socket pair"
           : way == Handover::kMemfd ? "a sealed memfd"
                                     : "vmsplice into a pipe";
}

class FloorOwner {
  public:
    FloorOwner() {
        int sockets[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
            return;
        }
        tovra::testsupport::ChildOptions options;
        options.input = sockets[1];
        pid_ = tovra::testsupport::spawn({TOVRA_BENCH_FLOOR_OWNER},
                                         tovra::testsupport::environmentWith({}), options);
        close(sockets[1]);
        socket_ = sockets[0];
        if (pipe2(pipe_, O_CLOEXEC) == 0) {
            fcntl(pipe_[1], F_SETPIPE_SZ, 1 << 20);  // the largest an unprivileged pipe may be
        }
    }
    ~FloorOwner() {
        close(pipe_[0]);
        close(pipe_[1]);
        close(socket_);
        tovra::testsupport::stopProcess(pid_);
    }
    FloorOwner(const FloorOwner&) = delete;
    FloorOwner& operator=(const FloorOwner&) = delete;

    // One write: the contents handed over, and the owner's acknowledgement that it holds the
    // selection.
    bool write(std::string_view bytes, Handover way) {
        char header[9];
        header[0] = static_cast<char>(way);
        const std::uint64_t size = bytes.size();
        std::memcpy(header + 1, &size, sizeof size);
        const bool sent = way == Handover::kSocket  ? sendBytes(header, bytes)
                          : way == Handover::kMemfd ? sendMemfd(header, bytes)
                                                    : splice(header, bytes);
        char done = 0;
        return sent && read(socket_, &done, 1) == 1 && done == 1;
    }

  private:
    bool sendBytes(const char (&header)[9], std::string_view bytes) {
        iovec parts[2] = {{const_cast<char*>(header), sizeof header},
                          {const_cast<char*>(bytes.data()), bytes.size()}};
        std::size_t left = sizeof header + bytes.size();
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        while (left > 0) {
            const ssize_t n = sendmsg(socket_, &message, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            left -= static_cast<std::size_t>(n);
            for (std::size_t skip = static_cast<std::size_t>(n); skip > 0;) {
                iovec& part = message.msg_iov[0];
                const std::size_t step = std::min(skip, part.iov_len);
                part.iov_base = static_cast<char*>(part.iov_base) + step;
                part.iov_len -= step;
                skip -= step;
                if (part.iov_len == 0 && message.msg_iovlen > 1) {
                    ++message.msg_iov;
                    --message.msg_iovlen;
                }
            }
        }
        return true;
    }

    bool sendMemfd(const char (&header)[9], std::string_view bytes) {
        const int fd = memfd_create("floor", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        std::size_t written = 0;
        while (fd >= 0 && written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n <= 0) {
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        const bool sent = written == bytes.size() &&
                          fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW) == 0 &&
                          sendHeader(header, fd);
        if (fd >= 0) {
            close(fd);
        }
        return sent;
    }

    // The pipe's read end goes with the first such header, and the owner keeps it.
    bool splice(const char (&header)[9], std::string_view bytes) {
        if (!sendHeader(header, pipeSent_ ? -1 : pipe_[0])) {
            return false;
        }
        pipeSent_ = true;
        iovec part{const_cast<char*>(bytes.data()), bytes.size()};
        while (part.iov_len > 0) {
            const ssize_t n = vmsplice(pipe_[1], &part, 1, 0);
            if (n <= 0) {
                return false;
            }
            part.iov_base = static_cast<char*>(part.iov_base) + n;
            part.iov_len -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool sendHeader(const char (&header)[9], int fd) {
        iovec part{const_cast<char*>(header), sizeof header};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        if (fd >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        }
        return sendmsg(socket_, &message, MSG_NOSIGNAL) == sizeof header;
    }

    pid_t pid_ = -1;
    int socket_ = -1;
    int pipe_[2] = {-1, -1};
    bool pipeSent_ = false;
};

xcb_window_t clipboardOwner() {
    const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        floorState.c, xcb_get_selection_owner(floorState.c, floorState.clipboard), nullptr));
    return owner ? owner->owner : xcb_window_t{XCB_NONE};
}

// xclip as a whole process, its input written to a pipe and its output to /dev/null.
int runXclip(const std::vector<std::string>& arguments, const std::string& input = {}) {
    std::vector<std::string> command{"xclip"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return tovra::testsupport::runQuietly(std::move(command), input);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double secondsOf(const std::function<void()>& job) {
    const Clock::time_point start = Clock::now();
    job();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Compared {
    double ours = 0, other = 0, ratio = 0;  // medians; ratio = ours / other, pair by pair
};

// Both sides in one loop, the order alternating, a warm-up pair first; `between` runs untimed
// before each side (e.g. to put back what the other side changed).
Compared interleaved(int pairs, const std::function<void()>& ours,
                     const std::function<void()>& other, const std::function<void()>& before = {}) {
    std::vector<double> oursTimes, otherTimes, ratios;
    for (int i = -1; i < pairs; ++i) {
        double a = 0, b = 0;
        const auto timeOurs = [&] {
            if (before) {
                before();
            }
            a = secondsOf(ours);
        };
        const auto timeOther = [&] {
            if (before) {
                before();
            }
            b = secondsOf(other);
        };
        if (i % 2 == 0) {
            timeOurs();
            timeOther();
        } else {
            timeOther();
            timeOurs();
        }
        if (i >= 0) {
            oursTimes.push_back(a);
            otherTimes.push_back(b);
            ratios.push_back(a / b);
        }
    }
    return {median(oursTimes), median(otherTimes), median(ratios)};
}

void print(const std::string& what, const Compared& c, const char* target,
           const std::string& against) {
    std::printf("%-44s %10.3f ms %10.3f ms %8.2fx  %-10s %s\n", what.c_str(), c.ours * 1e3,
                c.other * 1e3, c.ratio, target, against.c_str());
    std::fflush(stdout);
}

std::string sizeName(std::size_t size) {
    return size >= 1024 * 1024 ? std::to_string(size / (1024 * 1024)) + " MB"
                               : std::to_string(size / 1024) + " KB";
}

// ASCII with a line break now and then, as text is.
std::string textOf(std::size_t size) {
    std::string text(size, 'x');
    for (std::size_t i = 0; i < size; i += 61) {
        text[i] = static_cast<char>(i % 80 == 0 ? '\n' : 'a' + i % 26);
    }
    return text;
}

int pairsFor(std::size_t size, int small) {
    return size >= 16 * 1024 * 1024 ? 9 : size >= 1024 * 1024 ? 15 : small;
}

void readBenchmarks(int small) {
    for (const std::size_t size :
         {std::size_t{1024}, std::size_t{64 * 1024}, std::size_t{1024 * 1024},
          std::size_t{16 * 1024 * 1024}, std::size_t{64 * 1024 * 1024}}) {
        const std::string text = textOf(size);
        SetClipboardText(text.c_str());
        const int pairs = pairsFor(size, small);
        print("GetClipboardText " + sizeName(size) + " / floor",
              interleaved(
                  pairs, [] { GetClipboardText(); }, [] { floorRead(floorState.utf8); }),
              "[<= 1.5]", "ConvertSelection UTF8_STRING, GetProperty(delete) [, INCR chunks]");
        print("xclip -o " + sizeName(size) + " / GetClipboardText",
              interleaved(
                  pairs,
                  [] {
                      runXclip({"-selection", "clipboard", "-o"});
                  },
                  [] { GetClipboardText(); }),
              size == 1024 ? "[>= 20]" : "[> 1]", "xclip as a process");
    }
}

FloorOwner* floorOwner = nullptr;

// The cheapest of the handovers for these bytes. Each way runs on its own, write after write:
// interleaved, the memfd's release (after its acknowledgement) would fall on the next write.
Handover cheapestHandover(const std::string& bytes, const std::string& what, int pairs) {
    const auto medianOf = [&](Handover way) {
        std::vector<double> times;
        for (int i = -1; i < pairs; ++i) {
            const double seconds = secondsOf([&] { floorOwner->write(bytes, way); });
            if (i >= 0) {
                times.push_back(seconds);
            }
        }
        return median(times);
    };
    Handover cheapest = Handover::kSocket;
    double best = 0;
    std::string times;
    for (const Handover way : {Handover::kSocket, Handover::kMemfd, Handover::kSplice}) {
        const double seconds = medianOf(way);
        times += std::string(times.empty() ? "" : ", ") + handoverName(way) + " " +
                 std::to_string(seconds * 1e3).substr(0, 6) + " ms";
        if (best == 0 || seconds < best) {
            best = seconds;
            cheapest = way;
        }
    }
    std::printf("%-44s %s: the floor hands over by %s\n", ("floor " + what).c_str(), times.c_str(),
                handoverName(cheapest));
    return cheapest;
}

std::string floorExchange(Handover way) {
    return std::string("to an owner process by ") + handoverName(way) +
           "; timestamp, SetSelectionOwner, GetSelectionOwner, ack";
}

void writeBenchmarks(int small) {
    std::string kept;
    std::vector<std::pair<std::size_t, double>> perMegabyte;
    for (const std::size_t size :
         {std::size_t{1024}, std::size_t{64 * 1024}, std::size_t{1024 * 1024},
          std::size_t{16 * 1024 * 1024}, std::size_t{64 * 1024 * 1024}}) {
        const std::string text = textOf(size);
        const int pairs = pairsFor(size, small);
        SetClipboardText(text.c_str());  // the owner program runs: the writes below reuse it
        const Handover way = cheapestHandover(text, sizeName(size), pairs);
        // The floor is given what we are given, a C text: its length is found as it must be.
        const Compared floor = interleaved(
            pairs, [&] { SetClipboardText(text.c_str()); },
            [&] { floorOwner->write(std::string_view(text.c_str()), way); });
        print("SetClipboardText " + sizeName(size) + " / floor", floor, "[<= 1.5]",
              "strlen, handed " + floorExchange(way));
        print("SetClipboardText " + sizeName(size) + " / in-process",
              interleaved(
                  pairs, [&] { SetClipboardText(text.c_str()); },
                  [&] { floorTakeOwnership(text, kept); }),
              "[ref]", "the selection taken in the host, the copy kept there (lost at exit)");
        // xclip on the SECONDARY selection does the same work without ending our owner program.
        print("xclip -i " + sizeName(size) + " / SetClipboardText",
              interleaved(
                  pairs,
                  [&] {
                      runXclip({"-selection", "secondary", "-i"}, text);
                  },
                  [&] { SetClipboardText(text.c_str()); }),
              "[> 1]", "xclip as a process");
        if (size >= 16 * 1024 * 1024) {
            perMegabyte.emplace_back(size, floor.ours / static_cast<double>(size >> 20));
        }
    }
    // A first write starts the owner program: xclip takes CLIPBOARD before each of ours. Its
    // parent exits before its child owns the selection, so the untimed step waits for that.
    const std::string text = textOf(1024);
    const auto xclipOwns = [&] {
        const xcb_window_t before = clipboardOwner();
        runXclip({"-selection", "clipboard", "-i"}, text);
        for (int i = 0; i < 1000 && clipboardOwner() == before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    print("xclip -i 1 KB / first SetClipboardText",
          interleaved(
              small,
              [&] {
                  runXclip({"-selection", "clipboard", "-i"}, text);
              },
              [&] { SetClipboardText(text.c_str()); }, xclipOwns),
          "[> 1]", "xclip as a process; ours starts the owner program");
    if (perMegabyte.size() == 2) {
        std::printf("SetClipboardText per MB: %.3f ms at 16 MB, %.3f ms at 64 MB (linear: equal)\n",
                    perMegabyte[0].second * 1e3, perMegabyte[1].second * 1e3);
    }
}

int hexValue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// The floor's file list: the text/uri-list split, each file URL's path percent-decoded and the
// paths joined, in one pass. A path that decodes to a NUL is dropped (as C text it would end
// early); bytes beyond ASCII would need the UTF-8 check, which the bench's ASCII paths never
// reach, so the floor drops those too: what every path costs is the look at each decoded byte.
std::string floorPaths(const std::string& list) {
    std::string paths;
    paths.reserve(list.size());
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find('\n', at);
        end = end == std::string::npos ? list.size() : end;
        std::size_t last = end > at && list[end - 1] == '\r' ? end - 1 : end;
        if (list.compare(at, 7, "file://") == 0) {
            std::size_t i = list.find('/', at + 7);
            if (i != std::string::npos && i < last) {
                const std::size_t mark = paths.size();
                if (!paths.empty()) {
                    paths += '\n';
                }
                unsigned seen = 0;
                bool nul = false;
                for (; i < last; ++i) {
                    char c = list[i];
                    if (c == '%' && i + 2 < last && hexValue(list[i + 1]) >= 0 &&
                        hexValue(list[i + 2]) >= 0) {
                        c = static_cast<char>(hexValue(list[i + 1]) * 16 + hexValue(list[i + 2]));
                        i += 2;
                    }
                    seen |= static_cast<unsigned char>(c);
                    nul |= c == '\0';
                    paths += c;
                }
                if (nul || (seen & 0x80) != 0) {
                    paths.resize(mark);
                }
            }
        }
        at = end + 1;
    }
    return paths;
}

// A path in a file URL: every byte but the unreserved ones and '/' as %XX.
void percentEncode(const std::string& path, std::string& out) {
    static const char kHex[] = "0123456789ABCDEF";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
}

// Standard error to /dev/null while a job runs: the per-file log lines are part of the job.
class QuietLog {
  public:
    QuietLog() : saved_(dup(2)) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~QuietLog() {
        dup2(saved_, 2);
        close(saved_);
    }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

  private:
    int saved_;
};

void fileBenchmarks(int small) {
    for (const int count : {100, 100000}) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            paths.push_back("/home/user/Documents/report " + std::to_string(i) + ".pdf");
        }
        std::vector<const char*> pointers;
        for (const std::string& path : paths) {
            pointers.push_back(path.c_str());
        }
        const int pairs = count > 1000 ? 9 : small;
        std::string kept;
        {
            const QuietLog quiet;
            SetClipboardFiles(pointers.data(), count);
        }
        const std::string name = std::to_string(count) + " files";
        print("GetClipboardFiles " + name + " / floor",
              interleaved(
                  pairs, [] { GetClipboardFiles(); },
                  [] { floorPaths(floorRead(floorState.uriList)); }),
              "[<= 1.5]",
              "ConvertSelection text/uri-list, GetProperty [, INCR]; split, decoded, joined");
        print("xclip -o " + name + " / GetClipboardFiles",
              interleaved(
                  pairs,
                  [] {
                      runXclip({"-selection", "clipboard", "-t", "text/uri-list", "-o"});
                  },
                  [] { GetClipboardFiles(); }),
              "[> 1]", "xclip as a process (the list as it is)");
        std::string list;
        const auto buildList = [&] {
            list.clear();
            for (const std::string& path : paths) {
                std::fprintf(stderr, "%s\n", path.c_str());
                list += "file://";
                percentEncode(path, list);
                list += "\r\n";
            }
        };
        {
            const QuietLog quiet;
            buildList();
        }
        const Handover way = cheapestHandover(list, "URI list of " + name, pairs);
        print("SetClipboardFiles " + name + " / floor",
              interleaved(
                  pairs,
                  [&] {
                      const QuietLog quiet;
                      SetClipboardFiles(pointers.data(), count);
                  },
                  [&] {
                      const QuietLog quiet;
                      buildList();
                      floorOwner->write(list, way);
                  }),
              "[<= 1.5]", "a log line per path, the list built, handed " + floorExchange(way));
        print(
            "SetClipboardFiles " + name + " / in-process",
            interleaved(
                pairs,
                [&] {
                    const QuietLog quiet;
                    SetClipboardFiles(pointers.data(), count);
                },
                [&] {
                    const QuietLog quiet;
                    buildList();
                    floorTakeOwnership(list, kept);
                }),
            "[ref]",
            "a log line per path, the list built, the selection taken in the host (lost at exit)");
    }
}

void changeBenchmark() {
    Clipboard_Init();
    constexpr int kPolls = 1000000;
    const double seconds = secondsOf([] {
        for (int i = 0; i < kPolls; ++i) {
            Clipboard_HasChanged();
        }
    });
    std::printf("%-44s %10.1f ns  [< 50]\n", "Clipboard_HasChanged with no change",
                seconds / kPolls * 1e9);
}

}  // namespace

int main(int argc, char** argv) {
    const int small = argc > 1 ? std::max(3, std::atoi(argv[1])) : 31;
    if (!setUpFloor()) {
        std::fprintf(stderr, "no X server on $DISPLAY\n");
        return 1;
    }
    std::printf("%-44s %13s %13s %9s  %-10s %s\n", "pair (median of interleaved pairs)", "ours",
                "other", "ratio", "target", "the other side");
    FloorOwner owner;
    floorOwner = &owner;
    // A second argument picks one group: text, files.
    const std::string only = argc > 2 ? argv[2] : "";
    if (only.empty() || only == "text") {
        readBenchmarks(small);
        writeBenchmarks(small);
    }
    if (only.empty() || only == "files") {
        fileBenchmarks(small);
    }
    changeBenchmark();
    xcb_disconnect(floorState.c);
    return 0;
}
