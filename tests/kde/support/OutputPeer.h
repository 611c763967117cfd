#pragma once
// Our own small output-management client: arranges KWin's outputs before a test, as kscreen-doctor
// would (it crashes on every change here), in one configuration that KWin confirms.
#include <map>
#include <optional>
#include <string>

#include "KWin.h"

namespace tovra::kdetest {

struct OutputSetting {
    std::optional<bool> enabled;
    std::optional<std::pair<int, int>> position;
    std::optional<int> transform;  // kde_output_device_v2's transform enum
    std::optional<double> scale;
};

inline OutputSetting placedAt(int x, int y) {
    OutputSetting setting;
    setting.position = std::pair{x, y};
    return setting;
}

inline OutputSetting turnedOff() {
    OutputSetting setting;
    setting.enabled = false;
    return setting;
}

// Applies the settings to the outputs named; throws when KWin refuses or does not answer.
void arrangeOutputs(const KWin& kwin, const std::map<std::string, OutputSetting>& settings);

}  // namespace tovra::kdetest
