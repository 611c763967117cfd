#pragma once
// The general pasteboard on X: the CLIPBOARD selection, shared with every other X program. Reads
// convert the selection on a connection of the clipboard's own; writes are served by the owner
// program, which keeps serving after the host has exited; the change count comes from the
// selection watcher and our own writes and clears.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ClipboardChangeCount.h"
#include "ClipboardFormats.h"
#include "ForkSafeMutex.h"
#include "Pasteboard.h"
#include "SelectionWatcher.h"

namespace tovra::x11 {

namespace clipboard {
class OwnerProcess;
class SelectionConnection;
template <typename T>
struct ReadResult;
}  // namespace clipboard

class X11Urls : public platform::Urls {
  public:
    std::optional<platform::Url> urlWithString(const std::string& text) override;
    std::optional<platform::Url> fileUrlWithPath(const std::string& path) override;
    bool isFileUrl(const platform::Url& url) override;
    std::optional<std::string> path(const platform::Url& url) override;
    std::optional<std::string> stringWithUtf8(const char* bytes) override;
};

class X11Pasteboard : public platform::Pasteboard {
  public:
    X11Pasteboard();
    ~X11Pasteboard() override;

    std::int64_t changeCount() override {
        watcher_.ensureWatching();
        return count_.value();
    }
    std::vector<platform::PasteboardItem> items() override;
    // The URI list's file URLs decoded as they are split, each parsed once: no items are made.
    std::optional<std::vector<std::string>> filePaths() override;
    // The same, decoded straight into the one text that joins them: no URI or path is copied.
    std::optional<std::string> joinedFilePaths() override;
    std::optional<std::string> stringForType(std::string_view type) override;
    void clearContents() override;
    bool setStringForType(const std::string& value, std::string_view type) override;
    bool writeUrls(const std::vector<platform::Url>& urls) override;
    // Taking the selection replaces what another program offered: no clear comes first, so a
    // write that cannot be served leaves the clipboard as it was.
    bool replaceWithString(const std::string& value, std::string_view type) override {
        return setStringForType(value, type);
    }
    bool replaceWithUrls(const std::vector<platform::Url>& urls) override {
        return writeUrls(urls);
    }
    // X's text is UTF-8: the host's bytes go to the owner program as they lie, uncopied, and are
    // checked once (by the program as it reads them, or here when the program must start).
    bool replaceWithUtf8String(const char* utf8, std::string_view type) override;
    platform::Urls& urls() override { return urls_; }

  private:
    // The clipboard's connection, opened again when the old one broke or its server hung up;
    // null, with the reason, when there is no usable server.
    clipboard::SelectionConnection* selection(std::string& reason);
    // One read of the clipboard on its connection, a failure logged as what.
    template <typename T>
    std::optional<T> readSelection(
        const char* what, clipboard::ReadResult<T> (*read)(clipboard::SelectionConnection&));
    std::optional<std::vector<std::string>> readUris();
    // Hands the contents to the owner program, reusing the running one; false (one log line
    // written, the count unchanged) when nothing was put on the clipboard.
    bool write(clipboard::Command command, std::string_view payload);
    std::optional<clipboard::OwnerChange> askOwner(clipboard::Command command,
                                                   std::string_view payload, std::string& reason);
    std::optional<clipboard::OwnerChange> clearOnOurConnection(std::string& reason);
    // Reads and clears of our own see what the commands posted to the owner program did.
    void settleOwner();
    // One line per failure and outage: an outage lasts from a failure to the next exchange that
    // works, and logs each of its lines once and at most kLinesPerOutage lines, however many
    // threads poll and whatever they fail at.
    void logFailure(const std::string& what, const std::string& reason);
    void outageEnded() { outageLines_.clear(); }
    // A write's failure, unless the clear before it failed for the same reason and said so.
    void logWriteFailure(const std::string& reason);

    X11Urls urls_;
    clipboard::ClipboardChangeCount count_;
    clipboard::SelectionWatcher watcher_{count_};
    // The connection and the owner program, one call at a time; a child forked during a read
    // still reads.
    common::ForkSafeMutex mutex_;
    std::unique_ptr<clipboard::SelectionConnection> selection_;
    std::unique_ptr<clipboard::OwnerProcess> owner_;
    // The time at which the owner program last took the selection for us, while it holds it.
    std::optional<std::uint32_t> ownedSince_;
    static constexpr std::size_t kLinesPerOutage = 4;
    std::vector<std::string> outageLines_;  // the lines this outage has logged
    // Why the last clear failed: the write that follows it in the same copy says no more.
    std::optional<std::string> clearFailure_;
};

}  // namespace tovra::x11
