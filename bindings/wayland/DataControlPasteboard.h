#pragma once
// The general pasteboard on a compositor with wlroots' data-control: the seat's selection,
// shared with every other client. Reads take the selection on a connection of the clipboard's
// own, within about a second overall (a source that stalls gives nothing); our copies are served
// by an owner program (ClipboardOwnerProcess.h), one for all our copies while it runs, which keeps
// serving after the host has exited;
// the change count is the watcher's (SelectionWatcher.h), and our own writes and clears are
// counted before they return.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ClipboardFormats.h"
#include "Pasteboard.h"
#include "SelectionWatcher.h"
#include "WaylandUrls.h"

namespace tovra::wayland {

class DataControl;
namespace clipboard {
class OwnerProcess;
}

class DataControlPasteboard : public platform::Pasteboard {
  public:
    // log writes one line of the module's.
    explicit DataControlPasteboard(std::function<void(const std::string&)> log);
    ~DataControlPasteboard() override;

    std::int64_t changeCount() override { return watcher_.count(); }
    std::vector<platform::PasteboardItem> items() override;
    std::optional<std::string> stringForType(std::string_view type) override;
    void clearContents() override;
    bool setStringForType(const std::string& value, std::string_view type) override;
    bool writeUrls(const std::vector<platform::Url>& urls) override;
    platform::Urls& urls() override { return urls_; }

  private:
    // The clipboard's connection, opened again when the old one broke; null, with the reason,
    // when there is no compositor with data-control.
    DataControl* control(std::string& reason);
    // The selection's bytes in the first of the types it offers; none without a selection or
    // when its source does not send in time.
    std::optional<std::string> read(const std::vector<std::string_view>& preferred);
    std::optional<std::vector<std::string>> readUris();
    bool write(const std::vector<clipboard::Representation>& contents);
    // Hands the command to the running owner program, or to a new one; false with the reason.
    bool askOwner(clipboard::Command command, std::string_view payload, std::string& reason);
    // One line per failure; the same line again within a second is not repeated, so that a host
    // polling without a compositor does not flood the log.
    void logFailure(const std::string& what, const std::string& reason);

    std::function<void(const std::string&)> log_;
    WaylandUrls urls_;
    SelectionWatcher watcher_;
    std::mutex mutex_;  // the connection, one call at a time
    std::unique_ptr<DataControl> control_;
    std::unique_ptr<clipboard::OwnerProcess> owner_;  // while it runs
    std::string lastFailure_;
    std::chrono::steady_clock::time_point lastFailureTime_;
};

}  // namespace tovra::wayland
