#pragma once
// The compositor's toplevel windows through wlroots' foreign-toplevel management
// (zwlr_foreign_toplevel_manager_v1): each one's app id, title and whether it is activated (has
// the focus). The protocol tells no process id and no icon.
#include <memory>
#include <string>
#include <vector>

#include "WaylandConnection.h"

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace tovra::wlroots {

class Toplevels;

struct Toplevel {
    Toplevels* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* proxy = nullptr;
    std::string appId;
    std::string title;
    bool activated = false;
    bool described = false;  // its first done event came
    // Pending until the next done event, as the protocol's state is double-buffered.
    std::string pendingAppId, pendingTitle;
    bool pendingActivated = false;
};

class Toplevels {
  public:
    explicit Toplevels(wayland::Connection& connection);
    Toplevels(const Toplevels&) = delete;
    Toplevels& operator=(const Toplevels&) = delete;
    ~Toplevels();

    bool available() const { return manager_ != nullptr; }
    // In the order the compositor announced them (the order they were mapped).
    const std::vector<std::unique_ptr<Toplevel>>& toplevels() const { return toplevels_; }

    // Listener plumbing.
    void added(zwlr_foreign_toplevel_handle_v1* proxy);
    void closed(Toplevel& toplevel);
    void finished();

  private:
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    std::vector<std::unique_ptr<Toplevel>> toplevels_;
};

}  // namespace tovra::wlroots
