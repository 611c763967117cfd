/*
 * Drives other X clients around the CLIPBOARD selection: child processes, a bare XCB reader and a
 * scripted owner. A copy through xclip counts as done only once a paste reads the same bytes back.
 * The reader asks for a conversion, waits for the notify event and then fetches the property in a
 * separate call. The scripted owner takes the selection in its constructor and from then on
 * handles its events on its own thread, which shares only two atomics with the caller while it
 * runs. Each XCB client has its own connection, closed in its destructor.
 */
#include "ClipboardPeers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "ChildProcesses.h"
#include "XServer.h"

namespace tovra::x11test {

namespace {

using Clock = std::chrono::steady_clock;

// XCB hands out replies and events as malloc'ed blocks that the caller must release with free, so
// the default deleter would not do.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// A 1x1 input-only window of the connection's, for selections and their properties.
xcb_window_t inputOnlyWindow(xcb_connection_t* connection) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    return window;
}

// Costs one round trip. The 0 lets the server create a name it does not know yet, so none comes
// back only when the request itself fails, as on a broken connection.
xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

Peer::Peer(const std::string& display, const std::vector<std::string>& arguments,
           const std::string& input) {
    int in[2];
    // Close-on-exec matters for the write end: a child that kept its own copy of it would never
    // see the end of its input.
    if (pipe2(in, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for a peer");
    }
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    testsupport::ChildOptions options;
    options.input = in[0];
    options.output = null;
    options.error = null;
    pid_ = testsupport::spawn(arguments, testsupport::environmentWith({"DISPLAY=" + display}),
                              options);
    // The child has its own copies by now; these are the parent's.
    close(null);
    close(in[0]);
    if (pid_ > 0) {
        testsupport::writeAll(in[1], input);
    }
    // This close is the end of input that a program reading to the end, such as xclip -i, waits
    // for. It also happens after a failed spawn, where nothing was written.
    close(in[1]);
}

// The pid moves over and the source keeps -1, so the process has one owner to end it.
Peer::Peer(Peer&& other) noexcept : pid_(other.pid_) {
    other.pid_ = -1;
}

Peer::~Peer() {
    testsupport::killProcess(pid_);
}

// Forgets the pid once the process is reaped, since the system may reuse the number; a second call
// therefore gives -1. A peer that was ended by a signal gives -1 too, just as one that is still
// running.
int Peer::wait(std::chrono::milliseconds timeout) {
    int status = -1;
    if (pid_ <= 0 || !testsupport::reaped(pid_, timeout, &status)) {
        return -1;
    }
    pid_ = -1;
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A stopped process keeps its X connection, so a selection it owns stays owned while requests for
// it go unanswered.
void Peer::pause() {
    kill(pid_, SIGSTOP);
}

void copyWithXclip(const std::string& display, const std::string& input,
                   const std::string& target) {
    Peer xclip(display, {"xclip", "-selection", "clipboard", "-t", target, "-i"}, input);
    // xclip forks to serve, so this status is the parent's. The wait also clears the pid, and the
    // serving child outlives this Peer.
    if (xclip.wait() != 0) {
        throw std::runtime_error("xclip -i failed");
    }
    // xclip's parent exits before its child has taken the selection (the request is still in
    // the buffer they share): wait until it serves. A read made before that goes to the owner
    // before, which may never answer (a stopped one), so each read is given a second only.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // A failed read is an empty optional, which differs from any input, even an empty one, so it
    // is tried again.
    while (pasteWithXclip(display, target, std::chrono::seconds(1)) != input) {
        if (Clock::now() > deadline) {
            throw std::runtime_error("xclip never served its copy");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// An empty selection read with status 0 gives an empty string, which is not the same as none.
std::optional<std::string> pasteWithXclip(const std::string& display, const std::string& target,
                                          std::chrono::milliseconds timeout) {
    const PeerResult result =
        runPeer(display, {"xclip", "-selection", "clipboard", "-t", target, "-o"}, timeout);
    if (result.status != 0) {
        return std::nullopt;
    }
    return result.output;
}

std::optional<std::string> pasteWithXsel(const std::string& display) {
    const PeerResult result = runPeer(display, {"xsel", "--clipboard", "--output"});
    if (result.status != 0) {
        return std::nullopt;
    }
    return result.output;
}

Requestor::Requestor(const std::string& display)
    : connection_(xcb_connect(display.c_str(), nullptr)) {
    // xcb_connect reports failure through an error state, not a null pointer, and even a failed
    // connection has to be disconnected. The destructor does not run when the constructor throws,
    // so it is done here.
    if (xcb_connection_has_error(connection_) != 0) {
        xcb_disconnect(connection_);
        throw std::runtime_error("the requestor cannot connect to " + display);
    }
    window_ = inputOnlyWindow(connection_);
}

Requestor::~Requestor() {
    xcb_disconnect(connection_);
}

xcb_atom_t Requestor::atom(const std::string& name) {
    return internAtom(connection_, name);
}

// Takes the first SelectionNotify that arrives without comparing its target, so conversions have
// to run one after the other.
std::optional<xcb_atom_t> Requestor::convert(xcb_atom_t target, xcb_atom_t property) {
    xcb_convert_selection(connection_, window_, atom("CLIPBOARD"), target, property,
                          XCB_CURRENT_TIME);
    xcb_flush(connection_);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < deadline) {
        // Drain the queue before sleeping: XCB may already have read events off the socket while
        // it waited for the atom's reply, and poll would not wake for those.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const Reply<xcb_generic_event_t> owned(event);
            // The top bit marks an event sent by another client, as an owner's notify is: 0x9F &
            // 0x7F is 31, SelectionNotify.
            if ((event->response_type & 0x7F) == XCB_SELECTION_NOTIFY) {
                const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                if (notify->property == XCB_NONE) {
                    return std::nullopt;
                }
                return notify->property;
            }
        }
        // Sleeps at most 20 ms at a time, so the deadline is looked at again even when nothing
        // arrives.
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        poll(&fd, 1, 20);
    }
    return std::nullopt;
}

// The length is counted in 4-byte units, so UINT32_MAX / 4 asks for the whole value at once. A
// property that does not exist gives type none and no bytes, the same as a failed request.
std::pair<xcb_atom_t, std::string> Requestor::property(xcb_atom_t property) {
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 0, window_, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                               nullptr));
    if (!reply) {
        return {XCB_ATOM_NONE, {}};
    }
    const auto* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
    // The length here is in bytes whatever the format: three atoms at format 32 give a string of
    // 12.
    return {
        reply->type,
        std::string(value, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())))};
}

