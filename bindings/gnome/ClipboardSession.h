#pragma once
// Mutter's clipboard as a RemoteDesktop session with the clipboard enabled sees it, on a
// connection of the clipboard's own that a thread serves: it counts SelectionOwnerChanged (the
// watcher's change count) and answers SelectionTransfer while our copy is on the clipboard.
// Reads and writes from the host's threads share the connection under one lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ClipboardFormats.h"  // bindings/x11: the MIME types and their encodings
#include "SessionBus.h"

namespace tovra::gnome {

using x11::clipboard::Representation;

class ClipboardSession {
  public:
    ClipboardSession() = default;
    ClipboardSession(const ClipboardSession&) = delete;
    ClipboardSession& operator=(const ClipboardSession&) = delete;
    ~ClipboardSession();

    // Owner changes seen so far (our own copies and clears among them).
    std::int64_t changeCount();
    // The bytes of the first of the MIME types the clipboard offers, within kReadDeadline; none
    // with the reason when it offers none of them or nothing came.
    std::optional<std::string> read(const std::vector<std::string>& mimeTypes,
                                    std::string& failure);
    // Puts our copy on the clipboard, served from memory while this process runs.
    bool own(std::vector<Representation> representations, std::string& failure);

    // Forgets our copy: a program of ours serves it now.
    void disown();
    // Returns once our copy is no longer on the clipboard (another copy replaced it, or the
    // session or the bus ended): what the owner program waits for.
    void waitWhileOurs();

    // Empties the clipboard as far as Mutter lets us: it takes no copy without a type, so ours
    // is an empty text. (Ending the session would leave the clipboard without an owner, but
    // Mutter tells of that late, after the copy that follows a clear, and under GNOME Shell each
    // new session shows the screen-sharing indicator again.)
    bool clear(std::string& failure);

  private:
    bool ready(std::string& failure);                                 // the caller holds mutex_
    bool open(std::string& failure);                                  // the caller holds mutex_
    void close();                                                     // the caller holds mutex_
    Reply call(const char* member, const Arguments& arguments = {});  // the caller holds mutex_
    void serve();
    static int ownerChanged(sd_bus_message* message, void* self, sd_bus_error*);
    static int transferAsked(sd_bus_message* message, void* self, sd_bus_error*);
    void transfer(const std::string& mimeType, std::uint32_t serial);

    std::mutex mutex_;
    BusPtr bus_;
    std::string path_;
    sd_bus_slot* ownerSlot_ = nullptr;
    sd_bus_slot* transferSlot_ = nullptr;
    bool ours_ = false;       // our copy is on the clipboard, or about to be
    bool confirmed_ = false;  // Mutter has told us that it is
    std::vector<Representation> served_;
    std::atomic<std::int64_t> count_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

inline constexpr std::chrono::milliseconds kReadDeadline{1000};

// The reasons of a read that found none of the types: an answer, not a failure to log.
inline constexpr char kNoSuchType[] = "the clipboard holds no such type";
inline constexpr char kNotInOurCopy[] = "our copy has none of the types";
inline bool foundNoSuchType(const std::string& failure) {
    return failure == kNoSuchType || failure == kNotInOurCopy;
}

ClipboardSession& clipboardSession();

}  // namespace tovra::gnome
