// Screens, the system library and the log of the virtual desktop.
#include <cstdio>
#include <cstdlib>

#include "LogPrefix.h"
#include "VirtualPlatform.h"

namespace tovra::virtualdesktop {

// A fault on "screens" gives an empty list. Otherwise the pending rotation of each display is
// settled first, so that the frames are read after it and not before.
std::vector<std::optional<platform::Frame>> VirtualScreens::screens() {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    if (d.faults.enter("screens").noResult()) {
        return {};
    }
    for (VirtualDisplay& display : d.displays) {
        d.settleRotation(display);
    }
    return d.screens();
}

// The memory comes from malloc, so it must go back through free. Null means a fault or that malloc
// itself failed.
void* VirtualSystem::allocate(std::size_t bytes) {
    const DesktopLock desktopLock;
    if (desktop().faults.enter("allocate").noResult()) {
        return nullptr;
    }
    return std::malloc(bytes);
}

void VirtualSystem::writeStandardOutput(const std::string& text) {
    const DesktopLock desktopLock;
    desktop().standardOutput += text;
    // Written by size, so a zero byte inside the text does not cut it short.
    std::fwrite(text.data(), 1, text.size(), stdout);
    // stdout may be buffered; the flush makes the text visible at once and keeps its order against
    // stderr.
    std::fflush(stdout);
}

void VirtualSystem::writeStandardError(const std::string& text) {
    const DesktopLock desktopLock;
    desktop().standardError += text;
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::int64_t VirtualSystem::wallClockSeconds() {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    d.faults.enter("wallClockSeconds");
    // The reading is taken before the step is added: with clockMs 5000 and a step of 250, this
    // call answers 5 and the next one reads 5250.
    const std::int64_t now = d.clockMs;
    d.clockMs = saturatingAdd(d.clockMs, d.clockStepPerReadMs);
    // Whole seconds, rounded down as time() counts them.
    return now / 1000 - (now % 1000 < 0 ? 1 : 0);
}

void VirtualSystem::sleepMilliseconds(int milliseconds) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    d.faults.enter("sleepMilliseconds");
    // Zero and negative requests are recorded too, but only a positive one moves the clock. No
    // real time passes.
    d.sleeps.push_back(milliseconds);
    if (milliseconds > 0) {
        d.clockMs = saturatingAdd(d.clockMs, milliseconds);
    }
}

int VirtualSystem::runShellCommand(const std::string& commandLine) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    if (const FaultOutcome fault = d.faults.enter("runShellCommand"); fault.hasStatus()) {
        return fault.status;
    }
    // The qualified name picks the free function; unqualified, the call would find this member
    // again.
    return virtualdesktop::runShellCommand(d.input, commandLine);
}

// The Mac's way, which the virtual desktop keeps: the sleep command through the shell.
int VirtualSystem::sleepNow() {
    const DesktopLock desktopLock;
    return runShellCommand("pmset sleepnow");
}

void VirtualLog::write(const std::string& line) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    d.logLines.push_back(line);
    if (d.logEcho) {
        const std::string echoed = common::logLinePrefix() + line + "\n";
        std::fwrite(echoed.data(), 1, echoed.size(), stderr);
    }
}

namespace exported {

platform::Platform& virtualPlatform() {
    static VirtualPlatform platform;
    return platform;
}

}  // namespace exported

}  // namespace tovra::virtualdesktop