void Requestor::setProperty(xcb_atom_t property, xcb_atom_t type,
                            const std::vector<xcb_atom_t>& values) {
    // Format 32 makes the count one of atoms, not bytes.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, property, type, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
    xcb_flush(connection_);
}

xcb_window_t Requestor::selectionOwner() {
    const Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atom("CLIPBOARD")), nullptr));
    return reply ? reply->owner : xcb_window_t{XCB_NONE};
}

FakeOwner::FakeOwner(const std::string& display, std::map<std::string, Answer> answers)
    : FakeOwner(display, std::move(answers), std::nullopt) {}

FakeOwner::FakeOwner(const std::string& display, Incr incr) : FakeOwner(display, {}, incr) {}

// Both public constructors end here; incr_ being set decides between the two ways of answering.
FakeOwner::FakeOwner(const std::string& display, std::map<std::string, Answer> answers,
                     std::optional<Incr> incr)
    : connection_(xcb_connect(display.c_str(), nullptr)),
      answers_(std::move(answers)),
      incr_(incr) {
    if (xcb_connection_has_error(connection_) != 0) {
        xcb_disconnect(connection_);
        throw std::runtime_error("the fake owner cannot connect to " + display);
    }
    window_ = inputOnlyWindow(connection_);
    xcb_set_selection_owner(connection_, window_, atom("CLIPBOARD"), XCB_CURRENT_TIME);
    // Taking a selection has no reply of its own, so the owner is read back. The round trip also
    // means that the selection is held by the time the constructor returns.
    const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atom("CLIPBOARD")), nullptr));
    if (!owner || owner->owner != window_) {
        xcb_disconnect(connection_);
        throw std::runtime_error("the fake owner did not get the selection");
    }
    // Started last, when the window and the answers are in place. From here on the thread alone
    // handles events and the transfer's state.
    thread_ = std::thread([this] { serve(); });
}

