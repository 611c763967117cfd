/*
 * Reads, offers and serves the clipboard through a RemoteDesktop session of Mutter on the session
 * bus. Public calls take mutex_, open or reopen the session when needed, and process waiting
 * signals before they rely on the state. A background thread processes signals between those
 * calls, so that other applications can fetch our copy at any time. Both sides share the
 * connection, the served representations and two flags: ours_ says that we made the last copy,
 * confirmed_ that Mutter has reported it as ours. A broken connection is closed and the next call
 * starts a new session, without the old copy.
 */
#include "ClipboardSession.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "GnomeLog.h"

namespace tovra::gnome {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kService[] = "org.gnome.Mutter.RemoteDesktop";
constexpr char kSessionInterface[] = "org.gnome.Mutter.RemoteDesktop.Session";
// Bounds how long the serving thread can miss stopping_ or a new connection, and how late
// waitWhileOurs notices a loss.
constexpr auto kServePause = std::chrono::milliseconds(50);

// A descriptor of ours, closed on every path.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// Never negative, because poll takes a negative timeout as "wait for ever"; a deadline 20 ms past
// gives 0, which only checks.
int remainingMilliseconds(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Everything the descriptor gives until its end, or none when the deadline came first.
std::optional<std::string> readAll(int fd, Clock::time_point deadline) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, remainingMilliseconds(deadline));
        if (polled == 0) {
            return std::nullopt;
        }
        if (polled < 0 && errno != EINTR) {
            return std::nullopt;
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // The writer closing its end is what marks the content complete, so an empty clipboard
        // gives an empty string and not none.
        if (got == 0) {
            return bytes;
        }
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR && errno != EAGAIN) {
            return std::nullopt;
        }
    }
}

// A pipe holds only so much, so large data goes out in pieces as the reader empties it. A reader
// that stops reading leaves the pipe full, and the poll then ends the attempt at the deadline.
bool writeAll(int fd, const std::string& bytes, Clock::time_point deadline) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, remainingMilliseconds(deadline)) <= 0) {
            return false;
        }
        const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        }
        written += put > 0 ? static_cast<std::size_t>(put) : 0;
    }
    return true;
}

// A descriptor the reply carries, duplicated so that it outlives the reply.
int descriptorOf(sd_bus_message* reply) {
    int fd = -1;
    if (reply == nullptr || sd_bus_message_read_basic(reply, 'h', &fd) <= 0) {
        return -1;
    }
    // The descriptor in the message is closed with the message, hence the copy. The minimum of 3
    // keeps the copy off the standard streams, even when the host has closed those. The caller
    // owns the result; -1 stands for a failed call, which has no message.
    return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// Builds an a{sv} with a single entry, "mime-types", whose variant holds the array of offered
// types. Each step runs only if the ones before it succeeded, so the first error is the one
// returned.
int appendMimeTypes(sd_bus_message* message, const std::vector<Representation>& offered) {
    int status = sd_bus_message_open_container(message, 'a', "{sv}");
    status = status < 0 ? status : sd_bus_message_open_container(message, 'e', "sv");
    status = status < 0 ? status : sd_bus_message_append(message, "s", "mime-types");
    status = status < 0 ? status : sd_bus_message_open_container(message, 'v', "as");
    status = status < 0 ? status : sd_bus_message_open_container(message, 'a', "s");
    for (const Representation& representation : offered) {
        status = status < 0 ? status
                            : sd_bus_message_append(message, "s", representation.target.c_str());
    }
    // Four containers were opened (array, entry, variant, string array) and are closed from the
    // innermost outwards; the message cannot be sent with one still open.
    for (int i = 0; i < 4 && status >= 0; ++i) {
        status = sd_bus_message_close_container(message);
    }
    return status;
}

// Whether SelectionOwnerChanged says the session itself owns the selection now.
bool sessionIsOwner(sd_bus_message* message) {
    if (sd_bus_message_enter_container(message, 'a', "{sv}") <= 0) {
        return false;
    }
    bool owner = false;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read_basic(message, 's', &key);
        int flag = 0;
        if (key != nullptr && std::string(key) == "session-is-owner" &&
            sd_bus_message_enter_container(message, 'v', "b") > 0) {
            sd_bus_message_read_basic(message, 'b', &flag);
            owner = flag != 0;
            sd_bus_message_exit_container(message);
        } else {
            // Values of other keys must be stepped over, since sd-bus will not leave an entry with
            // unread content. A report without the key counts as "not the owner".
            sd_bus_message_skip(message, "v");
        }
        sd_bus_message_exit_container(message);
    }
    return owner;
}

}  // namespace

