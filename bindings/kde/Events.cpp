#include <optional>
#include <string>

#include "FakeInputKeys.h"
#include "IdleClock.h"
#include "KdeEvents.h"
#include "KdeLog.h"
#include "Session.h"
#include "fake-input-client.h"

namespace tovra::kde {

namespace {

constexpr std::uint32_t kKeyboardKeySince = 4;  // fake input's keyboard_key request
constexpr std::uint32_t kPressed = 1;           // wl_keyboard's key states
constexpr std::uint32_t kReleased = 0;

}  // namespace

platform::Event* KdeEvents::createOtherEvent(const platform::OtherEventFields& /*fields*/) {
    return nullptr;
}

platform::LowLevelEvent* KdeEvents::lowLevelForm(platform::Event* /*event*/) {
    return nullptr;
}

void KdeEvents::postEvent(int /*tapLocation*/, platform::LowLevelEvent* /*event*/) {}

void KdeEvents::releaseEvent(platform::Event* /*event*/) noexcept {}

void KdeEvents::postSpecialKey(int keyCode, bool keyDown,
                               const platform::OtherEventFields& /*systemEvent*/) {
    const std::optional<std::uint32_t> key = linuxKeyCode(keyCode);
    if (!key) {
        kdeLog("KDE: special key " + std::to_string(keyCode) +
               " has no Linux key code; nothing was posted");
        return;
    }
    SessionUse session;
    if (!session || session->fakeInput() == nullptr ||
        session->fakeInputVersion() < kKeyboardKeySince) {
        return;  // the library asked first; KWin went away or changed since
    }
    org_kde_kwin_fake_input_keyboard_key(session->fakeInput(), *key,
                                         keyDown ? kPressed : kReleased);
    // Handled by KWin before the call returns: a compositor that sees a client hang up before
    // it read the client's requests drops them, so a host that posts a key and exits would
    // lose it.
    if (!roundTrip(session->display(), kAnswerLimit)) {
        session.broken();
    }
}

double KdeEvents::secondsSinceLastEventType(int /*sourceState*/, std::uint32_t /*eventType*/) {
    return idleClock().secondsIdle();
}

std::optional<std::string> specialKeysUnavailable() {
    SessionUse session;
    if (!session) {
        return "KWin cannot be reached";
    }
    if (session->fakeInput() != nullptr && session->fakeInputVersion() >= kKeyboardKeySince) {
        return std::nullopt;
    }
    if (session->fakeInput() != nullptr) {
        return "KWin's fake input (org_kde_kwin_fake_input) is older than version 4 and posts no "
               "keys";
    }
    return "KWin offers fake input (org_kde_kwin_fake_input) only to a program that a desktop "
           "file names: install one whose Exec is the host's executable, with "
           "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input";
}

}  // namespace tovra::kde
