#pragma once
// The owner of the CLIPBOARD selection for a host's copies. It takes the selection with a real
// server timestamp, answers every requestor without waiting on any one of them (large answers go
// by INCR, each transfer with its own time limit), gives the selection up when the host clears
// the clipboard, and ends when another program takes the selection, so that what the host copied
// stays on the clipboard after the host has exited.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ClipboardFormats.h"

namespace tovra::x11::clipboard {

using Clock = std::chrono::steady_clock;

// An answer larger than this goes by INCR, in chunks of this size (or of the server's largest
// request, when that is smaller): few round trips for each requestor, and a bounded property.
inline constexpr std::size_t kIncrChunkSize = 4 * 1024 * 1024;
// What the host may hand over in one command.
inline constexpr std::size_t kLargestPayload = std::size_t{1} << 30;
// A host that stops sending in the middle of a command for this long has gone.
inline constexpr auto kHostStallLimit = std::chrono::seconds(5);
// A requestor that takes longer than this to take a chunk is given up, and its transfer dropped.
inline constexpr auto kRequestorTimeLimit = std::chrono::seconds(5);
// The server time that a change fetched serves the write after it only this soon.
inline constexpr auto kPrefetchedTimeLimit = std::chrono::milliseconds(100);

class Owner {
  public:
    // Connects to $DISPLAY; none (with the reason) when there is no usable server.
    static std::unique_ptr<Owner> connect(std::string& reason);
    ~Owner();
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    // Serves until the selection is lost (or given up and the host gone) and every transfer is
    // done; commands come from the host on hostFd, large payloads on pipeFd, acknowledgements go
    // to ackFd.
    int run(int hostFd, int ackFd, int pipeFd);

  private:
    // Bytes that answer requestors, kept alive by what holds them (a copy's buffer, or a
    // representation's text), shared between targets and with the transfers under way.
    struct Bytes {
        std::shared_ptr<const void> keep;
        std::string_view view;
    };
    struct Atoms {
        xcb_atom_t clipboard, targets, timestamp, multiple, incr, atomPair, integer, timeProperty;
    };
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        Bytes data;
        std::size_t offset = 0;
        bool finished = false;  // the closing empty chunk was written
        Clock::time_point deadline;
    };

    Owner(xcb_connection_t* connection, xcb_window_t window, const Atoms& atoms);

    // Host side.
    bool readCommands(int hostFd, int ackFd);
    std::optional<Acknowledgement> readText(int fd, std::size_t size);
    Acknowledgement execute(Command command, std::string payload);
    // One target that the selection answers, the type of the answer and its bytes.
    struct Offer {
        std::string target;
        std::string type;
        Bytes data;
    };
    static std::vector<Offer> offersOf(std::vector<Representation> representations);
    static std::vector<Offer> textOffers(Bytes utf8, bool ascii);
    Acknowledgement take(std::vector<Offer> offers);
    // The answers to every target, in place of what the selection held.
    void installAnswers(std::vector<Offer> offers);
    // The answers of a file list taken and acknowledged: built after the acknowledgement, so
    // that the host need not wait for them, and before any requestor is read.
    void buildPendingFileAnswers();
    Acknowledgement giveUp();

    // X side.
    // Asks for the server's time; the answer is awaited by serverTime or kept when it comes
    // to the main loop.
    void requestServerTime();
    std::optional<std::uint32_t> serverTime();
    xcb_generic_event_t* waitForEvent(bool (*matches)(xcb_generic_event_t*, const Owner&),
                                      Clock::time_point deadline);
    void dispatch(xcb_generic_event_t* event);
    void answer(const xcb_selection_request_event_t& request);
    bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property);
    bool convertMultiple(xcb_window_t requestor, xcb_atom_t property);
    void propertyChanged(const xcb_property_notify_event_t& event);
    void selectionCleared();
    void dropExpiredTransfers();
    std::optional<Clock::time_point> nextDeadline() const;
    bool stillOwner();
    std::size_t chunkSize();
    void internOnce(const std::vector<Offer>& offers);

    xcb_connection_t* connection_;
    xcb_window_t window_;
    Atoms atoms_;
    int pipeFd_ = -1;
    // What each target is answered with.
    struct Answer {
        xcb_atom_t type;
        Bytes data;
    };
    std::map<xcb_atom_t, Answer> answers_;
    std::string pendingFiles_;  // the payload of a file list whose answers are still to build
    std::map<std::string, xcb_atom_t> atomsByName_;
    std::vector<Transfer> transfers_;
    std::deque<xcb_generic_event_t*> heldEvents_;  // arrived while waiting for another
    bool owning_ = false;
    bool lost_ = false;  // another program took the selection
    std::uint32_t ownershipTime_ = 0;
    int ownClearsToCome_ = 0;  // selection-clear events that our own give-ups will bring
    bool serverTimeRequested_ = false;
    std::optional<std::uint32_t> prefetchedTime_;
    Clock::time_point prefetchedAt_;
    std::size_t chunkSize_ = 0;  // known once an answer needs it
};

}  // namespace tovra::x11::clipboard
