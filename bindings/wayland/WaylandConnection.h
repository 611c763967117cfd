#pragma once
// One client connection to the compositor that $WAYLAND_DISPLAY names (libwayland resolves it
// against $XDG_RUNTIME_DIR), with its registry. Every wait on it ends at a deadline: a compositor
// that stops answering makes the connection broken, never a call that hangs. Not thread-safe: its
// owner serialises the use.
#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::wayland {

using Clock = std::chrono::steady_clock;

// How long one exchange with the compositor may take before we count it as gone.
inline constexpr std::chrono::milliseconds kExchangeDeadline{1000};

// A proxy of a generated interface, destroyed with the interface's own destructor request.
template <auto Destroy>
struct ProxyDeleter {
    template <class T>
    void operator()(T* proxy) const noexcept {
        Destroy(proxy);
    }
};
template <class T, auto Destroy>
using Proxy = std::unique_ptr<T, ProxyDeleter<Destroy>>;

// How a connection reaches the compositor: a new display, or null with the reason in why.
using Connector = wl_display* (*)(std::string& why);
// A module that opens the compositor's socket itself (libwayland's own connect would take
// $WAYLAND_SOCKET, the host's descriptor) sets its connector once, before any connection opens.
void useConnector(Connector connector);

struct Global {
    std::uint32_t name = 0;
    std::string interface;
    std::uint32_t version = 0;
};

class Connection {
  public:
    // Told of every global as it comes and goes, also of those of the first registry reply.
    using GlobalListener = std::function<void(const Global& global, bool added)>;

    // Connects and reads the registry; null when there is no compositor to reach in time (the
    // reason in *why).
    static std::unique_ptr<Connection> open(std::string* why,
                                            Clock::duration deadline = kExchangeDeadline);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    wl_display* display() const { return display_; }
    const std::vector<Global>& globals() const { return globals_; }
    const Global* global(std::string_view interface) const;
    // Binds the first global of the interface at the lower of version and its own; null when
    // the compositor has none.
    void* bind(const wl_interface* interface, std::uint32_t version) const;
    void* bindGlobal(const Global& global, const wl_interface* interface,
                     std::uint32_t version) const;
    void setGlobalListener(GlobalListener listener) { listener_ = std::move(listener); }

    // Dispatches events until done() holds or the deadline passes; false on the deadline or
    // when the connection broke.
    bool dispatchUntil(const std::function<bool()>& done, Clock::time_point deadline);
    // All that the compositor had to say about our requests so far, within the deadline.
    bool roundtrip(Clock::time_point deadline);
    bool roundtrip() { return roundtrip(Clock::now() + kExchangeDeadline); }
    // Only what has already arrived, without waiting; false when the connection broke.
    bool dispatchPending();

    bool broken() const { return broken_; }
    // Broken because the compositor did not answer in time (it is there, but stuck).
    bool timedOut() const { return timedOut_; }
    const std::string& failure() const { return failure_; }

  private:
    explicit Connection(wl_display* display);
    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name,
                         const char* interface, std::uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);
    bool fail(const std::string& why);
    bool flush(Clock::time_point deadline);
    bool readWithin(Clock::time_point deadline, bool* timedOut);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    std::vector<Global> globals_;
    GlobalListener listener_;
    bool broken_ = false;
    bool timedOut_ = false;
    std::string failure_;
};

}  // namespace tovra::wayland
