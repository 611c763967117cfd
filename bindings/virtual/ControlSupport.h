#pragma once
// What the control functions share: kept texts and the calls that take JSON text.
#include <exception>
#include <string>
#include <utility>

#include "Chooser.h"
#include "Desktop.h"

namespace tovra::virtualdesktop {

// A returned text, kept in a slot of the control function's own (the template argument) until
// that function is called again on this thread, as the control header promises.
template <auto Function>
const char* keepText(std::string text) {
    thread_local std::string kept;
    kept = std::move(text);
    return kept.c_str();
}

// Runs a control call on its JSON text: false, with the reason in the desktop's last error, when
// the text is missing or the call throws; true, with the last error cleared, otherwise.
template <typename Apply>
bool applyText(const char* text, const char* whenMissing, Apply&& apply) {
    Desktop& d = desktop();
    if (text == nullptr) {
        d.lastError = whenMissing;
        return false;
    }
    try {
        if (!apply(std::string(text))) {
            return false;
        }
        d.lastError.clear();
        return true;
    } catch (const std::exception& error) {
        d.lastError = error.what();
        return false;
    }
}

// True when the library runs another desktop in this process: a control call then changes and
// reads nothing of the virtual one, so that a host's test never drives a real desktop by
// accident, and the reason is the last error. Asked before the desktop's lock is taken, since
// the choice may load the virtual desktop's module.
inline bool controlRefused() {
    const desktop::Choice& choice = desktop::chosenDesktop();
    if (choice.name == "virtual") {
        return false;
    }
    const DesktopLock desktopLock;
    desktop().lastError = "the library runs the " + choice.name +
                          " desktop, not the virtual one (" + choice.reason +
                          "); set TOVRA_DESKTOP=virtual";
    return true;
}

}  // namespace tovra::virtualdesktop
