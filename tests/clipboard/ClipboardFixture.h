#pragma once
// The clipboard as another application and a reader see it, through the control API.
#include <initializer_list>
#include <string>

#include "VirtualDesktopTest.h"

class ClipboardTest : public VirtualDesktopTest {
  protected:
    static constexpr const char* kText = TOVRA_VD_TYPE_STRING;
    static constexpr const char* kFileUrl = TOVRA_VD_TYPE_FILE_URL;
    static constexpr const char* kUrl = TOVRA_VD_TYPE_URL;

    using Items = std::initializer_list<nlohmann::ordered_json>;  // each an object type: value

    static nlohmann::ordered_json list(Items items) {
        nlohmann::ordered_json made = nlohmann::ordered_json::array();
        for (const nlohmann::ordered_json& item : items) {
            made.push_back(item);
        }
        return made;
    }

    // Another application's copy: replaces the contents and counts one change.
    static void copy(Items items) {
        ASSERT_TRUE(TovraVD_CopyToClipboard(list(items).dump().c_str())) << TovraVD_LastError();
    }
    static void copyText(const std::string& text) { copy({{{kText, text}}}); }

    static nlohmann::ordered_json items() {
        return nlohmann::ordered_json::parse(TovraVD_ClipboardItems());
    }
    static int64_t changeCount() { return TovraVD_ClipboardChangeCount(); }

    // What a file item holds when the library writes this file URL.
    static nlohmann::ordered_json fileItem(const std::string& url) {
        return {{kFileUrl, url}, {kUrl, url}};
    }
};
