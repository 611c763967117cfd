/*
 * Keeps one background thread that turns XFixes owner events for CLIPBOARD into calls on the
 * shared ClipboardChangeCount. start() opens and subscribes a connection on the caller's thread,
 * then hands it to watch(), which alone uses and closes it from then on. The thread ends when the
 * connection breaks or when stop() writes to the eventfd. startMutex_ covers starting and
 * stopping, while the atomic watching_ tells callers whether a thread is at work.
 */
#include "SelectionWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <string>

#include "Connection.h"
#include "SelectionConnection.h"

namespace tovra::x11::clipboard {

namespace {

// A connection that asks for the selection's owner changes; null when there is no server that
// answers within the deadline, no XFixes, or a refusal.
xcb_connection_t* subscribe(std::uint8_t& firstEvent) {
    const char* display = std::getenv("DISPLAY");
    int screen = 0;
    std::string reason;
    // XFixes is asked for during set-up, so xcb_get_extension_data below does not wait.
    xcb_connection_t* c =
        openConnection(display != nullptr ? display : "", &screen, reason, {&xcb_xfixes_id});
    if (c == nullptr) {
        return nullptr;
    }
    // One deadline covers the version, the atom and the subscription together, not each of them.
    const Clock::time_point deadline = Clock::now() + kConnectDeadline;
    const auto fail = [c]() -> xcb_connection_t* {
        xcb_disconnect(c);
        return nullptr;
    };
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes == nullptr || xfixes->present == 0) {
        return fail();
    }
    firstEvent = xfixes->first_event;
    // The extension serves a client only after it has stated its version.
    const auto versionCookie =
        xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION);
    const auto clipboardCookie = xcb_intern_atom(c, 0, 9, "CLIPBOARD");
    const Owned<xcb_xfixes_query_version_reply_t> version =
        replyBefore<xcb_xfixes_query_version_reply_t>(c, versionCookie, deadline);
    const Owned<xcb_intern_atom_reply_t> clipboard =
        replyBefore<xcb_intern_atom_reply_t>(c, clipboardCookie, deadline);
    if (!version || !clipboard) {
        return fail();
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t mask = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                               XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                               XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;
    // Waiting for the answer puts the subscription in force before start() returns. No answer (an
    // empty result) and a refusal (false) both differ from true, so both fail.
    const std::optional<bool> selected = carriedOutBefore(
        c, xcb_xfixes_select_selection_input_checked(c, root, clipboard->atom, mask), deadline);
    if (selected != true) {
        return fail();
    }
    return c;
}

}  // namespace

SelectionWatcher::SelectionWatcher(ClipboardChangeCount& count)
    : count_(count), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SelectionWatcher::~SelectionWatcher() {
    // The thread polls wakeFd_, so it must have ended before the descriptor is closed.
    stop();
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

void SelectionWatcher::start() {
    const std::lock_guard lock(startMutex_);
    if (watching_.load(std::memory_order_acquire) || wakeFd_ < 0) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // A zero time point means no attempt yet. After a failure at 10.0 s, a call at 10.4 s returns
    // here and one at 11.0 s tries again.
    if (lastAttempt_ != std::chrono::steady_clock::time_point{} &&
        now - lastAttempt_ < kRetryInterval) {
        return;
    }
    lastAttempt_ = now;
    if (thread_.joinable()) {
        thread_.join();  // it ended with its connection
    }
    std::uint8_t firstEvent = 0;
    xcb_connection_t* c = subscribe(firstEvent);
    if (c == nullptr) {
        return;
    }
    if (watchedBefore_) {
        // What the clipboard held went away with the old connection's server.
        count_.changedUnseen();
    }
    watchedBefore_ = true;
    // Set before the thread exists: a thread that ended at once could otherwise store false first
    // and have it overwritten with true, and no later call would start another.
    watching_.store(true, std::memory_order_release);
    thread_ = std::thread([this, c, firstEvent] { watch(c, firstEvent); });
}

void SelectionWatcher::stop() {
    const std::lock_guard lock(startMutex_);
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        if (write(wakeFd_, &one, sizeof one) < 0) {
            // An eventfd counter cannot overflow with one write; the thread wakes regardless.
        }
        thread_.join();
    }
}

void SelectionWatcher::watch(xcb_connection_t* c, std::uint8_t firstEvent) {
    for (;;) {
        // Waiting for replies can already have moved events from the socket into xcb's queue,
        // where poll() does not see them, so the queue is emptied before each sleep.
        while (const Event event{xcb_poll_for_event(c)}) {
            if (eventType(*event) != firstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
                continue;
            }
            const auto* notify =
                reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event.get());
            count_.ownerChanged({notify->owner, notify->selection_timestamp});
        }
        if (xcb_connection_has_error(c) != 0) {
            break;
        }
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // An interrupted poll() leaves both revents at 0, so the loop goes round again.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        if (fds[1].revents != 0) {
            break;
        }
    }
    xcb_disconnect(c);
    watching_.store(false, std::memory_order_release);
}

}  // namespace tovra::x11::clipboard
