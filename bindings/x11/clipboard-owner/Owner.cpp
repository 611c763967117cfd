#include "Owner.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Url.h"
#include "Utf8.h"

namespace tovra::x11::clipboard {

namespace {

constexpr auto kServerTimeDeadline = std::chrono::seconds(2);

struct FreeEvent {
    void operator()(void* memory) const noexcept { std::free(memory); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeEvent>;

std::uint8_t eventType(const xcb_generic_event_t* event) {
    return event->response_type & 0x7F;
}

std::vector<xcb_atom_t> internAtoms(xcb_connection_t* c, const std::vector<std::string>& names) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const std::string& name : names) {
        cookies.push_back(
            xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()));
    }
    std::vector<xcb_atom_t> atoms;
    for (const xcb_intern_atom_cookie_t cookie : cookies) {
        std::unique_ptr<xcb_intern_atom_reply_t, FreeEvent> reply(
            xcb_intern_atom_reply(c, cookie, nullptr));
        atoms.push_back(reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
    }
    return atoms;
}

// Waits for the host's socket; false when the host has not been ready for kHostStallLimit.
bool hostReady(int fd, short events) {
    pollfd waiting{fd, events, 0};
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kHostStallLimit);
    return poll(&waiting, 1, static_cast<int>(limit.count())) > 0;
}

// The host's socket does not block (main sets it so): a host that stops in the middle of a
// command cannot hold the program for ever.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || errno != EAGAIN || !hostReady(fd, POLLOUT)) {
            return false;
        }
    }
    return true;
}

// Reads what has come, at most up to size; false when the host has gone or stalled.
bool readSome(int fd, char* out, std::size_t size, std::size_t& got) {
    for (;;) {
        const ssize_t n = read(fd, out + got, size - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || errno != EAGAIN || !hostReady(fd, POLLIN)) {
            return false;
        }
    }
}

// Reads exactly size bytes; false when the host has gone, or stalled in the middle of a command.
bool readFully(int fd, char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        if (!readSome(fd, out, size, got)) {
            return false;
        }
    }
    return true;
}

// A text is read and checked in pieces of at most this size, small enough to be still in the
// cache when the check reads what the copy has just written.
constexpr std::size_t kScanPiece = 256 * 1024;

bool hasInput(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    return poll(&waiting, 1, 0) > 0;
}

// Whether the text is UTF-8, and whether it is ASCII (its own Latin-1), learnt piece by piece as
// the bytes come, each piece while it is still in the cache: a large copy is read from memory
// once. Pieces end before a byte that starts a character, so none splits one.
class TextScan {
  public:
    explicit TextScan(const char* text) : text_(text) {}
    // The bytes up to `end` have come: scanned up to the last of them that starts a character
    // (four continuation bytes in a row are no UTF-8, wherever the cut falls).
    void cameUpTo(std::size_t end) {
        std::size_t cut = end;
        while (cut > scanned_ && end - cut < 4) {
            --cut;
            if (!isContinuation(text_[cut])) {
                break;
            }
        }
        scan(cut);
    }
    void finish(std::size_t end) { scan(end); }
    bool utf8() const { return utf8_; }
    bool ascii() const { return ascii_; }

  private:
    static bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
    void scan(std::size_t end) {
        const std::string_view piece(text_ + scanned_, end - scanned_);
        scanned_ = end;
        if (ascii_ && isAscii(piece)) {
            return;
        }
        ascii_ = false;
        utf8_ = utf8_ && platform::isValidUtf8(piece);
    }

    const char* text_;
    std::size_t scanned_ = 0;
    bool utf8_ = true;
    bool ascii_ = true;
};

}  // namespace

std::unique_ptr<Owner> Owner::connect(std::string& reason) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        reason = "cannot connect to the X server";
        return nullptr;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const std::vector<xcb_atom_t> atoms =
        internAtoms(c, {"CLIPBOARD", "TARGETS", "TIMESTAMP", "MULTIPLE", "INCR", "ATOM_PAIR",
                        "INTEGER", "TOVRA_OWNERSHIP_TIME"});
    if (std::find(atoms.begin(), atoms.end(), XCB_ATOM_NONE) != atoms.end()) {
        xcb_disconnect(c);
        reason = "the X server did not name the selection's atoms";
        return nullptr;
    }
    const Atoms named{atoms[0], atoms[1], atoms[2], atoms[3],
                      atoms[4], atoms[5], atoms[6], atoms[7]};
    return std::unique_ptr<Owner>(new Owner(c, window, named));
}

