// The scenario format: a whole desktop as JSON (docs/VIRTUAL_DESKTOP.md).
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "DefaultDesktop.h"
#include "Desktop.h"

namespace tovra::virtualdesktop {

namespace {

using nlohmann::json;

std::pair<std::uint32_t, std::uint32_t> sizePair(const json& value, const char* what) {
    if (!value.is_array() || value.size() != 2) {
        throw std::invalid_argument(std::string(what) + " must be [width, height]");
    }
    return {value[0].get<std::uint32_t>(), value[1].get<std::uint32_t>()};
}

VirtualMode parseMode(const json& value) {
    VirtualMode mode;
    std::tie(mode.pixelWidth, mode.pixelHeight) = sizePair(value.at("pixels"), "mode pixels");
    std::tie(mode.width, mode.height) = value.contains("points")
                                            ? sizePair(value["points"], "mode points")
                                            : std::pair{mode.pixelWidth, mode.pixelHeight};
    mode.refreshRate = value.value("refresh", 0.0);
    return mode;
}

TableEntry parseEntry(const json& value) {
    TableEntry entry;
    entry.modeNumber = value.at("mode_number").get<std::int32_t>();
    std::tie(entry.width, entry.height) = sizePair(value.at("size"), "table entry size");
    entry.refresh = value.value("refresh", std::uint16_t{0});
    entry.extraFloat = value.value("extra", 0.0f);
    return entry;
}

// The current entry of a list: the first by default, none for an empty list.
int checkedIndex(const json& display, const char* key, std::size_t size) {
    if (!display.contains(key)) {
        return size == 0 ? -1 : 0;
    }
    const int index = display[key].get<int>();
    if (index < -1 || (index >= 0 && static_cast<std::size_t>(index) >= size)) {
        throw std::invalid_argument(std::string(key) + " is outside its list");
    }
    return index;
}

VirtualDisplay parseDisplay(const json& value) {
    VirtualDisplay display;
    display.id = value.at("id").get<DisplayId>();
    if (display.id == 0) {
        throw std::invalid_argument("display id 0 means no display");
    }
    display.online = value.value("online", true);
    display.rotation = value.value("rotation", 0.0);
    if (value.contains("origin")) {
        display.originX = value["origin"].at(0).get<double>();
        display.originY = value["origin"].at(1).get<double>();
    }
    for (const json& mode : value.value("modes", json::array())) {
        display.modes.push_back(parseMode(mode));
    }
    for (const json& entry : value.value("table", json::array())) {
        display.table.push_back(parseEntry(entry));
    }
    display.currentMode = checkedIndex(value, "current_mode", display.modes.size());
    display.currentEntry = checkedIndex(value, "current_entry", display.table.size());
    if (value.contains("table_count")) {
        display.tableCountOverride = value["table_count"].get<int>();
    }
    display.mirrorMaster = value.value("mirror_of", DisplayId{0});
    display.displayObjectAvailable = value.value("display_object", true);
    display.rotationDelaySeconds = value.value("rotation_delay", 0);
    return display;
}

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

void loadScenario(Desktop& into, const nlohmann::ordered_json& ordered) {
    const json scenario(ordered);
    Desktop loaded;
    loaded.logEcho = into.logEcho;
    for (const json& value : scenario.value("displays", json::array())) {
        VirtualDisplay display = parseDisplay(value);
        if (loaded.find(display.id) != nullptr) {
            throw std::invalid_argument("display " + std::to_string(display.id) + " twice");
        }
        if (value.value("main", false)) {
            loaded.mainDisplay = display.id;
        }
        loaded.displays.push_back(std::move(display));
    }
    if (loaded.mainDisplay == 0 && !loaded.displays.empty()) {
        loaded.mainDisplay = loaded.displays.front().id;
    }
    if (scenario.contains("screens")) {
        std::vector<std::optional<platform::Frame>> screens;
        for (const json& screen : scenario["screens"]) {
            if (screen.is_null()) {
                screens.emplace_back();
            } else {
                screens.emplace_back(
                    platform::Frame{screen.at(0).get<double>(), screen.at(1).get<double>(),
                                    screen.at(2).get<double>(), screen.at(3).get<double>()});
            }
        }
        loaded.explicitScreens = std::move(screens);
    }
    loaded.clockMs = scenario.value("clock_ms", std::int64_t{1'800'000'000'000});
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
    nlohmann::ordered_json described(scenario);
    describeClipboard(from.clipboard, described);
    return described;
}

void resetDesktopInto(Desktop& into) {
    const char* path = std::getenv("TOVRA_VIRTUAL_DESKTOP");
    if (path != nullptr && *path != '\0') {
        std::ifstream file(path);
        if (!file) {
            throw std::runtime_error(std::string("cannot read TOVRA_VIRTUAL_DESKTOP file ") + path);
        }
        loadScenario(into, nlohmann::ordered_json::parse(file));
        return;
    }
    loadScenario(into, nlohmann::ordered_json::parse(kDefaultDesktopJson));
}

}  // namespace tovra::virtualdesktop