// The order matters: the thread uses the connection until it is joined. It notices stop_ after its
// current poll of up to 20 ms, or after a chunk's pause.
FakeOwner::~FakeOwner() {
    stop_ = true;
    thread_.join();
    xcb_disconnect(connection_);
}

xcb_atom_t FakeOwner::atom(const std::string& name) {
    return internAtom(connection_, name);
}

void FakeOwner::serve() {
    while (!stop_) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const Reply<xcb_generic_event_t> owned(event);
            if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            } else if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                nextChunk(*reinterpret_cast<xcb_property_notify_event_t*>(event));
            }
        }
        xcb_flush(connection_);
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        poll(&fd, 1, 20);
    }
}

// Writes the property first and sends the notify last, because the requestor reads the property as
// soon as it is told.
void FakeOwner::answer(const xcb_selection_request_event_t& request) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = request.property;
    // In this mode every target gets an INCR answer, TARGETS included.
    if (incr_) {
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Property events of another client's window come only when asked for, and the requestor's
        // deletions are what drive the transfer. Asked for before the property is written, so that
        // the first deletion is not missed.
        xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK, &mask);
        const std::uint32_t size = static_cast<std::uint32_t>(incr_->chunk);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                            atom("INCR"), 32, 1, &size);
        // One transfer is tracked at a time; a later request takes its place.
        requestor_ = request.requestor;
        property_ = request.property;
    } else if (request.target == atom("TARGETS")) {
        std::vector<xcb_atom_t> targets{atom("TARGETS")};
        for (const auto& [target, answer] : answers_) {
            targets.push_back(atom(target));
        }
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                            XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(targets.size()),
                            targets.data());
    } else {
        // Refused unless a target below matches.
        notify.property = XCB_NONE;
        for (const auto& [target, answer] : answers_) {
            if (atom(target) == request.target) {
                // The server counts units of the format, not bytes: 12 bytes at format 32 are 12 /
                // 4 = 3 units.
                const auto units =
                    answer.bytes.size() / static_cast<std::size_t>(answer.format / 8);
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor,
                                    request.property, atom(answer.type),
                                    static_cast<std::uint8_t>(answer.format),
                                    static_cast<std::uint32_t>(units), answer.bytes.data());
                notify.property = request.property;
            }
        }
    }
    // With an empty event mask the event goes to the client that created the window, whatever it
    // has selected.
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(connection_);
}

// Each deletion by the requestor asks for the next chunk. The owner's own writes raise property
// events as well, with the state for a new value, and must not count as a request.
void FakeOwner::nextChunk(const xcb_property_notify_event_t& event) {
    if (!incr_ || event.window != requestor_ || event.atom != property_ ||
        event.state != XCB_PROPERTY_DELETE) {
        return;
    }
    // With chunks = 2, the first two deletions send data and raise the count to 2; the third finds
    // 2 >= 2 and sends the empty chunk. A negative count never gets there.
    const bool last = incr_->chunks >= 0 && chunksSent_ >= incr_->chunks;
    // Sleeps on the serving thread, so other requests wait as well.
    std::this_thread::sleep_for(incr_->pause);
    const std::string chunk(last ? 0 : incr_->chunk, 'e');
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor_, property_,
                        atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(chunk.size()),
                        chunk.data());
    xcb_flush(connection_);
    if (last) {
        // No window has the id 0, so the deletion of the empty chunk matches nothing and sends no
        // further one.
        requestor_ = 0;  // the empty chunk ended the transfer
    } else {
        // Counts chunks with data only; the caller's thread may read it during the transfer, hence
        // the atomic.
        ++chunksSent_;
    }
}

}  // namespace tovra::x11test
