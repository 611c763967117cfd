// The general pasteboard onto AppKit's NSPasteboard, and URLs onto Foundation's NSURL.
// Calls: +[NSPasteboard generalPasteboard], changeCount, pasteboardItems, -[NSPasteboardItem
// stringForType:], stringForType:, clearContents, setString:forType:, writeObjects:;
// +[NSURL URLWithString:], +[NSURL fileURLWithPath:], absoluteString, isFileURL, path;
// -[NSString initWithBytes:length:encoding:]; +[NSMutableArray array].
// Ownership: the general pasteboard lives as long as the process; every object read or made here
// is autoreleased into the operation's own pool or held by ARC for the operation only. The
// watcher's answers alone are made outside that pool and handed out autoreleased: they live until
// the host's current autorelease pool drains.
#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

#include "Bridging.h"
#include "MacServices.h"

namespace tovra::macos {
namespace {

using platform::Url;

// The library names types by MIME type; the pasteboard by its own names.
NSString* typeName(std::string_view type) {
    return stringFromUtf8(std::string(platform::pasteboardTypeOnMac(type)));
}

NSURL* urlOf(const Url& url) {
    return [NSURL URLWithString:stringFromUtf8(url.text)];
}

// An object handed out under deferred release: autoreleased before ARC lets go of it.
platform::HandedOutObject* handedOut(id object) {
    __autoreleasing id kept = object;
    return static_cast<platform::HandedOutObject*>((__bridge void*)kept);
}

class MacUrls final : public platform::Urls {
  public:
    std::optional<Url> urlWithString(const std::string& text) override {
        return translatingExceptions([&]() -> std::optional<Url> {
            NSString* string = stringFromUtf8(text);
            NSURL* url = string != nil ? [NSURL URLWithString:string] : nil;
            return textOf(url);
        });
    }

    std::optional<Url> fileUrlWithPath(const std::string& path) override {
        if (path.empty()) {
            return std::nullopt;
        }
        return translatingExceptions([&]() -> std::optional<Url> {
            NSString* string = stringFromUtf8(path);
            return textOf(string != nil ? [NSURL fileURLWithPath:string] : nil);
        });
    }

    bool isFileUrl(const Url& url) override {
        return translatingExceptions([&] { return static_cast<bool>(urlOf(url).isFileURL); });
    }

    std::optional<std::string> path(const Url& url) override {
        return translatingExceptions([&]() -> std::optional<std::string> {
            std::optional<std::string> path = utf8(urlOf(url).path);
            if (!path || path->find('\0') != std::string::npos) {
                return std::nullopt;
            }
            return path;
        });
    }

    std::optional<std::string> stringWithUtf8(const char* bytes) override {
        return translatingExceptions([&] { return utf8([NSString stringWithUTF8String:bytes]); });
    }

  private:
    static std::optional<Url> textOf(NSURL* url) {
        std::optional<std::string> text = utf8(url.absoluteString);
        if (!text) {
            return std::nullopt;
        }
        return Url{std::move(*text)};
    }
};

class MacPasteboard final : public platform::Pasteboard {
  public:
    std::int64_t changeCount() override {
        return translatingExceptions(
            [] { return static_cast<std::int64_t>([NSPasteboard generalPasteboard].changeCount); });
    }

    std::vector<platform::PasteboardItem> items() override {
        return translatingExceptions([] {
            // Only the types the library reads are fetched: an item may carry large data of
            // other types that would be read for nothing.
            const char* const types[] = {platform::kPasteboardTypeString,
                                         platform::kPasteboardTypeFileUrl,
                                         platform::kPasteboardTypeUrl};
            std::vector<platform::PasteboardItem> items;
            for (NSPasteboardItem* pasteboardItem in [NSPasteboard generalPasteboard]
                     .pasteboardItems) {
                platform::PasteboardItem& item = items.emplace_back();
                for (const char* type : types) {
                    if (std::optional<std::string> value =
                            utf8([pasteboardItem stringForType:typeName(type)])) {
                        item.values.emplace_back(type, std::move(*value));
                    }
                }
            }
            return items;
        });
    }

    std::optional<std::string> stringForType(std::string_view type) override {
        return translatingExceptions(
            [&] { return utf8([[NSPasteboard generalPasteboard] stringForType:typeName(type)]); });
    }

    void clearContents() override {
        translatingExceptions([] { [[NSPasteboard generalPasteboard] clearContents]; });
    }

    bool setStringForType(const std::string& value, std::string_view type) override {
        return translatingExceptions([&] {
            NSString* string = stringFromUtf8(value);
            return string != nil && [[NSPasteboard generalPasteboard] setString:string
                                                                        forType:typeName(type)];
        });
    }

    bool writeUrls(const std::vector<Url>& urls) override {
        return translatingExceptions([&] {
            NSMutableArray* objects = [NSMutableArray array];
            for (const Url& url : urls) {
                NSURL* object = urlOf(url);
                if (object == nil) {
                    return false;  // nothing is written
                }
                [objects addObject:object];
            }
            return static_cast<bool>([[NSPasteboard generalPasteboard] writeObjects:objects]);
        });
    }

    platform::Urls& urls() override { return urls_; }

    platform::HandedOutObject* handOutString(const std::string& text) override {
        return handingOutToHostPool([&] { return handedOut(stringFromUtf8(text)); });
    }

    platform::HandedOutObject* handOutStringArray(const std::vector<std::string>& texts) override {
        return handingOutToHostPool([&] {
            NSMutableArray* strings = [NSMutableArray array];
            for (const std::string& text : texts) {
                if (NSString* string = stringFromUtf8(text)) {
                    [strings addObject:string];
                }
            }
            return handedOut(strings);
        });
    }

  private:
    MacUrls urls_;
};

}  // namespace

platform::Pasteboard& pasteboard() {
    static MacPasteboard service;
    return service;
}

}  // namespace tovra::macos
