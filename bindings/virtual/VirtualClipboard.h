#pragma once
// The virtual desktop's clipboard family: its state, its scenario section and the pasteboard.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "Pasteboard.h"

namespace tovra::virtualdesktop {

struct ClipboardState {
    std::vector<platform::PasteboardItem> items;
    std::int64_t changeCount = 0;
    bool refusesWrites = false;  // setting a string or writing URLs puts nothing on it
};

class VirtualUrls : public platform::Urls {
  public:
    std::optional<platform::Url> urlWithString(const std::string& text) override;
    std::optional<platform::Url> fileUrlWithPath(const std::string& path) override;
    bool isFileUrl(const platform::Url& url) override;
    std::optional<std::string> path(const platform::Url& url) override;
    std::optional<std::string> stringWithUtf8(const char* bytes) override;
};

class VirtualPasteboard : public platform::Pasteboard {
  public:
    std::int64_t changeCount() override;
    std::vector<platform::PasteboardItem> items() override;
    std::optional<std::string> stringForType(std::string_view type) override;
    void clearContents() override;
    bool setStringForType(const std::string& value, std::string_view type) override;
    bool writeUrls(const std::vector<platform::Url>& urls) override;
    platform::Urls& urls() override { return urls_; }

  private:
    VirtualUrls urls_;
};

// The clipboard as it is now, read again from the session file when another process saved it.
ClipboardState& currentClipboard();
// Saves a change of the clipboard to the session file at once, for watchers in other processes;
// the reason when it could not be saved.
std::optional<std::string> clipboardChanged();

void loadClipboard(ClipboardState& state, const nlohmann::ordered_json& scenario);
void describeClipboard(const ClipboardState& state, nlohmann::ordered_json& scenario);

// Items as JSON: [{"type": "value", ...}, ...]; types keep their order where the JSON keeps it.
template <typename Json>
std::vector<platform::PasteboardItem> itemsFromJson(const Json& list) {
    if (!list.is_array()) {
        throw std::invalid_argument("clipboard items must be a list of objects");
    }
    std::vector<platform::PasteboardItem> items;
    for (const auto& item : list) {
        if (!item.is_object()) {
            throw std::invalid_argument("a clipboard item must be an object of type: value");
        }
        platform::PasteboardItem& made = items.emplace_back();
        for (const auto& [type, value] : item.items()) {
            if (!value.is_string()) {
                throw std::invalid_argument("the value of clipboard type " + type +
                                            " must be a string");
            }
            made.values.emplace_back(type, value.template get<std::string>());
        }
    }
    return items;
}

template <typename Json>
Json itemsToJson(const std::vector<platform::PasteboardItem>& items) {
    Json list = Json::array();
    for (const platform::PasteboardItem& item : items) {
        Json described = Json::object();
        for (const auto& [type, value] : item.values) {
            described[type] = value;
        }
        list.push_back(std::move(described));
    }
    return list;
}

}  // namespace tovra::virtualdesktop
