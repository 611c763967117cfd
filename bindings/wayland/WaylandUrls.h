#pragma once
#include "Urls.h"

namespace tovra::wayland {

// URLs as every Linux desktop writes them (liburiparser, through bindings/common).
class WaylandUrls : public platform::Urls {
  public:
    std::optional<platform::Url> urlWithString(const std::string& text) override;
    std::optional<platform::Url> fileUrlWithPath(const std::string& path) override;
    bool isFileUrl(const platform::Url& url) override;
    std::optional<std::string> path(const platform::Url& url) override;
    std::optional<std::string> stringWithUtf8(const char* bytes) override;
};

}  // namespace tovra::wayland
