#include "DataControlPasteboard.h"

#include <algorithm>

#include "ClipboardOwnerProcess.h"
#include "DataControl.h"
#include "Url.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace tovra::wayland {

namespace {

using namespace clipboard;

// A read's whole exchange, as on X: long enough for a busy client, short enough for a host.
constexpr auto kReadDeadline = std::chrono::seconds(1);
// How long a write or clear waits to see its own change counted.
constexpr auto kOwnChangeLimit = std::chrono::seconds(1);

const std::vector<std::string_view> kTextTypes = {kTextPlainUtf8, kUtf8String, kTextPlain,
                                                  kTextTarget};

}  // namespace

DataControlPasteboard::DataControlPasteboard(std::function<void(const std::string&)> log)
    : log_(std::move(log)) {}

DataControlPasteboard::~DataControlPasteboard() = default;

void DataControlPasteboard::logFailure(const std::string& what, const std::string& reason) {
    const std::string line = "Wayland clipboard: " + what + ": " + reason;
    const auto now = std::chrono::steady_clock::now();
    if (line == lastFailure_ && now - lastFailureTime_ < std::chrono::seconds(1)) {
        return;
    }
    lastFailure_ = line;
    lastFailureTime_ = now;
    log_(line);
}

DataControl* DataControlPasteboard::control(std::string& reason) {
    if (control_ && (control_->connection().broken() || control_->finished())) {
        control_.reset();
    }
    if (control_ && !control_->connection().roundtrip()) {
        const bool stuck = control_->connection().timedOut();
        reason = control_->connection().failure();
        control_.reset();
        if (stuck) {
            return nullptr;  // a second wait for the same compositor would double the call's
        }
        // gone since the last call: a new compositor may be there
    }
    if (!control_) {
        control_ = DataControl::open(reason);
    }
    return control_.get();
}

std::optional<std::string> DataControlPasteboard::read(
    const std::vector<std::string_view>& preferred) {
    const std::lock_guard lock(mutex_);
    std::string reason;
    DataControl* clipboard = control(reason);
    if (clipboard == nullptr) {
        logFailure("nothing was read", reason);
        return std::nullopt;
    }
    const std::optional<std::vector<std::string>> offered = clipboard->selectionTypes();
    if (!offered) {
        return std::nullopt;
    }
    for (const std::string_view type : preferred) {
        if (std::find(offered->begin(), offered->end(), type) != offered->end()) {
            return clipboard->receive(std::string(type), Clock::now() + kReadDeadline);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> DataControlPasteboard::readUris() {
    if (const std::optional<std::string> list = read({kUriList})) {
        return parseUriList(*list);
    }
    if (const std::optional<std::string> copied = read({kGnomeCopiedFiles})) {
        return parseGnomeCopiedFiles(*copied);
    }
    return std::nullopt;
}

std::vector<platform::PasteboardItem> DataControlPasteboard::items() {
    std::vector<platform::PasteboardItem> items;
    // Each URI is one item of the file-URL type, remote ones too: the library's rules for file
    // URLs then decide what is a file.
    for (std::string& uri : readUris().value_or(std::vector<std::string>{})) {
        items.push_back({{{platform::kPasteboardTypeFileUrl, std::move(uri)}}});
    }
    return items;
}

std::optional<std::string> DataControlPasteboard::stringForType(std::string_view type) {
    if (type == platform::kPasteboardTypeFileUrl) {
        const std::optional<std::vector<std::string>> uris = readUris();
        return uris && !uris->empty() ? std::optional<std::string>(uris->front()) : std::nullopt;
    }
    if (type == platform::kPasteboardTypeString) {
        return read(kTextTypes);
    }
    return std::nullopt;
}

bool DataControlPasteboard::askOwner(Command command, std::string_view payload,
                                     std::string& reason) {
    if (owner_ && owner_->ended()) {
        owner_.reset();
    }
    // A clear needs no new program: without one of ours running, the clipboard is not ours.
    if (!owner_ && command == Command::kSet) {
        owner_ = OwnerProcess::start(reason);
    }
    if (!owner_) {
        return false;
    }
    if (!owner_->send(command, payload, reason)) {
        owner_.reset();
        return false;
    }
    return true;
}

void DataControlPasteboard::clearContents() {
    const std::lock_guard lock(mutex_);
    std::string reason;
    DataControl* clipboard = control(reason);
    if (clipboard == nullptr) {
        logFailure("the clipboard was not cleared", reason);
        return;
    }
    if (!clipboard->selectionTypes()) {
        return;  // empty already: the compositor would tell of no change
    }
    const std::int64_t before = watcher_.count();
    // Our own contents are given up by the program that holds them, which stays for the next
    // copy; anyone else's through our connection.
    if (!askOwner(Command::kClear, {}, reason)) {
        zwlr_data_control_device_v1_set_selection(clipboard->device(), nullptr);
        if (!clipboard->connection().roundtrip()) {
            logFailure("the clipboard was not cleared", clipboard->connection().failure());
            return;
        }
    }
    watcher_.waitBeyond(before, kOwnChangeLimit);
}

bool DataControlPasteboard::write(const std::vector<Representation>& contents) {
    const std::lock_guard lock(mutex_);
    std::string reason;
    // Without a compositor the owner program could only fail, later and saying less.
    if (control(reason) == nullptr) {
        logFailure("nothing was put on the clipboard", reason);
        return false;
    }
    const std::int64_t before = watcher_.count();
    const std::string payload = encodeRepresentations(contents);
    // A program that ended meanwhile (its compositor went away) is replaced once.
    if (!askOwner(Command::kSet, payload, reason) && !askOwner(Command::kSet, payload, reason)) {
        logFailure("nothing was put on the clipboard", reason);
        return false;
    }
    watcher_.waitBeyond(before, kOwnChangeLimit);
    return true;
}

bool DataControlPasteboard::setStringForType(const std::string& value, std::string_view type) {
    if (type != platform::kPasteboardTypeString) {
        return false;
    }
    return write(textRepresentations(value));
}

bool DataControlPasteboard::writeUrls(const std::vector<platform::Url>& urls) {
    std::vector<std::string> uris;
    std::vector<std::string> paths;
    for (const platform::Url& url : urls) {
        uris.push_back(url.text);
        if (common::isFileUrl(url.text)) {
            if (std::optional<std::string> path = common::urlPath(url.text)) {
                paths.push_back(std::move(*path));
            }
        }
    }
    return write(fileRepresentations(uris, paths));
}

}  // namespace tovra::wayland
