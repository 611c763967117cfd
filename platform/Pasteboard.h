#pragma once
// The general pasteboard (the system clipboard). Its contents are a list of items, each holding
// values by type; the change count goes up whenever the contents are replaced, never on a read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Urls.h"

namespace tovra::platform {

// The two types the library reads and writes, named by MIME type; items carry others too, which
// it ignores. A file-URL value is one URL (a text/uri-list of one line, without its CRLF).
inline constexpr char kPasteboardTypeString[] = "text/plain;charset=utf-8";
inline constexpr char kPasteboardTypeFileUrl[] = "text/uri-list";
// What a written URL carries besides the file-URL type of a file URL. No registered MIME type
// names a single URL of any scheme, so this name is ours.
inline constexpr char kPasteboardTypeUrl[] = "text/x-tovra-url";

// The names that a Mac's pasteboard (and the virtual desktop, which keeps them in its scenarios)
// gives these types; any other type keeps its name.
inline std::string_view pasteboardTypeOnMac(std::string_view type) {
    if (type == kPasteboardTypeString) {
        return "public.utf8-plain-text";
    }
    if (type == kPasteboardTypeFileUrl) {
        return "public.file-url";
    }
    if (type == kPasteboardTypeUrl) {
        return "public.url";
    }
    return type;
}

// The MIME name of a type that a Mac's pasteboard names.
inline std::string_view pasteboardTypeFromMac(std::string_view type) {
    for (std::string_view mime :
         {kPasteboardTypeString, kPasteboardTypeFileUrl, kPasteboardTypeUrl}) {
        if (pasteboardTypeOnMac(mime) == type) {
            return mime;
        }
    }
    return type;
}

// An object the platform hands to the host under deferred release (an autoreleased object on a
// Mac); only platforms whose clipboard watcher answers with objects make them.
struct HandedOutObject;

struct PasteboardItem {
    std::vector<std::pair<std::string, std::string>> values;  // (type, value), in written order

    std::optional<std::string> stringForType(std::string_view type) const {
        for (const auto& [itemType, value] : values) {
            if (itemType == type) {
                return value;
            }
        }
        return std::nullopt;
    }
};

class Pasteboard {
  public:
    virtual ~Pasteboard() = default;

    virtual std::int64_t changeCount() = 0;
    virtual std::vector<PasteboardItem> items() = 0;
    // The value of the type from the first item that carries it.
    virtual std::optional<std::string> stringForType(std::string_view type) = 0;

    // Empties the pasteboard; the contents count as replaced.
    virtual void clearContents() = 0;
    // Sets the type's value on the first item (a new one on an empty pasteboard); false when the
    // pasteboard refused the write.
    virtual bool setStringForType(const std::string& value, std::string_view type) = 0;
    // Adds one item per URL, in order, in one write; false when refused (nothing was written).
    virtual bool writeUrls(const std::vector<Url>& urls) = 0;

    // Replaces the contents with the type's value, or with the URLs: a clear, then the write. A
    // platform whose write can fail after the clear does both in one step, so that a write that
    // cannot be served leaves the contents as they were.
    virtual bool replaceWithString(const std::string& value, std::string_view type) {
        clearContents();
        return setStringForType(value, type);
    }
    virtual bool replaceWithUrls(const std::vector<Url>& urls) {
        clearContents();
        return writeUrls(urls);
    }
    // Replaces the contents with text given as UTF-8, converted to the platform's string first;
    // false, the contents left as they were, when it does not convert. A platform whose strings
    // are UTF-8 hands the bytes over from where they lie.
    virtual bool replaceWithUtf8String(const char* utf8, std::string_view type) {
        const std::optional<std::string> converted = urls().stringWithUtf8(utf8);
        return converted && replaceWithString(*converted, type);
    }

    // The paths of the file URLs that the items carry, in order, as the library reads them: the
    // items' file-URL strings that are well-formed file URLs with a path. A platform that reads
    // them in one pass answers; none lets the library walk the items.
    virtual std::optional<std::vector<std::string>> filePaths() { return std::nullopt; }
    // The same paths joined by '\n' (empty when there are none), for a platform that decodes
    // them straight into one text; none lets the library join filePaths().
    virtual std::optional<std::string> joinedFilePaths() { return std::nullopt; }

    // URL and string conversions of the same platform.
    virtual Urls& urls() = 0;

    // The watcher's answers as platform objects under deferred release: a string object of the
    // UTF-8 text, an array of such string objects. Platforms that answer with text keep these.
    virtual HandedOutObject* handOutString(const std::string& /*text*/) { return nullptr; }
    virtual HandedOutObject* handOutStringArray(const std::vector<std::string>& /*texts*/) {
        return nullptr;
    }
};

}  // namespace tovra::platform