// The thread is joined before mutex_ is taken: serve() needs the mutex to finish its round, so
// joining with it held could wait for ever.
ClipboardSession::~ClipboardSession() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    const std::lock_guard lock(mutex_);
    close();
}

// Sends one method call to the session's object and waits for its reply, with mutex_ held by the
// caller. An empty arguments function means a call without arguments; one that fails keeps the
// request from being sent.
Reply ClipboardSession::call(const char* member, const Arguments& arguments) {
    Reply reply;
    sd_bus_message* made = nullptr;
    int status = sd_bus_message_new_method_call(bus_.get(), &made, kService, path_.c_str(),
                                                kSessionInterface, member);
    const MessagePtr request(made);
    status = status < 0 || !arguments ? status : arguments(request.get());
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* answered = nullptr;
    if (status >= 0) {
        const auto usec = static_cast<std::uint64_t>(kCallDeadline.count()) * 1000U;
        status = sd_bus_call(bus_.get(), request.get(), usec, &error, &answered);
    }
    reply.message.reset(answered);
    if (status < 0) {
        reply.message.reset();
        reply.error = sd_bus_error_is_set(&error) != 0
                          ? std::string(error.name) + ": " + (error.message ? error.message : "")
                          : std::string(std::strerror(-status));
        // Separates a refusal from a lost session. An ordinary D-Bus error, such as for a type
        // that is not offered, leaves the session usable; a failure with no D-Bus error, or one
        // saying that the service, object or connection is gone, means it has to be reopened.
        reply.broken = sd_bus_error_is_set(&error) == 0 ||
                       sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) != 0 ||
                       sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_OBJECT) != 0 ||
                       sd_bus_error_has_name(&error, SD_BUS_ERROR_DISCONNECTED) != 0;
    }
    sd_bus_error_free(&error);
    return reply;
}

// The unref calls return null, so the fields are cleared and closing twice does no harm. count_ is
// kept, so the change count does not fall back when a session is replaced. The serving thread goes
// on and finds the next connection in bus_.
void ClipboardSession::close() {
    ownerSlot_ = sd_bus_slot_unref(ownerSlot_);
    transferSlot_ = sd_bus_slot_unref(transferSlot_);
    bus_.reset();  // Mutter ends the session with the connection
    path_.clear();
    ours_ = false;
    confirmed_ = false;
    served_.clear();
}

// May return false with a half-built session, which ready() then closes.
bool ClipboardSession::open(std::string& failure) {
    bus_ = openSessionBus(failure);
    if (!bus_) {
        return false;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* created = nullptr;
    const int status =
        sd_bus_call_method(bus_.get(), kService, "/org/gnome/Mutter/RemoteDesktop",
                           "org.gnome.Mutter.RemoteDesktop", "CreateSession", &error, &created, "");
    const MessagePtr reply(created);
    const char* path = nullptr;
    if (status < 0 || sd_bus_message_read_basic(reply.get(), 'o', &path) <= 0) {
        failure = std::string("no RemoteDesktop session: ") +
                  (sd_bus_error_is_set(&error) != 0 ? error.message : std::strerror(-status));
        sd_bus_error_free(&error);
        return false;
    }
    sd_bus_error_free(&error);
    path_ = path;
    // Both signals are subscribed to before EnableClipboard and Start, so that a report sent as
    // the session starts is not lost. The handlers get this object's address, which is why close()
    // drops the slots.
    sd_bus_match_signal(bus_.get(), &ownerSlot_, nullptr, path_.c_str(), kSessionInterface,
                        "SelectionOwnerChanged", &ClipboardSession::ownerChanged, this);
    sd_bus_match_signal(bus_.get(), &transferSlot_, nullptr, path_.c_str(), kSessionInterface,
                        "SelectionTransfer", &ClipboardSession::transferAsked, this);
    for (const char* step : {"EnableClipboard", "Start"}) {
        const bool enable = std::string(step) == "EnableClipboard";
        // EnableClipboard takes an options dictionary, sent here with 0 entries; Start takes
        // nothing.
        const Reply done = call(step, [enable](sd_bus_message* message) {
            return enable ? sd_bus_message_append(message, "a{sv}", 0) : 0;
        });
        if (done.failed()) {
            failure = std::string("the RemoteDesktop session refused ") + step + ": " + done.error;
            return false;
        }
    }
    return true;
}

// Needs mutex_ held. A live session is reused; otherwise what is left of the old one is cleared
// first, which also forgets our copy.
bool ClipboardSession::ready(std::string& failure) {
    if (bus_ && sd_bus_is_open(bus_.get()) > 0 && !path_.empty()) {
        return true;
    }
    close();
    if (!open(failure)) {
        close();
        return false;
    }
    // Started once, after the first session that opens, and kept through later reconnections;
    // assigning over a running std::thread would end the process.
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { serve(); });
    }
    return true;
}

