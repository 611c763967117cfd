// The scenario format: a whole desktop as JSON (docs/VIRTUAL_DESKTOP.md).
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "DefaultDesktop.h"
#include "Desktop.h"
#include "ScenarioField.h"

namespace tovra::virtualdesktop {

namespace {

using nlohmann::json;

using Member = Field<json>;

std::pair<std::uint32_t, std::uint32_t> sizePair(const Member& value) {
    const std::vector<Member> sides = value.elements();
    if (sides.size() != 2) {
        value.fail("must be [width, height]");
    }
    return {sides[0].integer<std::uint32_t>(), sides[1].integer<std::uint32_t>()};
}

VirtualMode parseMode(const Member& value) {
    VirtualMode mode;
    std::tie(mode.pixelWidth, mode.pixelHeight) = sizePair(value.at("pixels"));
    // Without "points" the mode is unscaled: its size in points equals its size in pixels.
    std::tie(mode.width, mode.height) = value.has("points")
                                            ? sizePair(value.at("points"))
                                            : std::pair{mode.pixelWidth, mode.pixelHeight};
    mode.refreshRate = value.get("refresh", 0.0);
    return mode;
}

TableEntry parseEntry(const Member& value) {
    TableEntry entry;
    entry.modeNumber = value.at("mode_number").integer<std::int32_t>();
    std::tie(entry.width, entry.height) = sizePair(value.at("size"));
    entry.refresh = value.get("refresh", std::uint16_t{0});
    entry.extraFloat = value.get("extra", 0.0f);
    return entry;
}

// The current entry of a list: the first by default, none for an empty list.
int checkedIndex(const Member& display, const char* key, std::size_t size) {
    if (!display.has(key)) {
        return size == 0 ? -1 : 0;
    }
    const int index = display.at(key).integer<int>();
    // For a list of three, -1 to 2 are accepted and 3 fails. An explicit -1 means no current entry
    // even when the list has some.
    if (index < -1 || (index >= 0 && static_cast<std::size_t>(index) >= size)) {
        display.at(key).fail("is outside its list");
    }
    return index;
}

std::pair<double, double> pointPair(const Member& value) {
    const std::vector<Member> coordinates = value.elements();
    if (coordinates.size() != 2) {
        value.fail("must be [x, y]");
    }
    return {coordinates[0].real<double>(), coordinates[1].real<double>()};
}

VirtualDisplay parseDisplay(const Member& value) {
    VirtualDisplay display;
    display.id = value.at("id").integer<DisplayId>();
    // Zero has to stay free: loadScenario reads a main display of 0 as not chosen yet, and
    // mirror_of defaults to 0.
    if (display.id == 0) {
        value.at("id").fail("0 means no display");
    }
    display.online = value.get("online", true);
    display.rotation = value.get("rotation", 0.0);
    if (value.has("origin")) {
        std::tie(display.originX, display.originY) = pointPair(value.at("origin"));
    }
    for (const Member& mode : value.elements("modes")) {
        display.modes.push_back(parseMode(mode));
    }
    for (const Member& entry : value.elements("table")) {
        display.table.push_back(parseEntry(entry));
    }
    // The lists must be filled by now, as their sizes bound the two indexes.
    display.currentMode = checkedIndex(value, "current_mode", display.modes.size());
    display.currentEntry = checkedIndex(value, "current_entry", display.table.size());
    // Stays unset when the key is missing, which describeDisplay relies on to leave the key out
    // again.
    if (value.has("table_count")) {
        display.tableCountOverride = value.at("table_count").integer<int>();
    }
    display.mirrorMaster = value.get("mirror_of", DisplayId{0});
    display.displayObjectAvailable = value.get("display_object", true);
    display.rotationDelaySeconds = value.get("rotation_delay", 0);
    return display;
}

std::optional<platform::Frame> parseScreen(const Member& value) {
    // A null keeps its place in the list as an entry without a frame, so the positions of the
    // other screens do not shift.
    if (value.json().is_null()) {
        return std::nullopt;
    }
    const std::vector<Member> frame = value.elements();
    if (frame.size() != 4) {
        value.fail("must be [x, y, width, height] or null");
    }
    return platform::Frame{frame[0].real<double>(), frame[1].real<double>(),
                           frame[2].real<double>(), frame[3].real<double>()};
}

// Writes the keys that parseDisplay and loadScenario read, so a described display can be loaded
// again. A new field has to be added on both sides.
json describeDisplay(const VirtualDisplay& display, DisplayId mainDisplay) {
    json modes = json::array();
    for (const VirtualMode& mode : display.modes) {
        modes.push_back({{"pixels", {mode.pixelWidth, mode.pixelHeight}},
                         {"points", {mode.width, mode.height}},
                         {"refresh", mode.refreshRate}});
    }
    json table = json::array();
    for (const TableEntry& entry : display.table) {
        table.push_back({{"mode_number", entry.modeNumber},
                         {"size", {entry.width, entry.height}},
                         {"refresh", entry.refresh},
                         {"extra", entry.extraFloat}});
    }
    json described = {{"id", display.id},
                      {"main", display.id == mainDisplay},
                      {"online", display.online},
                      {"rotation", display.rotation},
                      {"origin", {display.originX, display.originY}},
                      {"modes", modes},
                      {"current_mode", display.currentMode},
                      {"table", table},
                      {"current_entry", display.currentEntry},
                      {"mirror_of", display.mirrorMaster},
                      {"display_object", display.displayObjectAvailable},
                      {"rotation_delay", display.rotationDelaySeconds}};
    if (display.tableCountOverride) {
        described["table_count"] = *display.tableCountOverride;
    }
    return described;
}

}  // namespace

// Everything is parsed into a local desktop and moved over at the end, so input that fails halfway
// leaves the current desktop as it was.
void loadScenario(Desktop& into, const nlohmann::ordered_json& ordered) {
    // Plain json sorts object keys. The clipboard is therefore loaded from the ordered original,
    // and the other parts from this copy.
    const json scenario(ordered);
    const Member root(scenario, "");
    root.requireObject();
    Desktop loaded;
    // The scenario has no key for this setting, so it is carried over from the desktop being
    // replaced.
    loaded.logEcho = into.logEcho;
    for (const Member& value : root.elements("displays")) {
        VirtualDisplay display = parseDisplay(value);
        // Only the displays before this one are in the list yet, so the error points at the second
        // use of an id.
        if (loaded.find(display.id) != nullptr) {
            value.at("id").fail("display " + std::to_string(display.id) + " twice");
        }
        // If several displays say they are main, the last one wins.
        if (value.get("main", false)) {
            loaded.mainDisplay = display.id;
        }
        loaded.displays.push_back(std::move(display));
    }
    // With no display marked, the first becomes main. An empty list leaves the id at 0.
    if (loaded.mainDisplay == 0 && !loaded.displays.empty()) {
        loaded.mainDisplay = loaded.displays.front().id;
    }
    // A missing key leaves explicitScreens unset, which differs from an empty list: that one is
    // stored as a list with no screens.
    if (root.has("screens")) {
        std::vector<std::optional<platform::Frame>> screens;
        for (const Member& screen : root.at("screens").elements()) {
            screens.push_back(parseScreen(screen));
        }
        loaded.explicitScreens = std::move(screens);
    }
    // Must be set before loadInput, which counts idle_ms back from this clock.
    loaded.clockMs = root.get("clock_ms", std::int64_t{1'800'000'000'000});
    loadClipboard(loaded.clipboard, ordered);
    loadApplications(loaded.applications, scenario);
    loadInput(loaded.input, scenario, loaded.clockMs);
    into = std::move(loaded);
}

nlohmann::ordered_json describeScenario(const Desktop& from) {
    json displays = json::array();
    for (const VirtualDisplay& display : from.displays) {
        displays.push_back(describeDisplay(display, from.mainDisplay));
    }
    json scenario = {{"displays", displays}, {"clock_ms", from.clockMs}};
    // Written only if the scenario gave screens, so that a reload does not turn an unset list into
    // an explicit one.
    if (from.explicitScreens) {
        json screens = json::array();
        for (const auto& screen : *from.explicitScreens) {
            screens.push_back(screen ? json{screen->x, screen->y, screen->width, screen->height}
                                     : json(nullptr));
        }
        scenario["screens"] = screens;
    }
    describeApplications(from.applications, scenario);
    describeInput(from.input, from.clockMs, scenario);
    // The conversion comes before the clipboard is added, because going through plain json would
    // sort the clipboard's keys.
    nlohmann::ordered_json described(scenario);
    describeClipboard(from.clipboard, described);
    return described;
}

void resetDesktopInto(Desktop& into) {
    const char* path = std::getenv("TOVRA_VIRTUAL_DESKTOP");
    // An empty variable counts as unset and selects the built-in desktop.
    if (path != nullptr && *path != '\0') {
        std::ifstream file(path);
        // A named file that cannot be opened is an error and not a reason to use the built-in
        // desktop. The throw comes before the desktop is touched, and so does one from parsing
        // malformed JSON.
        if (!file) {
            throw std::runtime_error(std::string("cannot read TOVRA_VIRTUAL_DESKTOP file ") + path);
        }
        loadScenario(into, nlohmann::ordered_json::parse(file));
        return;
    }
    loadScenario(into, nlohmann::ordered_json::parse(kDefaultDesktopJson));
}

}  // namespace tovra::virtualdesktop
