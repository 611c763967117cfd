/*
 * Asks KWin for its window list by running a short script inside it and turns the JSON that comes
 * back into KWinWindow values. kwinWindows opens a bus connection for the one call,
 * runReportingScript offers the report method, loads and starts the script and processes the bus
 * until onReport has stored the text, and parsed reads that text. The order matters: the method
 * must be on the bus before the script starts, and the connection must be processed afterwards or
 * the report is never delivered.
 */
#include "KWinWindows.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

namespace tovra::kde {

namespace {

constexpr char kKWin[] = "org.kde.KWin";
constexpr char kScripting[] = "org.kde.kwin.Scripting";
constexpr char kReportPath[] = "/org/tovra/AppKit/Windows";
constexpr char kReportInterface[] = "org.tovra.AppKit.Windows";
// Counted from the answer to the start request. The method calls before and after it have their
// own limit, kCallTimeoutMicroseconds.
constexpr std::chrono::milliseconds kReportLimit{5000};
constexpr std::uint64_t kCallTimeoutMicroseconds = 5'000'000;

// The script: every window KWin manages, as JSON, handed to our Report method.
std::string scriptFor(const std::string& busName) {
    // The bus name is the connection's unique one, such as :1.42, so the report comes back to this
    // connection alone. Joining each text property to "" makes it a string even when it is
    // undefined or of another type, which is what textOf accepts.
    return R"(var list = [];
var windows = workspace.clientList();
for (var i = 0; i < windows.length; ++i) {
    var w = windows[i];
    list.push({pid: w.pid, desktopFile: "" + w.desktopFileName,
               resourceClass: "" + w.resourceClass, resourceName: "" + w.resourceName,
               caption: "" + w.caption, regular: (w.normalWindow || w.dialog) && !w.skipTaskbar,
               active: w === workspace.activeClient});
}
callDBus(")" +
           busName + R"(", ")" + kReportPath + R"(", ")" + kReportInterface +
           R"(", "Report", JSON.stringify(list));
)";
}

struct BusCloser {
    void operator()(sd_bus* bus) const noexcept { sd_bus_flush_close_unref(bus); }
};
struct SlotCloser {
    void operator()(sd_bus_slot* slot) const noexcept { sd_bus_slot_unref(slot); }
};

// sd-bus's error, freed at the end of its scope.
struct BusError {
    sd_bus_error error{};  // all null: no error (SD_BUS_ERROR_NULL is a compound literal)
    ~BusError() { sd_bus_error_free(&error); }
    std::string text(int status) const {
        return error.message != nullptr ? error.message : std::string(std::strerror(-status));
    }
};

struct Report {
    std::optional<std::string> json;
};

// sd-bus calls this from sd_bus_process, with the Report that was registered with the vtable as
// data. A negative return makes sd-bus answer the caller with an error, and the Report stays
// empty.
int onReport(sd_bus_message* message, void* data, sd_bus_error* /*error*/) {
    const char* json = nullptr;
    const int read = sd_bus_message_read(message, "s", &json);
    if (read < 0) {
        return read;
    }
    // The text belongs to the message and goes with it, so it is copied into the string here.
    static_cast<Report*>(data)->json = json;
    return sd_bus_reply_method_return(message, "");
}

const sd_bus_vtable kReportVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Report", "s", "", onReport, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// A script file of ours in the runtime folder, removed with its owner.
class ScriptFile {
  public:
    explicit ScriptFile(const std::string& text) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string pattern =
            std::string(runtime != nullptr && *runtime != '\0' ? runtime : "/tmp") +
            "/tovra-kwin-XXXXXX.js";
        // The 3 is the length of the ".js" suffix after the X's. mkstemps writes the chosen name
        // into pattern itself, which is why pattern is the real path from here on.
        const int fd = mkstemps(pattern.data(), 3);
        if (fd < 0) {
            return;
        }
        // A short write counts as a failure, since KWin would otherwise load half a script. path_
        // then stays empty, which is how the caller learns of it.
        const bool written =
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (written) {
            path_ = pattern;
        } else {
            std::filesystem::remove(pattern);
        }
    }
    ~ScriptFile() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The process id and the counter keep the name apart from other processes and from earlier calls
// in this one, so that unloadScript removes just the script that was loaded under it.
std::string pluginName() {
    static std::atomic<int> counter{0};
    return "tovra-windows-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// The signature picks the call: "" sends no argument, "s" sends first, "ss" sends both. On success
// a non-null reply receives a message that the caller must unref; on failure why names the method
// and the error.
bool callScripting(sd_bus* bus, const char* method, const char* signature, std::string& why,
                   sd_bus_message** reply, const std::string& first, const std::string& second) {
    BusError error;
    const int status =
        signature[0] == '\0' ? sd_bus_call_method(bus, kKWin, "/Scripting", kScripting, method,
                                                  &error.error, reply, "")
        : signature[1] == '\0'
            ? sd_bus_call_method(bus, kKWin, "/Scripting", kScripting, method, &error.error, reply,
                                 signature, first.c_str())
            : sd_bus_call_method(bus, kKWin, "/Scripting", kScripting, method, &error.error, reply,
                                 signature, first.c_str(), second.c_str());
    if (status < 0) {
        why = std::string("KWin's scripting refused ") + method + ": " + error.text(status);
        return false;
    }
    return true;
}

std::optional<std::string> runReportingScript(sd_bus* bus, std::string& why) {
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus, &unique) < 0) {
        why = "no name on the session bus";
        return std::nullopt;
    }
    // Declared before the slot so that it is destroyed after it: the vtable holds this address for
    // as long as the slot lives.
    Report report;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object_vtable(bus, &slot, kReportPath, kReportInterface, kReportVtable,
                                 &report) < 0) {
        why = "cannot offer the report method";
        return std::nullopt;
    }
    const std::unique_ptr<sd_bus_slot, SlotCloser> reporting(slot);
    // Kept until the function returns, so the file is still there while KWin loads and runs it.
    const ScriptFile script(scriptFor(unique));
    if (script.path().empty()) {
        why = "cannot write the script";
        return std::nullopt;
    }
    const std::string plugin = pluginName();
    sd_bus_message* loaded = nullptr;
    if (!callScripting(bus, "loadScript", "ss", why, &loaded, script.path(), plugin)) {
        return std::nullopt;
    }
    sd_bus_message_unref(loaded);
    // The report can arrive while this call still waits for its answer. sd-bus then queues it, and
    // the loop below hands it to onReport.
    const bool started = callScripting(bus, "start", "", why, nullptr, {}, {});
    const auto deadline = std::chrono::steady_clock::now() + kReportLimit;
    while (started && !report.json && std::chrono::steady_clock::now() < deadline) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) {
            why = "the session bus broke";
            break;
        }
        // A positive result means that something was handled and more may be queued, so only 0
        // leads to a wait.
        if (processed == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            // Clamped at 0 because the deadline may have passed since the loop's test; a negative
            // count turned unsigned would be an enormous wait.
            sd_bus_wait(bus, static_cast<std::uint64_t>(std::max<std::int64_t>(left.count(), 0)));
        }
    }
    std::string ignored;
    // Unloaded also when the start failed or the report never came, or the script would stay in
    // KWin. The separate string keeps an unload error from replacing the reason already in why.
    callScripting(bus, "unloadScript", "s", ignored, nullptr, plugin, {});
    if (started && !report.json && why.empty()) {
        why = "KWin's script did not report";
    }
    return report.json;
}