void ClipboardSession::serve() {
    while (!stopping_) {
        int fd = -1;
        {
            const std::lock_guard lock(mutex_);
            if (bus_) {
                // Handles everything already queued, running the signal handlers here with mutex_
                // held.
                while (sd_bus_process(bus_.get(), nullptr) > 0) {
                }
                fd = bus_ ? sd_bus_get_fd(bus_.get()) : -1;
            }
        }
        if (fd >= 0) {
            // Waits without the mutex so that other threads can use the connection. The timeout
            // matters even on a quiet socket: a signal that another thread's call has already read
            // lies in sd-bus's queue and no longer wakes poll.
            pollfd incoming{fd, POLLIN, 0};
            poll(&incoming, 1, static_cast<int>(kServePause.count()));
        } else {
            std::this_thread::sleep_for(kServePause);
        }
    }
}

// Every report raises the change count, including those about our own copy. After own() the flags
// are ours and unconfirmed: a "not owner" report changes neither, an "owner" report confirms, and
// the next "not owner" report clears both and drops the data. After disown(), an "owner" report
// leaves confirmed_ false.
int ClipboardSession::ownerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* session = static_cast<ClipboardSession*>(self);
    ++session->count_;
    // A report from before our copy took (the state the session found when it started) must not
    // take it back: until Mutter confirms our copy, only that confirmation counts.
    if (sessionIsOwner(message)) {
        session->confirmed_ = session->ours_;
    } else if (session->confirmed_) {
        session->ours_ = false;
        session->confirmed_ = false;
        session->served_.clear();
    }
    return 0;
}

// The signal carries the wanted type and a serial that identifies this transfer in the calls that
// answer it.
int ClipboardSession::transferAsked(sd_bus_message* message, void* self, sd_bus_error*) {
    const char* mimeType = nullptr;
    std::uint32_t serial = 0;
    if (sd_bus_message_read(message, "su", &mimeType, &serial) > 0) {
        static_cast<ClipboardSession*>(self)->transfer(mimeType, serial);
    }
    return 0;
}

// Runs on the serving thread with mutex_ held.
void ClipboardSession::transfer(const std::string& mimeType, std::uint32_t serial) {
    const Representation* answer = nullptr;
    for (const Representation& representation : served_) {
        if (representation.target == mimeType) {
            answer = &representation;
            break;
        }
    }
    bool done = false;
    if (answer != nullptr) {
        const Reply opened = call("SelectionWrite", [serial](sd_bus_message* request) {
            return sd_bus_message_append(request, "u", serial);
        });
        // Closed at the end of this block, before SelectionWriteDone goes out, so the reader sees
        // the end of the data by then.
        const Descriptor fd(descriptorOf(opened.message.get()));
        done = fd.get() >= 0 && writeAll(fd.get(), *answer->data, Clock::now() + kReadDeadline);
    }
    // Sent in every case: for an unknown type or a failed write, done is false, which tells Mutter
    // that the transfer is over without data.
    call("SelectionWriteDone", [serial, done](sd_bus_message* request) {
        return sd_bus_message_append(request, "ub", serial, static_cast<int>(done));
    });
}

