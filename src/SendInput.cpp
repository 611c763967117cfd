// Special keys posted into the system's event stream, and scripts run from source text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Diagnostics.h"
#include "Messages.h"
#include "Owned.h"
#include "TovraAppKit/TovraAppKit.h"
#include "Utf8.h"

namespace {

using tovra::platform::Events;
using tovra::platform::Scripts;

constexpr std::uint32_t kKeyDownState = 0x0A;
constexpr std::uint32_t kKeyUpState = 0x0B;

using OwnedScript = tovra::OwnedBy<&Scripts::releaseScript>;

// (key code << 16) + (state << 8) in 32 bits, sign-extended: the shift drops all but the key
// code's low 16 bits. Unsigned arithmetic and the modular conversion to 32 bits keep it defined.
std::int64_t auxControlData(int keyCode, std::uint32_t state) {
    const std::uint32_t bits = (static_cast<std::uint32_t>(keyCode) << 16) + (state << 8);
    return static_cast<std::int32_t>(bits);
}

}  // namespace

extern "C" {

void SendSpecialKey(int keyCode, bool keyDown) {
    if (tovra::unavailableLogged(tovra::platform::Feature::SpecialKeys)) {
        return;
    }
    Events& events = tovra::platform::currentPlatform().events();
    const std::uint32_t state = keyDown ? kKeyDownState : kKeyUpState;

    tovra::platform::OtherEventFields fields;
    fields.type = tovra::platform::kSystemDefinedEventType;
    fields.location = tovra::platform::Point{0, 0};
    fields.modifierFlags = state << 8;  // 0xA00 down, 0xB00 up
    fields.timestamp = 0;
    fields.windowNumber = 0;
    fields.context = nullptr;
    fields.subtype = tovra::platform::kAuxControlButtonsSubtype;
    fields.data1 = auxControlData(keyCode, state);
    fields.data2 = -1;
    events.postSpecialKey(keyCode, keyDown, fields);
}

void RunAppleScript(const char* source) {
    if (source == nullptr) {
        return;
    }
    // Bytes that are not UTF-8 convert to no source text, so there is no script to run.
    if (!tovra::platform::isValidUtf8(source)) {
        return;
    }
    tovra::platform::Platform& platform = tovra::platform::currentPlatform();
    if (const std::optional<std::string> reason =
            platform.unavailable(tovra::platform::Feature::Scripts)) {
        tovra::logLine(tovra::messages::kScriptError, *reason);
        return;
    }
    Scripts& scripts = platform.scripts();
    // What the script's run leaves for deferred release ends with this call, not with the host's
    // scope (a no-op where the platform has no such scope).
    scripts.runInReleaseScope([&] {
        const OwnedScript script(scripts.createScript(source), {&scripts});
        if (!script) {
            return;
        }
        // The script's own result is of no use to the host; only a failure is told, to the log.
        const std::optional<std::string> errorInformation = scripts.executeScript(script.get());
        if (errorInformation) {
            tovra::logLine(tovra::messages::kScriptError, *errorInformation);
        }
    });
}

}  // extern "C"
