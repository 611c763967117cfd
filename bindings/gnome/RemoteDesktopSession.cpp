/*
 * Sends key presses and releases to Mutter through a RemoteDesktop session that is kept between
 * keys. postKeysym() holds mutex_ throughout, gets the object path from session(), which reuses or
 * creates one, and passes it to notify(). path_ and generation_ belong together: the path means
 * something only on the bus connection with that generation, so a changed count makes session()
 * start over.
 */
#include "RemoteDesktopSession.h"

#include "GnomeLog.h"
#include "SessionBus.h"

namespace tovra::gnome {

namespace {

constexpr char kService[] = "org.gnome.Mutter.RemoteDesktop";
constexpr char kSessionInterface[] = "org.gnome.Mutter.RemoteDesktop.Session";

// Method holds bare pointers, so the result borrows path's characters: path must outlive the call
// it is used in.
Method sessionMethod(const std::string& path, const char* member) {
    return {kService, path.c_str(), kSessionInterface, member};
}

}  // namespace

std::optional<std::string> RemoteDesktopSession::session() {
    SessionBus& bus = sessionBus();
    const std::uint64_t generation = bus.generation();
    if (!path_.empty() && generation == generation_) {
        return path_;
    }
    path_.clear();
    const Reply created = bus.call({kService, "/org/gnome/Mutter/RemoteDesktop",
                                    "org.gnome.Mutter.RemoteDesktop", "CreateSession"});
    const char* path = nullptr;
    if (created.failed() || !readBasic(created.message.get(), 'o', &path)) {
        if (!created.serviceGone && !created.broken) {  // else the bus logged the outage
            gnomeLog("GNOME: no RemoteDesktop session: " + created.error);
        }
        return std::nullopt;
    }
    const std::string made = path;
    const Reply started = bus.call(sessionMethod(made, "Start"));
    if (started.failed()) {
        gnomeLog("GNOME: the RemoteDesktop session did not start: " + started.error);
        // The session exists but does not run, and its path is not kept, so this is the last
        // chance to end it; the reply does not matter.
        bus.call(sessionMethod(made, "Stop"));
        return std::nullopt;
    }
    path_ = made;
    generation_ = bus.generation();  // the connection the session was made on
    return path_;
}

Reply RemoteDesktopSession::notify(const std::string& path, std::uint32_t keysym, bool down) {
    return sessionBus().call(
        sessionMethod(path, "NotifyKeyboardKeysym"), [keysym, down](sd_bus_message* message) {
            return sd_bus_message_append(message, "ub", keysym, static_cast<int>(down));
        });
}

void RemoteDesktopSession::postKeysym(std::uint32_t keysym, bool down, const char* name) {
    const std::lock_guard lock(mutex_);
    std::optional<std::string> path = session();
    if (!path) {
        return;
    }
    Reply reply = notify(*path, keysym, down);
    // Say the session was made on generation 1 and the connection broke: call() retried on
    // generation 2, where Mutter no longer has that path, so the key needs a new session and is
    // sent once more.
    if (reply.failed() && sessionBus().generation() != generation_) {
        // The connection was renewed within the call, and the session ended with the old one.
        path_.clear();
        path = session();
        if (!path) {
            return;
        }
        reply = notify(*path, keysym, down);
    }
    if (reply.failed()) {
        if (!reply.serviceGone && !reply.broken) {  // else the bus logged the outage
            gnomeLog("GNOME: Mutter refused key " + std::string(name) + ": " + reply.error);
        }
        // Forgetting the path makes the next key create a session, even when the connection is
        // still the same.
        path_.clear();
    }
}

RemoteDesktopSession& remoteDesktop() {
    static RemoteDesktopSession session;
    return session;
}

}  // namespace tovra::gnome
