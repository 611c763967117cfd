/*
 * Implements URL checks and the clipboard on top of a shared clipboard session. Reads ask the
 * session for particular types, with readUris serving both items and stringForType. Writes prepare
 * the same content twice, as a command for an owner program and as representations this process
 * can serve if the hand-over fails. Failures are logged through logFailure, except that a read
 * finding no such type is an ordinary empty result.
 */
#include "GnomePasteboard.h"

#include "ClipboardOwner.h"
#include "ClipboardSession.h"
#include "GnomeLog.h"
#include "Url.h"
#include "Utf8.h"

namespace tovra::gnome {

std::optional<platform::Url> GnomeUrls::urlWithString(const std::string& text) {
    if (!common::isWellFormedUrl(text)) {
        return std::nullopt;
    }
    return platform::Url{text};
}

std::optional<platform::Url> GnomeUrls::fileUrlWithPath(const std::string& path) {
    std::optional<std::string> url = common::fileUrlFromPath(path);
    if (!url) {
        return std::nullopt;
    }
    return platform::Url{std::move(*url)};
}

bool GnomeUrls::isFileUrl(const platform::Url& url) {
    return common::isFileUrl(url.text);
}

std::optional<std::string> GnomeUrls::path(const platform::Url& url) {
    return common::urlPath(url.text);
}

std::optional<std::string> GnomeUrls::stringWithUtf8(const char* bytes) {
    // Null is tested first because the UTF-8 check would otherwise be handed a null pointer.
    if (bytes == nullptr || !platform::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes);
}

namespace {

using x11::clipboard::kGnomeCopiedFiles;
using x11::clipboard::kTextPlainUtf8;
using x11::clipboard::kUriList;

// These types are used for reading only; what a text copy offers comes from textRepresentations.
const std::vector<std::string> kTextTypes{kTextPlainUtf8, "UTF8_STRING", "text/plain", "STRING",
                                          "TEXT"};

}  // namespace

void GnomePasteboard::logFailure(const std::string& what, const std::string& reason) {
    const std::string line = "GNOME clipboard: " + what + ": " + reason;
    const auto now = std::chrono::steady_clock::now();
    // A host that polls without a compositor gets one line a second, not one a poll.
    const std::lock_guard lock(mutex_);
    // The time is stored only when a line is written, so polling cannot postpone the next one: a
    // line logged at 0 s is dropped at 0.4 s and logged again at 1 s. A different line is written
    // at once and becomes the one compared against. The steady clock keeps this independent of
    // changes to the system time.
    if (line == lastFailure_ && now - lastFailureTime_ < std::chrono::seconds(1)) {
        return;
    }
    lastFailure_ = line;
    lastFailureTime_ = now;
    gnomeLog(line);
}

std::int64_t GnomePasteboard::changeCount() {
    return clipboardSession().changeCount();
}

// Tries the standard URI list first and GNOME's own copied-files format second. None means that
// neither could be read, which differs from a list that was read but is empty.
std::optional<std::vector<std::string>> GnomePasteboard::readUris() {
    std::string failure;
    std::optional<std::string> list = clipboardSession().read({kUriList}, failure);
    if (list) {
        return x11::clipboard::parseUriList(*list);
    }
    // The second read gets its own string, so that failure keeps the reason of the first for the
    // test and the log line below.
    std::string copied = failure;
    list = clipboardSession().read({kGnomeCopiedFiles}, copied);
    if (list) {
        return x11::clipboard::parseGnomeCopiedFiles(*list);
    }
    // A clipboard that holds text or nothing at all is normal here and would otherwise fill the
    // log.
    if (!foundNoSuchType(failure)) {
        logFailure("no files read", failure);
    }
    return std::nullopt;
}

std::vector<platform::PasteboardItem> GnomePasteboard::items() {
    // A failed read gives no items, just like an empty list. The loop below owns the vector that
    // value_or returns, so the URIs can be moved out of it.
    std::vector<platform::PasteboardItem> items;
    // Each URI is one item of the file-URL type; the library's rules for file URLs then decide
    // what is a file.
    for (std::string& uri : readUris().value_or(std::vector<std::string>{})) {
        items.push_back({{{platform::kPasteboardTypeFileUrl, std::move(uri)}}});
    }
    return items;
}

std::optional<std::string> GnomePasteboard::stringForType(std::string_view type) {
    if (type == platform::kPasteboardTypeFileUrl) {
        const std::optional<std::vector<std::string>> uris = readUris();
        // Only the first file is returned when several were copied; items gives them all.
        return uris && !uris->empty() ? std::optional<std::string>(uris->front()) : std::nullopt;
    }
    if (type != platform::kPasteboardTypeString) {
        return std::nullopt;
    }
    std::string failure;
    std::optional<std::string> text = clipboardSession().read(kTextTypes, failure);
    if (!text && !foundNoSuchType(failure)) {
        logFailure("no text read", failure);
    }
    return text;
}

// The interface returns nothing, so a failure shows only in the log.
void GnomePasteboard::clearContents() {
    std::string failure;
    if (!clipboardSession().clear(failure)) {
        logFailure("the clipboard was not cleared", failure);
    }
}

bool GnomePasteboard::write(const std::string& command,
                            std::vector<x11::clipboard::Representation> representations) {
    std::string failure;
    // Representations are left untouched until the hand-over has failed, since own still needs
    // them then.
    if (handToOwnerProgram(command, failure)) {
        clipboardSession().disown();
        return true;
    }
    // Served by this process instead, while it runs.
    logFailure("our copy ends with this process", failure);
    // The earlier reason has been logged by now, so failure can be reused. The representations are
    // moved away here and must not be used afterwards.
    if (!clipboardSession().own(std::move(representations), failure)) {
        logFailure("nothing was put on the clipboard", failure);
        return false;
    }
    // Also true for a copy served by this process, although the failed hand-over was logged.
    return true;
}

bool GnomePasteboard::setStringForType(const std::string& value, std::string_view type) {
    // Another type is refused before anything is written, so the clipboard keeps its contents.
    if (type != platform::kPasteboardTypeString) {
        return false;
    }
    return write(x11::clipboard::encodeCommand(x11::clipboard::Command::kSetText, value),
                 x11::clipboard::textRepresentations(value));
}

// Every URL goes into uris, but only file URLs with a readable path go into paths: two such file
// URLs and a web URL give three uris and two paths. The lists therefore cannot be matched by
// index.
bool GnomePasteboard::writeUrls(const std::vector<platform::Url>& urls) {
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
    return write(x11::clipboard::encodeCommand(x11::clipboard::Command::kSetFiles,
                                               x11::clipboard::encodeUris(uris)),
                 x11::clipboard::fileRepresentations(uris, paths));
}

}  // namespace tovra::gnome
