#pragma once
// A RemoteDesktop session of Mutter's (org.gnome.Mutter.RemoteDesktop), made on first use on the
// module's bus connection and made again when that connection was renewed: Mutter ends a session
// when the connection that made it goes. Under GNOME Shell a running session shows the
// screen-sharing indicator in the top bar.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "SessionBus.h"

namespace tovra::gnome {

class RemoteDesktopSession {
  public:
    // Presses or releases the key of a keysym; logs when the session cannot be had.
    void postKeysym(std::uint32_t keysym, bool down, const char* name);

  private:
    std::optional<std::string> session();  // the caller holds mutex_
    static Reply notify(const std::string& path, std::uint32_t keysym, bool down);

    std::mutex mutex_;
    std::string path_;
    std::uint64_t generation_ = 0;
};

RemoteDesktopSession& remoteDesktop();

}  // namespace tovra::gnome
