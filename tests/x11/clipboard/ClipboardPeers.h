#pragma once
// Other X programs on the clipboard, for the X11 clipboard tests: xclip and xsel as owners and
// readers, and a bare XCB requestor for what those two cannot do (stall, ask for MULTIPLE).
#include <sys/types.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovra::x11test {

// A peer that was given input on its standard input and whose output goes to /dev/null (a
// peer that forks to serve a selection would keep a pipe open). Stopped by pid when it goes.
class Peer {
  public:
    Peer(const std::string& display, const std::vector<std::string>& arguments,
         const std::string& input);
    Peer(Peer&& other) noexcept;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer();

    pid_t pid() const { return pid_; }
    // The exit status once it ends; -1 when it has not ended in time.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void pause();

  private:
    pid_t pid_ = -1;
};

// xclip -i on the CLIPBOARD selection with the given target; returns once xclip serves it (its
// child keeps serving until another program takes the selection), throws when it never does.
void copyWithXclip(const std::string& display, const std::string& input,
                   const std::string& target = "UTF8_STRING");
// What xclip -o reads for the target; none when xclip fails or has not ended within timeout.
std::optional<std::string> pasteWithXclip(
    const std::string& display, const std::string& target = "UTF8_STRING",
    std::chrono::milliseconds timeout = std::chrono::seconds(10));
std::optional<std::string> pasteWithXsel(const std::string& display);

// A bare XCB client that converts the CLIPBOARD selection into a property of its own window.
class Requestor {
  public:
    explicit Requestor(const std::string& display);
    ~Requestor();
    Requestor(const Requestor&) = delete;
    Requestor& operator=(const Requestor&) = delete;

    xcb_atom_t atom(const std::string& name);
    // Asks for target into property and waits for the owner's answer; the property it was
    // written to, or none when refused or not answered in time.
    std::optional<xcb_atom_t> convert(xcb_atom_t target, xcb_atom_t property);
    // The property's type and bytes, left in place.
    std::pair<xcb_atom_t, std::string> property(xcb_atom_t property);
    void setProperty(xcb_atom_t property, xcb_atom_t type, const std::vector<xcb_atom_t>& values);
    // The window that owns the CLIPBOARD selection now; XCB_NONE when none does.
    xcb_window_t selectionOwner();

  private:
    xcb_connection_t* connection_;
    xcb_window_t window_;
};

// An owner of the CLIPBOARD selection that answers as a test says, on a thread of its own: each
// target with a property of the given type, format and bytes (TARGETS lists them), or every
// conversion by an INCR transfer of `chunk` bytes a chunk, finite or without end.
class FakeOwner {
  public:
    struct Answer {
        std::string type;
        int format = 8;
        std::string bytes;
    };
    struct Incr {
        std::size_t chunk = 0;
        int chunks = -1;                     // -1: without end
        std::chrono::milliseconds pause{0};  // before each chunk
    };
    FakeOwner(const std::string& display, std::map<std::string, Answer> answers);
    FakeOwner(const std::string& display, Incr incr);
    ~FakeOwner();
    FakeOwner(const FakeOwner&) = delete;
    FakeOwner& operator=(const FakeOwner&) = delete;

    int chunksSent() const { return chunksSent_.load(); }

  private:
    FakeOwner(const std::string& display, std::map<std::string, Answer> answers,
              std::optional<Incr> incr);
    void serve();
    void answer(const xcb_selection_request_event_t& request);
    void nextChunk(const xcb_property_notify_event_t& event);
    xcb_atom_t atom(const std::string& name);

    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
    std::map<std::string, Answer> answers_;
    std::optional<Incr> incr_;
    xcb_window_t requestor_ = 0;
    xcb_atom_t property_ = 0;
    std::atomic<int> chunksSent_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace tovra::x11test