Owner::Owner(xcb_connection_t* connection, xcb_window_t window, const Atoms& atoms)
    : connection_(connection), window_(window), atoms_(atoms) {
    // Asked for now, waited for only when an answer is large: the first write does not wait.
    xcb_prefetch_maximum_request_length(connection);
}

std::size_t Owner::chunkSize() {
    if (chunkSize_ == 0) {
        // The largest request (BIG-REQUESTS included), less a ChangeProperty's own fields.
        chunkSize_ = std::min<std::size_t>(
            kIncrChunkSize, std::size_t{xcb_get_maximum_request_length(connection_)} * 4 - 64);
    }
    return chunkSize_;
}

Owner::~Owner() {
    for (xcb_generic_event_t* event : heldEvents_) {
        std::free(event);
    }
    xcb_disconnect(connection_);
}

int Owner::run(int hostFd, int ackFd, int pipeFd) {
    pipeFd_ = pipeFd;
    bool hostOpen = true;
    for (;;) {
        while (!heldEvents_.empty()) {
            Event event(heldEvents_.front());
            heldEvents_.pop_front();
            dispatch(event.get());
        }
        while (Event event{xcb_poll_for_event(connection_)}) {
            dispatch(event.get());
        }
        if (xcb_connection_has_error(connection_) != 0) {
            return 1;
        }
        dropExpiredTransfers();
        // Transfers under way are finished even after the selection is lost.
        if (!owning_ && transfers_.empty() && (lost_ || !hostOpen)) {
            return 0;
        }
        xcb_flush(connection_);

        pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0},
                         {hostOpen ? hostFd : -1, POLLIN, 0}};
        int timeout = -1;
        if (const std::optional<Clock::time_point> deadline = nextDeadline()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(left.count() + 1, 0));
        }
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
            return 1;
        }
        if (hostOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            hostOpen = readCommands(hostFd, ackFd);
        }
    }
}

// Each command's payload is read straight into the buffer that then answers the requestors.
bool Owner::readCommands(int hostFd, int ackFd) {
    do {
        char header[kCommandHeaderSize];
        if (!readFully(hostFd, header, sizeof header)) {
            return false;
        }
        const std::uint64_t field =
            readLittleEndian(std::string_view(header, sizeof header).substr(1), 8);
        const std::uint64_t length = field & ~kPayloadOnPipe;
        if (length > kLargestPayload) {
            return false;
        }
        const int from = (field & kPayloadOnPipe) != 0 ? pipeFd_ : hostFd;
        const auto command = static_cast<Command>(header[0]);
        std::optional<Acknowledgement> done;
        if (command == Command::kSetText) {
            done = readText(from, static_cast<std::size_t>(length));
        } else {
            std::string payload(static_cast<std::size_t>(length), '\0');
            if (readFully(from, payload.data(), payload.size())) {
                done = execute(command, std::move(payload));
            }
        }
        if (!done || !writeAll(ackFd, encodeAcknowledgement(*done))) {
            return false;
        }
        buildPendingFileAnswers();
    } while (hasInput(hostFd));
    return true;
}

// A text, into a buffer that is not cleared first (every byte is read into it), checked as it
// comes. Text that is not UTF-8 is refused, and what the selection held stays.
std::optional<Acknowledgement> Owner::readText(int fd, std::size_t size) {
    std::shared_ptr<char[]> text = std::make_shared_for_overwrite<char[]>(size);
    TextScan scan(text.get());
    std::size_t got = 0;
    while (got < size) {
        if (!readSome(fd, text.get(), std::min(size, got + kScanPiece), got)) {
            return std::nullopt;
        }
        scan.cameUpTo(got);
    }
    scan.finish(size);
    if (!scan.utf8()) {
        return Acknowledgement{false, 0, 0, kNotUtf8Reason};
    }
    const std::string_view view(text.get(), size);
    return take(textOffers({std::move(text), view}, scan.ascii()));
}