// Signals that have already arrived are handled first, so their changes are counted. Without a
// session the last known count is returned and the reason is dropped.
std::int64_t ClipboardSession::changeCount() {
    const std::lock_guard lock(mutex_);
    std::string failure;
    if (ready(failure)) {
        while (sd_bus_process(bus_.get(), nullptr) > 0) {
        }
    }
    return count_;
}

std::optional<std::string> ClipboardSession::read(const std::vector<std::string>& mimeTypes,
                                                  std::string& failure) {
    std::unique_lock lock(mutex_);
    if (!ready(failure)) {
        return std::nullopt;
    }
    // Must come before ours_ is tested: a waiting report may say that another application has
    // replaced our copy.
    while (sd_bus_process(bus_.get(), nullptr) > 0) {
    }
    // Our own copy is answered from memory, without asking Mutter. The caller's order decides:
    // asked for PNG and then text, a copy that lists text first still gives the PNG.
    if (ours_) {
        for (const std::string& mimeType : mimeTypes) {
            for (const Representation& representation : served_) {
                if (representation.target == mimeType) {
                    return *representation.data;
                }
            }
        }
        failure = kNotInOurCopy;
        return std::nullopt;
    }
    const auto deadline = Clock::now() + kReadDeadline;
    for (const std::string& mimeType : mimeTypes) {
        const Reply opened = call("SelectionRead", [&mimeType](sd_bus_message* request) {
            return sd_bus_message_append(request, "s", mimeType.c_str());
        });
        if (opened.broken) {
            failure = opened.error;
            close();
            return std::nullopt;
        }
        const Descriptor fd(descriptorOf(opened.message.get()));
        if (fd.get() < 0) {
            continue;  // not offered
        }
        // Reading can take until the deadline and must not hold up the thread that serves
        // transfers. From here on only local values may be touched, as the session can change or
        // close meanwhile. The first type that yields a descriptor settles the result, even if
        // reading it fails.
        lock.unlock();  // the owner may be served on this connection's thread
        std::optional<std::string> bytes = readAll(fd.get(), deadline);
        if (!bytes) {
            failure = "the clipboard's owner did not answer within a second";
        }
        return bytes;
    }
    failure = kNoSuchType;
    return std::nullopt;
}

bool ClipboardSession::own(std::vector<Representation> representations, std::string& failure) {
    const std::lock_guard lock(mutex_);
    if (!ready(failure)) {
        return false;
    }
    // The old copy is replaced only after Mutter accepts, so a refusal that leaves the session
    // intact leaves it served. A transfer asked for during this call waits in sd-bus's queue, as
    // mutex_ is held and sd_bus_call runs no signal handlers, and so finds the new data.
    const Reply set = call("SetSelection", [&representations](sd_bus_message* request) {
        return appendMimeTypes(request, representations);
    });
    if (set.failed()) {
        failure = "Mutter refused the copy: " + set.error;
        if (set.broken) {
            close();
        }
        return false;
    }
    served_ = std::move(representations);
    ours_ = true;
    // Reset even when the previous copy was confirmed: the new one needs its own confirmation
    // before a report can take it away.
    confirmed_ = false;
    return true;
}

// Forgets the copy on this side only; Mutter is not told. If it still asks for the data,
// transfer() finds none and reports failure.
void ClipboardSession::disown() {
    const std::lock_guard lock(mutex_);
    ours_ = false;
    confirmed_ = false;
    served_.clear();
}

// Returns when another copy has replaced ours or the connection is lost, and at once when nothing
// was owned. The sleep is outside the lock, so that the serving thread can hand out the data and
// learn of the loss.
void ClipboardSession::waitWhileOurs() {
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (!ours_ || !bus_ || sd_bus_is_open(bus_.get()) <= 0) {
                return;
            }
        }
        std::this_thread::sleep_for(kServePause);
    }
}

// Empties the clipboard by owning a plain text of zero bytes, so afterwards the session counts as
// the owner and serves that empty text.
bool ClipboardSession::clear(std::string& failure) {
    return own({{x11::clipboard::kTextPlainUtf8, x11::clipboard::kTextPlainUtf8,
                 std::make_shared<const std::string>()}},
               failure);
}

// One session for the whole process, made on first use; at exit its destructor stops the serving
// thread and closes the connection.
ClipboardSession& clipboardSession() {
    static ClipboardSession session;
    return session;
}

}  // namespace tovra::gnome
