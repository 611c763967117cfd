/*
 * Tracks the compositor's clipboard selection through the wlr data-control protocol and reads its
 * contents on request. open() binds the manager and the seat, attaches the device listener and
 * makes a round trip to take in the first events. A new offer waits in pending_ while its types
 * arrive, until a selection event moves it to selection_ or a primary selection event discards it.
 * receive() asks the selected offer for one type and reads the bytes from a pipe.
 */
#include "DataControl.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace tovra::wayland {

namespace {

constexpr std::uint32_t kManagerVersion = 2;  // the primary selection's event, which we drop
constexpr std::uint32_t kSeatVersion = 1;

int millisecondsUntil(Clock::time_point deadline) {
    // Rounds up so that a fraction of a millisecond still waits, and stops at 0 since poll takes a
    // negative timeout as no limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Both ends of a pipe, closed on every path.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int ends[2];
        // On failure both ends stay -1, which the close functions skip and receive() tests for.
        if (pipe2(ends, O_CLOEXEC) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeRead() {
        if (read >= 0) {
            close(read);
            read = -1;
        }
    }
    void closeWrite() {
        if (write >= 0) {
            close(write);
            // Marks the end as closed, so the destructor does not close the same number again
            // after it may have been reused for another descriptor.
            write = -1;
        }
    }
};

// Reads the source's bytes until it closes its end, within the deadline.
std::optional<std::string> readAll(int fd, Clock::time_point deadline) {
    std::string data;
    char buffer[16384];
    for (;;) {
        pollfd descriptor{fd, POLLIN, 0};
        // The timeout shrinks on each pass, so the deadline bounds the whole transfer and not each
        // chunk.
        const int ready = poll(&descriptor, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;  // a source that stalls gives nothing
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        // End of stream is the one successful exit: a source that writes nothing gives an empty
        // string, while an error or timeout gives none and drops what was read so far.
        if (got == 0) {
            return data;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

// Owns its proxy and destroys it, so a proxy must belong to one Offer only and must be set before
// the Offer goes away.
struct DataControl::Offer {
    ~Offer() { zwlr_data_control_offer_v1_destroy(proxy); }
    zwlr_data_control_offer_v1* proxy = nullptr;
    std::vector<std::string> types;
};

namespace {

const zwlr_data_control_offer_v1_listener kOfferListener = {
    [](void* data, zwlr_data_control_offer_v1*, const char* type) {
        // data is the Offer's own address, which stays valid when its unique_ptr moves from
        // pending_ to selection_.
        static_cast<DataControl::Offer*>(data)->types.emplace_back(type);
    },
};

// The entries are matched to the protocol's events by position, so their order must stay. data is
// the DataControl given in open(), which therefore has to keep its address.
const zwlr_data_control_device_v1_listener kDeviceListener = {
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<DataControl*>(data)->offered(offer);
    },
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<DataControl*>(data)->selected(offer);
    },
    [](void* data, zwlr_data_control_device_v1*) {
        static_cast<DataControl*>(data)->deviceFinished();
    },
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<DataControl*>(data)->primarySelected(offer);
    },
};

}  // namespace

DataControl::DataControl(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

DataControl::~DataControl() {
    // Offers go first, then the device, the manager and the seat. connection_ is a member, so it
    // is destroyed after this body and outlasts the proxies.
    pending_.clear();
    selection_.reset();
    if (device_ != nullptr) {
        zwlr_data_control_device_v1_destroy(device_);
    }
    if (manager_ != nullptr) {
        zwlr_data_control_manager_v1_destroy(manager_);
    }
    if (seat_ != nullptr) {
        wl_seat_destroy(seat_);
    }
}

std::unique_ptr<DataControl> DataControl::open(std::string& why) {
    std::unique_ptr<Connection> connection = Connection::open(&why);
    if (!connection) {
        return nullptr;
    }
    // Created before anything is bound, so that each failing return below releases what exists so
    // far through the destructor, which skips null pointers.
    std::unique_ptr<DataControl> control(new DataControl(std::move(connection)));
    Connection& wayland = *control->connection_;
    control->manager_ = static_cast<zwlr_data_control_manager_v1*>(
        wayland.bind(&zwlr_data_control_manager_v1_interface, kManagerVersion));
    control->seat_ = static_cast<wl_seat*>(wayland.bind(&wl_seat_interface, kSeatVersion));
    if (control->manager_ == nullptr || control->seat_ == nullptr) {
        why = control->manager_ == nullptr ? "the compositor has no zwlr_data_control_manager_v1"
                                           : "the compositor has no seat";
        return nullptr;
    }
    control->device_ =
        zwlr_data_control_manager_v1_get_data_device(control->manager_, control->seat_);
    // Attached before the round trip, because events dispatched without a listener would be lost.
    zwlr_data_control_device_v1_add_listener(control->device_, &kDeviceListener, control.get());
    if (!wayland.roundtrip()) {
        why = wayland.failure();
        return nullptr;
    }
    // Still false during the round trip, so a selection that arrives there is stored without
    // calling listener_.
    control->opened_ = true;
    return control;
}

std::unique_ptr<DataControl::Offer> DataControl::takeOffer(zwlr_data_control_offer_v1* proxy) {
    const auto found = std::find_if(pending_.begin(), pending_.end(),
                                    [proxy](const auto& offer) { return offer->proxy == proxy; });
    if (found == pending_.end()) {
        return nullptr;
    }
    // Moved out before the erase, which would otherwise destroy the Offer and its proxy. An
    // unknown proxy gives null above.
    std::unique_ptr<Offer> offer = std::move(*found);
    pending_.erase(found);
    return offer;
}

void DataControl::offered(zwlr_data_control_offer_v1* proxy) {
    auto offer = std::make_unique<Offer>();
    offer->proxy = proxy;
    // Attached while the offer event is being handled, since the events naming its types come
    // right after it.
    zwlr_data_control_offer_v1_add_listener(proxy, &kOfferListener, offer.get());
    pending_.push_back(std::move(offer));
}

void DataControl::selected(zwlr_data_control_offer_v1* proxy) {
    // The assignment destroys the previous offer, and a null proxy means that the clipboard is
    // empty. listener_ runs afterwards and so sees the new state.
    selection_ = proxy != nullptr ? takeOffer(proxy) : nullptr;
    if (opened_ && listener_) {
        listener_();
    }
}

void DataControl::primarySelected(zwlr_data_control_offer_v1* proxy) {
    if (proxy != nullptr) {
        takeOffer(proxy);  // the primary selection is not the clipboard: its offer goes at once
    }
}

std::optional<std::vector<std::string>> DataControl::selectionTypes() const {
    // No selection gives none, which differs from a selection whose list of types is empty.
    if (!selection_) {
        return std::nullopt;
    }
    return selection_->types;
}

std::optional<std::string> DataControl::receive(const std::string& type,
                                                Clock::time_point deadline) {
    if (!selection_ || connection_->broken()) {
        return std::nullopt;
    }
    Pipe pipe;
    if (pipe.read < 0) {
        return std::nullopt;
    }
    zwlr_data_control_offer_v1_receive(selection_->proxy, type.c_str(), pipe.write);
    // The request sits in the client's buffer until flushed; waiting on the pipe before that could
    // use up the deadline with the source never asked.
    if (wl_display_flush(connection_->display()) < 0 && errno != EAGAIN) {
        return std::nullopt;
    }
    // If our write end stayed open, readAll() would not see end of stream and would run into the
    // deadline even after the source had finished.
    pipe.closeWrite();  // the compositor has its own copy of the end now
    return readAll(pipe.read, deadline);
}

}  // namespace tovra::wayland