Acknowledgement Owner::execute(Command command, std::string payload) {
    switch (command) {
        case Command::kSetText:
            break;  // read and taken by readText
        case Command::kSetFiles: {
            Acknowledgement taken = take({});
            if (taken.done) {
                pendingFiles_ = std::move(payload);
            }
            return taken;
        }
        case Command::kClear:
            return giveUp();
    }
    return {false, 0, 0, "unknown command"};
}

std::vector<Owner::Offer> Owner::offersOf(std::vector<Representation> representations) {
    std::vector<Offer> offers;
    for (Representation& representation : representations) {
        const std::string_view view = *representation.data;
        offers.push_back({std::move(representation.target),
                          std::move(representation.type),
                          {std::move(representation.data), view}});
    }
    return offers;
}

// The targets of textRepresentations, answered from the copy's own buffer: ASCII text is its own
// Latin-1, and only other Latin-1 text gets a converted copy for STRING.
std::vector<Owner::Offer> Owner::textOffers(Bytes utf8, bool ascii) {
    std::optional<std::string> latin1 = ascii ? std::nullopt : latin1FromUtf8(utf8.view);
    std::vector<Offer> offers{{kUtf8String, kUtf8String, utf8},
                              {kTextPlainUtf8, kTextPlainUtf8, utf8}};
    if (ascii || latin1) {
        Bytes latin1Bytes = utf8;
        if (latin1) {
            auto converted = std::make_shared<const std::string>(std::move(*latin1));
            latin1Bytes = {converted, *converted};
        }
        offers.push_back({kTextTarget, kString, latin1Bytes});
        offers.push_back({kString, kString, latin1Bytes});
    } else {
        offers.push_back({kTextTarget, kUtf8String, utf8});
    }
    return offers;
}

Acknowledgement Owner::take(std::vector<Offer> offers) {
    // Each change asks for the time of the write that may follow it at once. A time that
    // another program's later change has passed only costs the second try below.
    const bool recent = prefetchedTime_ && Clock::now() - prefetchedAt_ < kPrefetchedTimeLimit;
    std::optional<std::uint32_t> time = recent ? prefetchedTime_ : serverTime();
    prefetchedTime_.reset();
    if (!time) {
        return {false, 0, 0, "the X server did not give a timestamp"};
    }
    installAnswers(std::move(offers));
    xcb_set_selection_owner(connection_, window_, atoms_.clipboard, *time);
    bool held = stillOwner();
    if (!held && recent) {
        // Another program took the selection after that time: ours is later still.
        time = serverTime();
        if (time) {
            xcb_set_selection_owner(connection_, window_, atoms_.clipboard, *time);
            held = stillOwner();
        }
    }
    lost_ = false;
    owning_ = held;
    if (!held) {
        answers_.clear();
        return {false, 0, 0, "another program kept the selection"};
    }
    ownershipTime_ = *time;
    // The next write's time, asked for now, off its path: writes mostly come in runs.
    requestServerTime();
    return {true, window_, *time, {}};
}

void Owner::installAnswers(std::vector<Offer> offers) {
    internOnce(offers);
    answers_.clear();
    pendingFiles_.clear();
    for (Offer& offer : offers) {
        answers_[atomsByName_[offer.target]] = {atomsByName_[offer.type], std::move(offer.data)};
    }
}

void Owner::buildPendingFileAnswers() {
    if (!pendingFiles_.empty()) {
        const std::string payload = std::move(pendingFiles_);
        installAnswers(offersOf(fileRepresentationsOfPayload(payload)));
    }
}

