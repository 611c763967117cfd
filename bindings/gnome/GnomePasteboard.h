#pragma once
// The general pasteboard under GNOME: Mutter's clipboard as a RemoteDesktop session with the
// clipboard enabled sees it (ClipboardSession); our copies are served by an owner program
// (ClipboardOwner), so that they outlive the host.
#include <chrono>
#include <cstdint>
#include <mutex>

#include "ClipboardFormats.h"
#include "Pasteboard.h"

namespace tovra::gnome {

class GnomeUrls : public platform::Urls {
  public:
    std::optional<platform::Url> urlWithString(const std::string& text) override;
    std::optional<platform::Url> fileUrlWithPath(const std::string& path) override;
    bool isFileUrl(const platform::Url& url) override;
    std::optional<std::string> path(const platform::Url& url) override;
    std::optional<std::string> stringWithUtf8(const char* bytes) override;
};

class GnomePasteboard : public platform::Pasteboard {
  public:
    std::int64_t changeCount() override;
    std::vector<platform::PasteboardItem> items() override;
    std::optional<std::string> stringForType(std::string_view type) override;
    void clearContents() override;
    bool setStringForType(const std::string& value, std::string_view type) override;
    bool writeUrls(const std::vector<platform::Url>& urls) override;
    platform::Urls& urls() override { return urls_; }

  private:
    std::optional<std::vector<std::string>> readUris();
    // Hands the copy to an owner program, else serves it from this process.
    bool write(const std::string& command,
               std::vector<x11::clipboard::Representation> representations);
    // One line per failure; the same line again within a second is not repeated.
    void logFailure(const std::string& what, const std::string& reason);

    GnomeUrls urls_;
    std::mutex mutex_;
    std::string lastFailure_;
    std::chrono::steady_clock::time_point lastFailureTime_;
};

}  // namespace tovra::gnome