std::string textOf(const nlohmann::json& item, const char* key) {
    const auto found = item.find(key);
    return found != item.end() && found->is_string() ? found->get<std::string>() : "";
}

bool truthOf(const nlohmann::json& item, const char* key) {
    const auto found = item.find(key);
    return found != item.end() && found->is_boolean() && found->get<bool>();
}

// Parsing without exceptions gives a discarded value for malformed text, which is no array, so
// such a report yields an empty list. Items that are not objects are skipped, and missing or
// mistyped fields take 0, "" or false.
std::vector<KWinWindow> parsed(const std::string& json) {
    std::vector<KWinWindow> windows;
    const nlohmann::json list = nlohmann::json::parse(json, nullptr, false);
    if (!list.is_array()) {
        return windows;
    }
    for (const nlohmann::json& item : list) {
        if (!item.is_object()) {
            continue;
        }
        KWinWindow window;
        const auto pid = item.find("pid");
        window.pid = pid != item.end() && pid->is_number_integer() ? pid->get<std::int64_t>() : 0;
        window.desktopFile = textOf(item, "desktopFile");
        window.resourceClass = textOf(item, "resourceClass");
        window.resourceName = textOf(item, "resourceName");
        window.caption = textOf(item, "caption");
        window.regular = truthOf(item, "regular");
        window.active = truthOf(item, "active");
        windows.push_back(std::move(window));
    }
    return windows;
}

}  // namespace

std::optional<std::vector<KWinWindow>> kwinWindows(std::string& why) {
    sd_bus* opened = nullptr;
    const int status = sd_bus_open_user(&opened);
    if (status < 0) {
        why = std::string("no session bus: ") + std::strerror(-status);
        return std::nullopt;
    }
    const std::unique_ptr<sd_bus, BusCloser> bus(opened);
    sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutMicroseconds);
    const std::optional<std::string> json = runReportingScript(bus.get(), why);
    if (!json) {
        return std::nullopt;
    }
    return parsed(*json);
}

}  // namespace tovra::kde