Acknowledgement Owner::giveUp() {
    if (owning_) {
        // At our own time of ownership the server accepts the change exactly while we still
        // own the selection, and the library knows the report of it for ours without waiting
        // for this answer: no round trip for a timestamp.
        owning_ = false;
        answers_.clear();
        ++ownClearsToCome_;
        xcb_set_selection_owner(connection_, XCB_NONE, atoms_.clipboard, ownershipTime_);
        requestServerTime();
        return {true, XCB_NONE, ownershipTime_, {}};
    }
    // Another program's contents, or none: cleared all the same, at the server's time.
    const std::optional<std::uint32_t> time = serverTime();
    if (!time) {
        return {false, 0, 0, "the X server did not give a timestamp"};
    }
    xcb_set_selection_owner(connection_, XCB_NONE, atoms_.clipboard, *time);
    xcb_flush(connection_);
    return {true, XCB_NONE, *time, {}};
}

// The names of targets and types, interned once (in one round trip) and kept: a write's targets
// are mostly those of the last.
void Owner::internOnce(const std::vector<Offer>& offers) {
    std::vector<std::string> missing;
    for (const Offer& offer : offers) {
        for (const std::string* name : {&offer.target, &offer.type}) {
            if (!atomsByName_.contains(*name) &&
                std::find(missing.begin(), missing.end(), *name) == missing.end()) {
                missing.push_back(*name);
            }
        }
    }
    const std::vector<xcb_atom_t> atoms = internAtoms(connection_, missing);
    for (std::size_t i = 0; i < missing.size(); ++i) {
        atomsByName_[missing[i]] = atoms[i];
    }
}

bool Owner::stillOwner() {
    std::unique_ptr<xcb_get_selection_owner_reply_t, FreeEvent> reply(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atoms_.clipboard), nullptr));
    return reply && reply->owner == window_;
}

// A zero-length append to a property of our window: the server stamps its notification with
// the time it handled the change.
void Owner::requestServerTime() {
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, atoms_.timeProperty,
                        XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection_);
    serverTimeRequested_ = true;
}

std::optional<std::uint32_t> Owner::serverTime() {
    if (!serverTimeRequested_) {
        requestServerTime();
    }
    serverTimeRequested_ = false;
    Event event(waitForEvent(
        [](xcb_generic_event_t* e, const Owner& owner) {
            if (eventType(e) != XCB_PROPERTY_NOTIFY) {
                return false;
            }
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(e);
            return notify->window == owner.window_ && notify->atom == owner.atoms_.timeProperty;
        },
        Clock::now() + kServerTimeDeadline));
    if (!event) {
        return std::nullopt;
    }
    return reinterpret_cast<xcb_property_notify_event_t*>(event.get())->time;
}

// Waits for one event; the others that arrive meanwhile are kept for the main loop.
xcb_generic_event_t* Owner::waitForEvent(bool (*matches)(xcb_generic_event_t*, const Owner&),
                                         Clock::time_point deadline) {
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if (matches(event, *this)) {
                return event;
            }
            heldEvents_.push_back(event);
        }
        if (xcb_connection_has_error(connection_) != 0) {
            return nullptr;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return nullptr;
        }
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left));
    }
}

void Owner::dispatch(xcb_generic_event_t* event) {
    switch (eventType(event)) {
        case XCB_SELECTION_REQUEST:
            answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            break;
        case XCB_SELECTION_CLEAR:
            selectionCleared();
            break;
        case XCB_PROPERTY_NOTIFY:
            propertyChanged(*reinterpret_cast<xcb_property_notify_event_t*>(event));
            break;
        default:
            // Errors of requests to requestors' windows that have gone: their transfers time out.
            break;
    }
}

