#pragma once
// Other X programs on the clipboard, for the X11 clipboard tests: xclip and xsel as owners and
// readers, and a bare XCB requestor for what those two cannot do (stall, ask for MULTIPLE).
#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <string>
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

// xclip -i on the CLIPBOARD selection with the given target; returns when xclip's parent has
// exited (its child keeps serving until another program takes the selection).
void copyWithXclip(const std::string& display, const std::string& input,
                   const std::string& target = "UTF8_STRING");
// What xclip -o reads for the target; none when xclip fails.
std::optional<std::string> pasteWithXclip(const std::string& display,
                                          const std::string& target = "UTF8_STRING");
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

}  // namespace tovra::x11test
