// The session file as another process may have left it: a file that loads takes this process's
// change to one display (or to the clipboard) and nothing else, and still loads.
#include <cstdint>
#include <string>

#include "Desktop.h"
#include "FuzzSupport.h"

using namespace tovra::fuzz;
using namespace tovra::virtualdesktop;
using nlohmann::ordered_json;

// The check runs in four steps: read the bytes as a scenario, load it and describe it, change one
// thing in a copy of that description, then compare the merge with the original file entry by
// entry.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // With exceptions turned off, malformed JSON gives a discarded value instead of a throw. This
    // line stands outside the try block, so a throwing parse would end the run.
    const ordered_json file = ordered_json::parse(bytesOf(data, size), nullptr, false);
    try {
        checkScenario(file);
    } catch (const std::exception&) {
        return 0;  // refused: the process leaves such a file alone
    }
    Desktop loaded;
    loadScenario(loaded, file);
    const ordered_json synced = describeScenario(loaded);
    // The two descriptions differ only by the change made below, so the difference between synced
    // and current is exactly what this process did.
    ordered_json current = synced;
    const bool changesADisplay = !current["displays"].empty();
    if (changesADisplay) {
        ordered_json& display = current["displays"][0];
        // The new rotation must differ from the old one: 90 becomes 180, and anything else becomes
        // 90, so 0 turns into 90.
        display["rotation"] = display["rotation"] == 90 ? 180 : 90;
    } else {
        ordered_json& clipboard = current["clipboard"];
        clipboard["refuses_writes"] = !clipboard["refuses_writes"].get<bool>();
    }

    const ordered_json merged = mergeSessionChanges(file, synced, current);
    try {
        checkScenario(merged);
    } catch (const std::exception&) {
        check(false, "the merged file loads");
    }
    for (const auto& [section, value] : file.items()) {
        // The section that was changed is left out here and compared on its own below. That is
        // displays when there is one to change, otherwise the clipboard; an empty displays list is
        // left out either way.
        if (section != "displays" && (changesADisplay || section != "clipboard")) {
            check(merged[section] == value, "sections not changed stay as the file has them");
        }
    }
    if (!changesADisplay) {
        check(merged["clipboard"] == current["clipboard"], "the changed clipboard is written");
        return 0;
    }
    const ordered_json& changed = current["displays"][0];
    check(merged["displays"].size() == file["displays"].size(), "no display is added or lost");
    for (std::size_t i = 0; i < file["displays"].size(); ++i) {
        const ordered_json& before = file["displays"][i];
        const ordered_json& after = merged["displays"][i];
        // Entries are compared at the same index, so the merge must keep the file's order of
        // displays. Unchanged ones are held against the file's own entry, not against the
        // description made after loading.
        check(after == (before["id"] == changed["id"] ? changed : before),
              "the changed display is written, the others stay as the file has them");
    }
    return 0;
}
