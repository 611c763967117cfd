#include "X11Pasteboard.h"

#include <algorithm>

#include "ClipboardOwnerProcess.h"
#include "Platform.h"
#include "SelectionConnection.h"
#include "SelectionReader.h"
#include "Url.h"
#include "Utf8.h"
#include "X11Log.h"

namespace tovra::x11 {

using namespace clipboard;

std::optional<platform::Url> X11Urls::urlWithString(const std::string& text) {
    if (!common::isWellFormedUrl(text)) {
        return std::nullopt;
    }
    return platform::Url{text};
}

std::optional<platform::Url> X11Urls::fileUrlWithPath(const std::string& path) {
    std::optional<std::string> url = common::fileUrlFromPath(path);
    if (!url) {
        return std::nullopt;
    }
    return platform::Url{std::move(*url)};
}

bool X11Urls::isFileUrl(const platform::Url& url) {
    return common::isFileUrl(url.text);
}

std::optional<std::string> X11Urls::path(const platform::Url& url) {
    return common::urlPath(url.text);
}

std::optional<std::string> X11Urls::stringWithUtf8(const char* bytes) {
    if (bytes == nullptr) {
        return std::nullopt;
    }
    const std::string_view text(bytes);
    if (!platform::isValidUtf8(text)) {
        return std::nullopt;
    }
    return std::string(text);
}

X11Pasteboard::X11Pasteboard() = default;
X11Pasteboard::~X11Pasteboard() = default;

void X11Pasteboard::logFailure(const std::string& what, const std::string& reason) {
    std::string line = "X11 clipboard: " + what + ": " + reason;
    // A host that polls without a server gets the outage's lines once, not once a poll.
    if (outageLines_.size() >= kLinesPerOutage ||
        std::find(outageLines_.begin(), outageLines_.end(), line) != outageLines_.end()) {
        return;
    }
    x11Log(line);
    outageLines_.push_back(std::move(line));
}

void X11Pasteboard::logWriteFailure(const std::string& reason) {
    // A copy is a clear, then a write: when the clear already said why, the copy logs once.
    if (clearFailure_ == reason) {
        return;
    }
    logFailure("nothing was put on the clipboard", reason);
}

SelectionConnection* X11Pasteboard::selection(std::string& reason) {
    // A connection kept from a server that has gone since (restarted, say) is opened afresh
    // before it is used, so that the read gets what the server now has.
    if (selection_ && (selection_->broken() || socketHungUp(selection_->get()))) {
        selection_.reset();
    }
    if (!selection_) {
        selection_ = SelectionConnection::open(reason);
    }
    return selection_.get();
}

std::optional<std::string> X11Pasteboard::stringForType(std::string_view type) {
    if (type == platform::kPasteboardTypeFileUrl) {
        const std::optional<std::vector<std::string>> uris = readUris();
        if (!uris || uris->empty()) {
            return std::nullopt;
        }
        return uris->front();
    }
    if (type != platform::kPasteboardTypeString) {
        return std::nullopt;
    }
    return readSelection("no text read", readText);
}

template <typename T>
std::optional<T> X11Pasteboard::readSelection(const char* what,
                                              ReadResult<T> (*read)(SelectionConnection&)) {
    const std::lock_guard lock(mutex_);
    settleOwner();
    std::string reason;
    SelectionConnection* connection = selection(reason);
    if (connection == nullptr) {
        logFailure(what, reason);
        return std::nullopt;
    }
    ReadResult<T> result = read(*connection);
    if (result.failure.empty()) {
        outageEnded();
    } else {
        logFailure(what, result.failure);
    }
    return std::move(result.value);
}

std::optional<std::vector<std::string>> X11Pasteboard::readUris() {
    return readSelection("no files read", clipboard::readUris);
}

std::vector<platform::PasteboardItem> X11Pasteboard::items() {
    std::vector<platform::PasteboardItem> items;
    // Each URI is one item of the file-URL type, remote ones too: the library's rules for file
    // URLs then decide what is a file.
    for (std::string& uri : readUris().value_or(std::vector<std::string>{})) {
        items.push_back({{{platform::kPasteboardTypeFileUrl, std::move(uri)}}});
    }
    return items;
}

std::optional<std::vector<std::string>> X11Pasteboard::filePaths() {
    std::vector<std::string> paths;
    for (const std::string& uri : readUris().value_or(std::vector<std::string>{})) {
        // The path's parse also tells a well-formed URL; the scheme is checked without one.
        if (common::isFileUrl(uri)) {
            if (std::optional<std::string> path = common::urlPath(uri)) {
                paths.push_back(std::move(*path));
            }
        }
    }
    return paths;
}

std::optional<std::string> X11Pasteboard::joinedFilePaths() {
    return readSelection("no files read", readFilePaths).value_or(std::string());
}

void X11Pasteboard::clearContents() {
    const std::lock_guard lock(mutex_);
    count_.ownChangeBegan();
    std::string reason;
    std::optional<OwnerChange> cleared;
    // The owner program gives up the selection at the time it took it, so the report of the
    // clear is known without waiting for the program: the write that follows a clear does not
    // wait twice.
    if (owner_ && ownedSince_ && owner_->post(Command::kClear, {}, reason)) {
        cleared = OwnerChange{XCB_NONE, *ownedSince_};
    }
    ownedSince_.reset();
    if (!cleared) {
        cleared = clearOnOurConnection(reason);
    }
    count_.ownChangeEnded(cleared);
    clearFailure_.reset();
    if (!cleared) {
        logFailure("the clipboard was not cleared", reason);
        clearFailure_ = reason;
    } else {
        outageEnded();
    }
}

void X11Pasteboard::settleOwner() {
    if (owner_) {
        owner_->settle();
    }
}

std::optional<OwnerChange> X11Pasteboard::clearOnOurConnection(std::string& reason) {
    settleOwner();
    SelectionConnection* connection = selection(reason);
    if (connection == nullptr) {
        return std::nullopt;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    const std::optional<std::uint32_t> time = connection->serverTime(deadline);
    const xcb_atom_t selectionAtom = connection->atom("CLIPBOARD");
    if (!time || selectionAtom == XCB_ATOM_NONE) {
        reason = "the X server did not answer in time";
        return std::nullopt;
    }
    const std::optional<bool> given = carriedOutBefore(
        connection->get(),
        xcb_set_selection_owner_checked(connection->get(), XCB_NONE, selectionAtom, *time),
        deadline);
    if (!given) {
        reason = "the X server did not answer in time";
        return std::nullopt;
    }
    if (!*given || connection->broken()) {
        reason = "the X server refused to give the selection up";
        return std::nullopt;
    }
    return OwnerChange{XCB_NONE, *time};
}

bool X11Pasteboard::setStringForType(const std::string& value, std::string_view type) {
    if (type != platform::kPasteboardTypeString) {
        return false;
    }
    return write(Command::kSetText, value);
}

bool X11Pasteboard::replaceWithUtf8String(const char* utf8, std::string_view type) {
    if (utf8 == nullptr || type != platform::kPasteboardTypeString) {
        return false;
    }
    return write(Command::kSetText, utf8);
}

bool X11Pasteboard::writeUrls(const std::vector<platform::Url>& urls) {
    // encodeUris's payload, made from the URLs where they lie.
    std::size_t size = 0;
    for (const platform::Url& url : urls) {
        size += url.text.size() + 1;
    }
    std::string payload;
    payload.reserve(size);
    for (const platform::Url& url : urls) {
        payload.append(url.text).append(1, '\0');
    }
    return write(Command::kSetFiles, payload);
}

bool X11Pasteboard::write(Command command, std::string_view payload) {
    const std::lock_guard lock(mutex_);
    // The owner program checks that a text is UTF-8 as it reads it, while the bytes are in its
    // cache; a text that would start the program is checked here, so that none starts for it.
    if (command == Command::kSetText && (!owner_ || owner_->ended()) &&
        !platform::isValidUtf8(payload)) {
        return false;
    }
    std::string reason;
    // Without a server the owner program could only fail, later and without naming the display.
    if (selection(reason) == nullptr) {
        logWriteFailure(reason);
        clearFailure_.reset();
        return false;
    }
    count_.ownChangeBegan();
    const std::optional<OwnerChange> written = askOwner(command, payload, reason);
    count_.ownChangeEnded(written);
    if (!written && reason == kNotUtf8Reason) {
        return false;  // refused: the program still serves what it held
    }
    if (!written) {
        ownedSince_.reset();
        logWriteFailure(reason);
        clearFailure_.reset();
        return false;
    }
    clearFailure_.reset();
    ownedSince_ = written->timestamp;
    outageEnded();
    return true;
}

std::optional<OwnerChange> X11Pasteboard::askOwner(Command command, std::string_view payload,
                                                   std::string& reason) {
    // The running program is reused while it lives: it ends when another program takes the
    // selection. One that ended just as we reached it is started afresh, once.
    for (;;) {
        bool started = false;
        if (!owner_ || owner_->ended()) {
            owner_ = OwnerProcess::start(reason);
            if (!owner_) {
                return std::nullopt;
            }
            started = true;
        }
        const std::optional<Acknowledgement> acknowledged = owner_->send(command, payload, reason);
        if (acknowledged && acknowledged->done) {
            return OwnerChange{acknowledged->owner, acknowledged->timestamp};
        }
        if (acknowledged) {
            reason = acknowledged->reason;
            return std::nullopt;
        }
        if (started) {
            return std::nullopt;
        }
    }
}

}  // namespace tovra::x11