void Owner::answer(const xcb_selection_request_event_t& request) {
    // Obsolete requestors name no property: the target's name serves.
    const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    const bool current = request.time == XCB_CURRENT_TIME || request.time >= ownershipTime_;
    bool converted = false;
    if (owning_ && !lost_ && request.selection == atoms_.clipboard && current) {
        converted =
            request.target == atoms_.multiple
                ? request.property != XCB_NONE && convertMultiple(request.requestor, property)
                : convert(request.requestor, request.target, property);
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = converted ? property : XCB_NONE;
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(connection_);
}

bool Owner::convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
    if (target == atoms_.targets) {
        std::vector<xcb_atom_t> targets{atoms_.targets, atoms_.timestamp, atoms_.multiple};
        for (const auto& [atom, answer] : answers_) {
            targets.push_back(atom);
        }
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM,
                            32, static_cast<std::uint32_t>(targets.size()), targets.data());
        return true;
    }
    if (target == atoms_.timestamp) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.integer,
                            32, 1, &ownershipTime_);
        return true;
    }
    const auto found = answers_.find(target);
    if (found == answers_.end()) {
        return false;
    }
    const auto& [type, shared] = found->second;
    const std::string_view data = shared.view;
    if (data.size() <= chunkSize()) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                            static_cast<std::uint32_t>(data.size()), data.data());
        return true;
    }
    // INCR: the requestor deletes each chunk to ask for the next; we hear of that through its
    // window's property events, selected before the first property is written.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &mask);
    const auto size = static_cast<std::uint32_t>(data.size());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.incr, 32, 1,
                        &size);
    std::erase_if(transfers_, [&](const Transfer& transfer) {
        return transfer.requestor == requestor && transfer.property == property;
    });
    transfers_.push_back(
        {requestor, property, type, shared, 0, false, Clock::now() + kRequestorTimeLimit});
    return true;
}

bool Owner::convertMultiple(xcb_window_t requestor, xcb_atom_t property) {
    std::unique_ptr<xcb_get_property_reply_t, FreeEvent> reply(
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 0, requestor, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                               nullptr));
    if (!reply || reply->format != 32) {
        return false;
    }
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    std::vector<xcb_atom_t> pairs(values, values + xcb_get_property_value_length(reply.get()) / 4);
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const bool nested = pairs[i] == atoms_.multiple;
        if (nested || !convert(requestor, pairs[i], pairs[i + 1])) {
            pairs[i + 1] = XCB_NONE;
        }
    }
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.atomPair,
                        32, static_cast<std::uint32_t>(pairs.size()), pairs.data());
    return true;
}

void Owner::propertyChanged(const xcb_property_notify_event_t& event) {
    if (event.window == window_ && event.atom == atoms_.timeProperty) {
        // The time that the last change asked for, come before the write that it is for.
        serverTimeRequested_ = false;
        prefetchedTime_ = event.time;
        prefetchedAt_ = Clock::now();
        return;
    }
    if (event.state != XCB_PROPERTY_DELETE) {
        return;
    }
    const auto transfer = std::find_if(
        transfers_.begin(), transfers_.end(),
        [&](const Transfer& t) { return t.requestor == event.window && t.property == event.atom; });
    if (transfer == transfers_.end()) {
        return;
    }
    if (transfer->finished) {
        transfers_.erase(transfer);
        return;
    }
    const std::string_view data = transfer->data.view;
    const std::size_t length = std::min(chunkSize(), data.size() - transfer->offset);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, transfer->requestor, transfer->property,
                        transfer->type, 8, static_cast<std::uint32_t>(length),
                        data.data() + transfer->offset);
    transfer->offset += length;
    transfer->finished = length == 0;
    transfer->deadline = Clock::now() + kRequestorTimeLimit;
    if (transfer->finished) {
        // The empty chunk closes the transfer; its deletion need not be awaited.
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(connection_, transfer->requestor, XCB_CW_EVENT_MASK, &none);
        transfers_.erase(transfer);
    }
    xcb_flush(connection_);
}

void Owner::selectionCleared() {
    // Our own clear is announced too, and may arrive after we have taken the selection again.
    if (ownClearsToCome_ > 0) {
        --ownClearsToCome_;
        return;
    }
    if (owning_ && !stillOwner()) {
        owning_ = false;
        lost_ = true;
        answers_.clear();
    }
}

void Owner::dropExpiredTransfers() {
    const Clock::time_point now = Clock::now();
    std::erase_if(transfers_, [&](const Transfer& transfer) { return transfer.deadline <= now; });
}

std::optional<Clock::time_point> Owner::nextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const Transfer& transfer : transfers_) {
        if (!next || transfer.deadline < *next) {
            next = transfer.deadline;
        }
    }
    return next;
}

}  // namespace tovra::x11::clipboard
