#pragma once
// Special keys through a virtual keyboard (zwp_virtual_keyboard_manager_v1) with a keymap of our
// own, compiled by xkbcommon: one key for each keysym of the special-key table. The compositor
// delivers its keys to the focused client as any keyboard's. Its own connection, opened on the
// first key and again after the compositor went away.
#include <memory>
#include <mutex>
#include <string>

#include "KeyboardKeys.h"

namespace tovra::wayland {

class VirtualKeyboard {
  public:
    VirtualKeyboard();
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;
    ~VirtualKeyboard();

    // Presses or releases the key; false, with the reason, when it was not sent.
    bool post(const SpecialKey& key, bool down, std::string& why);

    struct Live;

  private:
    std::mutex mutex_;
    std::unique_ptr<Live> live_;
};

// The keymap's text (XKB v1), with the evdev code of each table key being its index + 1.
std::string specialKeymap();

}  // namespace tovra::wayland
