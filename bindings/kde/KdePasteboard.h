#pragma once
// The clipboard is to come from the data-control code that every Wayland module shares; until it
// is wired in, the pasteboard here is empty and refuses writes.
#include "Pasteboard.h"

namespace tovra::kde {

class KdeUrls : public platform::Urls {
  public:
    std::optional<platform::Url> urlWithString(const std::string& text) override;
    std::optional<platform::Url> fileUrlWithPath(const std::string& path) override;
    bool isFileUrl(const platform::Url& url) override;
    std::optional<std::string> path(const platform::Url& url) override;
    std::optional<std::string> stringWithUtf8(const char* bytes) override;
};

class KdePasteboard : public platform::Pasteboard {
  public:
    std::int64_t changeCount() override { return 0; }
    std::vector<platform::PasteboardItem> items() override { return {}; }
    std::optional<std::string> stringForType(std::string_view /*type*/) override {
        return std::nullopt;
    }
    void clearContents() override;
    bool setStringForType(const std::string& value, std::string_view type) override;
    bool writeUrls(const std::vector<platform::Url>& urls) override;
    platform::Urls& urls() override { return urls_; }

  private:
    KdeUrls urls_;
};

}  // namespace tovra::kde
