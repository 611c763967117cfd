#pragma once
#include "Pasteboard.h"
#include "WaylandUrls.h"

namespace tovra::wlroots {

class WlrootsPasteboard : public platform::Pasteboard {
  public:
    std::int64_t changeCount() override { return 0; }
    std::vector<platform::PasteboardItem> items() override;
    std::optional<std::string> stringForType(std::string_view type) override;
    void clearContents() override;
    bool setStringForType(const std::string& value, std::string_view type) override;
    bool writeUrls(const std::vector<platform::Url>& urls) override;
    platform::Urls& urls() override { return urls_; }

  private:
    wayland::WaylandUrls urls_;
};

}  // namespace tovra::wlroots
