#include "DesktopApplications.h"

#include <unistd.h>
#include <xcb/res.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string_view>

#include "Connection.h"
#include "DesktopEntries.h"

namespace tovra::x11 {

using freedesktop::DesktopEntries;
using freedesktop::desktopEntries;
using freedesktop::DesktopEntry;
using freedesktop::iconFile;
using freedesktop::repairedUtf8;

namespace {

constexpr std::uint32_t kTextLongs = 1024;  // 4 KiB of text is more than any class or id
constexpr std::uint32_t kAtomLongs = 64;
// _NET_WM_ICON of a 4096x4096 icon and then some; the server sends what there is.
constexpr std::uint32_t kIconLongs = 4096u * 4096u + 4096u;
constexpr int kNotRegular = 1;
// Windows asked about at a time: one round trip each, and a bounded amount in flight.
constexpr std::size_t kBatch = 256;

using PropertyReply = Reply<xcb_get_property_reply_t>;

// The atoms one look at the desktop needs, interned once per connection by Connection.
struct Atoms {
    xcb_atom_t supportingWmCheck, clientList, activeWindow, pid, gtkApplicationId, kdeDesktopFile,
        bamfDesktopFile, windowType, typeNormal, typeDialog, state, skipTaskbar, icon;
};

Atoms internAtoms() {
    Connection& x = connection();
    return {x.atom("_NET_SUPPORTING_WM_CHECK"),
            x.atom("_NET_CLIENT_LIST"),
            x.atom("_NET_ACTIVE_WINDOW"),
            x.atom("_NET_WM_PID"),
            x.atom("_GTK_APPLICATION_ID"),
            x.atom("_KDE_NET_WM_DESKTOP_FILE"),
            x.atom("_BAMF_DESKTOP_FILE"),
            x.atom("_NET_WM_WINDOW_TYPE"),
            x.atom("_NET_WM_WINDOW_TYPE_NORMAL"),
            x.atom("_NET_WM_WINDOW_TYPE_DIALOG"),
            x.atom("_NET_WM_STATE"),
            x.atom("_NET_WM_STATE_SKIP_TASKBAR"),
            x.atom("_NET_WM_ICON")};
}

// Kept for the connection they were interned on.
Atoms atoms() {
    static std::mutex mutex;
    static std::uint64_t generation = 0;
    static Atoms kept{};
    const std::uint64_t current = connection().generation();
    const std::lock_guard lock(mutex);
    if (generation != current || kept.supportingWmCheck == XCB_ATOM_NONE) {
        kept = internAtoms();
        generation = current;
    }
    return kept;
}

xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom,
                                      xcb_atom_t type, std::uint32_t longs) {
    return xcb_get_property(c, 0, window, atom, type, 0, longs);
}

PropertyReply property(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    return waitReply(c, xcb_get_property_reply, cookie);
}

// The 32-bit values of a property of format 32.
std::vector<std::uint32_t> longsOf(const PropertyReply& reply) {
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const int bytes = xcb_get_property_value_length(reply.get());
    return std::vector<std::uint32_t>(values, values + bytes / 4);
}

std::string textOf(const PropertyReply& reply) {
    if (!reply || reply->format != 8) {
        return {};
    }
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    std::string text(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    // Texts end at a NUL when their writer counted one in.
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    return text;
}

// An EWMH window manager runs while the root names a check window and that window exists and
// names itself. Asked first, the answer collected later, so that it shares a round trip.
struct WindowManagerCheck {
    std::uint32_t window = XCB_WINDOW_NONE;
    xcb_get_property_cookie_t self{};
};

WindowManagerCheck askWindowManager(xcb_connection_t* c, const Atoms& a,
                                    const PropertyReply& rootCheck) {
    WindowManagerCheck check;
    if (const std::vector<std::uint32_t> named = longsOf(rootCheck); !named.empty()) {
        check.window = named[0];
    }
    if (check.window != XCB_WINDOW_NONE) {
        check.self = askProperty(c, check.window, a.supportingWmCheck, XCB_ATOM_WINDOW, 1);
    }
    return check;
}

bool windowManagerRunning(xcb_connection_t* c, const WindowManagerCheck& check) {
    if (check.window == XCB_WINDOW_NONE) {
        return false;
    }
    const std::vector<std::uint32_t> self = longsOf(property(c, check.self));
    return !self.empty() && self[0] == check.window;
}

// Without a window manager: the root's children that are mapped and not override-redirect, asked
// about a batch at a time.
std::vector<xcb_window_t> mappedTopLevels(xcb_connection_t* c, xcb_window_t root) {
    const auto tree = waitReply(c, xcb_query_tree_reply, xcb_query_tree(c, root));
    if (!tree) {
        return {};
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const auto count = static_cast<std::size_t>(xcb_query_tree_children_length(tree.get()));
    std::vector<xcb_window_t> windows;
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (std::size_t start = 0; start < count; start += kBatch) {
        const std::size_t end = std::min(count, start + kBatch);
        cookies.clear();
        for (std::size_t i = start; i < end; ++i) {
            cookies.push_back(xcb_get_window_attributes(c, children[i]));
        }
        for (std::size_t i = start; i < end; ++i) {
            const auto attributes =
                waitReply(c, xcb_get_window_attributes_reply, cookies[i - start]);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                attributes->override_redirect == 0) {
                windows.push_back(children[i]);
            }
        }
    }
    return windows;
}

std::string thisHost() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

struct WindowFacts {
    xcb_window_t window = 0;
    std::uint32_t pid = 0;  // 0: not known
    std::string instance, className, gtkApplicationId, desktopFile;
    bool regular = false;
};

struct FactCookies {
    xcb_get_property_cookie_t pid, machine, wmClass, gtk, kde, bamf, type, state;
};

FactCookies askFacts(xcb_connection_t* c, const Atoms& a, xcb_window_t window) {
    return {
        askProperty(c, window, a.pid, XCB_ATOM_CARDINAL, 1),
        askProperty(c, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, kTextLongs),
        askProperty(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kTextLongs),
        askProperty(c, window, a.gtkApplicationId, XCB_GET_PROPERTY_TYPE_ANY, kTextLongs),
        askProperty(c, window, a.kdeDesktopFile, XCB_GET_PROPERTY_TYPE_ANY, kTextLongs),
        askProperty(c, window, a.bamfDesktopFile, XCB_GET_PROPERTY_TYPE_ANY, kTextLongs),
        askProperty(c, window, a.windowType, XCB_ATOM_ATOM, kAtomLongs),
        askProperty(c, window, a.state, XCB_ATOM_ATOM, kAtomLongs)};
}

// A window counts as an application's own when it is of normal or dialog type (or has none) and
// does not ask to be left off the taskbar.
bool regularWindow(const Atoms& a, const std::vector<std::uint32_t>& types,
                   const std::vector<std::uint32_t>& states) {
    const bool regularType = types.empty() || types[0] == a.typeNormal || types[0] == a.typeDialog;
    return regularType && std::find(states.begin(), states.end(), a.skipTaskbar) == states.end();
}

WindowFacts collectFacts(xcb_connection_t* c, const Atoms& a, xcb_window_t window,
                         const FactCookies& cookies) {
    WindowFacts facts;
    facts.window = window;
    // A process id names a process of the machine the client runs on: another machine's (a
    // client over ssh -X) says nothing about ours. The server knows those of local clients.
    const std::vector<std::uint32_t> pid = longsOf(property(c, cookies.pid));
    const std::string machine = textOf(property(c, cookies.machine));
    if (!pid.empty() && machine == thisHost()) {
        facts.pid = pid[0];
    }
    if (const PropertyReply wmClass = property(c, cookies.wmClass);
        wmClass && wmClass->format == 8) {
        // Two NUL-terminated strings: instance, then class.
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(wmClass.get()));
        const std::string_view value(
            bytes, static_cast<std::size_t>(xcb_get_property_value_length(wmClass.get())));
        const std::size_t nul = value.find('\0');
        facts.instance = std::string(value.substr(0, nul));
        if (nul != std::string_view::npos) {
            const std::string_view rest = value.substr(nul + 1);
            facts.className = std::string(rest.substr(0, rest.find('\0')));
        }
    }
    facts.gtkApplicationId = textOf(property(c, cookies.gtk));
    facts.desktopFile = textOf(property(c, cookies.kde));
    if (std::string bamf = textOf(property(c, cookies.bamf)); facts.desktopFile.empty()) {
        facts.desktopFile = std::move(bamf);
    }
    facts.regular =
        regularWindow(a, longsOf(property(c, cookies.type)), longsOf(property(c, cookies.state)));
    return facts;
}

bool resourceExtensionPresent(xcb_connection_t*) {
    return connection().hasExtension(&xcb_res_id);
}

void collectPids(
    xcb_connection_t* c,
    const std::vector<std::pair<std::size_t, xcb_res_query_client_ids_cookie_t>>& cookies,
    std::vector<WindowFacts>& windows);

// The process of each window that does not tell its own, from the X-Resource extension (which
// knows the processes of local clients).
void fillPidsFromServer(xcb_connection_t* c, std::vector<WindowFacts>& windows) {
    if (!resourceExtensionPresent(c)) {
        return;
    }
    std::vector<std::pair<std::size_t, xcb_res_query_client_ids_cookie_t>> cookies;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (windows[i].pid == 0) {
            const xcb_res_client_id_spec_t clientOfWindow{windows[i].window,
                                                          XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            cookies.emplace_back(i, xcb_res_query_client_ids(c, 1, &clientOfWindow));
        }
        if (cookies.size() == kBatch || i + 1 == windows.size()) {
            collectPids(c, cookies, windows);
            cookies.clear();
        }
    }
}

void collectPids(
    xcb_connection_t* c,
    const std::vector<std::pair<std::size_t, xcb_res_query_client_ids_cookie_t>>& cookies,
    std::vector<WindowFacts>& windows) {
    for (const auto& [i, cookie] : cookies) {
        const auto reply = waitReply(c, xcb_res_query_client_ids_reply, cookie);
        if (!reply) {
            continue;
        }
        for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
             xcb_res_client_id_value_next(&ids)) {
            // Which client id the value answers; its length is read through XCB below.
            [[maybe_unused]] const auto& [answered, length] = *ids.data;
            if ((answered.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
                xcb_res_client_id_value_value_length(ids.data) >= 1) {
                windows[i].pid = xcb_res_client_id_value_value(ids.data)[0];
                break;
            }
        }
    }
}

// The facts of each window, a batch at a time: a batch's requests first, then their replies, so
// that a batch costs one round trip and what is in flight stays small however long the list.
std::vector<WindowFacts> factsOf(xcb_connection_t* c, const Atoms& a,
                                 const std::vector<xcb_window_t>& windows) {
    std::vector<WindowFacts> facts;
    facts.reserve(windows.size());
    std::vector<FactCookies> cookies;
    for (std::size_t start = 0; start < windows.size(); start += kBatch) {
        const std::size_t end = std::min(windows.size(), start + kBatch);
        cookies.clear();
        for (std::size_t i = start; i < end; ++i) {
            cookies.push_back(askFacts(c, a, windows[i]));
        }
        for (std::size_t i = start; i < end; ++i) {
            facts.push_back(collectFacts(c, a, windows[i], cookies[i - start]));
        }
        if (xcb_connection_has_error(c) != 0) {
            return {};
        }
    }
    fillPidsFromServer(c, facts);
    return facts;
}

std::optional<std::string> processName(std::uint32_t pid) {
    if (pid == 0) {
        return std::nullopt;
    }
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name.empty()) {
        return std::nullopt;
    }
    return name;
}

std::optional<std::string> repaired(const std::optional<std::string>& text) {
    return text ? std::optional<std::string>(repairedUtf8(*text)) : std::nullopt;
}

// Names and identifies an application from its windows, the first that tells winning.
DesktopApplication describe(const std::vector<const WindowFacts*>& windows) {
    DesktopApplication application;
    std::optional<DesktopEntry> entry;
    std::optional<std::string> bundleId;
    DesktopEntries& entries = desktopEntries();
    for (const WindowFacts* facts : windows) {
        if (!facts->gtkApplicationId.empty()) {
            bundleId = facts->gtkApplicationId;
            entry = entries.byId(facts->gtkApplicationId);
            break;
        }
    }
    for (const WindowFacts* facts : windows) {
        if (!bundleId && !facts->desktopFile.empty()) {
            entry = entries.byFile(facts->desktopFile);
            if (entry) {
                bundleId = entry->id;
            }
        }
    }
    for (const WindowFacts* facts : windows) {
        if (!bundleId && (!facts->className.empty() || !facts->instance.empty())) {
            entry = entries.byWmClass(facts->instance, facts->className);
            if (entry) {
                bundleId = entry->id;
            }
        }
    }
    std::optional<std::string> className;
    for (const WindowFacts* facts : windows) {
        if (!className && !facts->className.empty()) {
            className = facts->className;
        }
    }
    application.bundleId = repaired(bundleId ? bundleId : className);
    if (entry && !entry->name.empty()) {
        application.name = repaired(entry->name);
        application.entryIcon = entry->icon;
    } else {
        application.name = repaired(className ? className : processName(windows.front()->pid));
    }
    const bool regular = std::any_of(windows.begin(), windows.end(),
                                     [](const WindowFacts* facts) { return facts->regular; });
    application.activationPolicy = regular ? 0 : kNotRegular;
    for (const WindowFacts* facts : windows) {
        application.windows.push_back(facts->window);
    }
    return application;
}

// One group per process, in the order of each process's first window. A window whose process is
// unknown counts with the other windows of its X client.
std::vector<DesktopApplication> groupByProcess(xcb_connection_t* c,
                                               const std::vector<WindowFacts>& windows) {
    const std::uint32_t clientMask = ~xcb_get_setup(c)->resource_id_mask;
    std::vector<std::pair<std::uint64_t, std::vector<const WindowFacts*>>> groups;
    for (const WindowFacts& facts : windows) {
        const std::uint64_t key =
            facts.pid != 0 ? facts.pid : (std::uint64_t{1} << 32) | (facts.window & clientMask);
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [key](const auto& candidate) { return candidate.first == key; });
        if (group == groups.end()) {
            groups.emplace_back(key, std::vector<const WindowFacts*>{});
            group = groups.end() - 1;
        }
        group->second.push_back(&facts);
    }
    std::vector<DesktopApplication> applications;
    for (const auto& [key, members] : groups) {
        applications.push_back(describe(members));
    }
    return applications;
}

// The largest valid image of one _NET_WM_ICON: width, height and the pixels, image after image.
// An empty image is passed over; a size that the rest of the property cannot hold ends the walk.
std::optional<RgbaPixels> largestIcon(const std::vector<std::uint32_t>& values) {
    std::size_t best = 0, bestArea = 0;
    for (std::size_t at = 0; values.size() - at >= 2;) {
        const std::uint64_t area = std::uint64_t{values[at]} * values[at + 1];
        if (area > values.size() - at - 2) {
            break;
        }
        if (area > bestArea) {
            best = at;
            bestArea = static_cast<std::size_t>(area);
        }
        at += 2 + static_cast<std::size_t>(area);
    }
    if (bestArea == 0) {
        return std::nullopt;
    }
    RgbaPixels pixels{values[best], values[best + 1], std::vector<std::uint8_t>(bestArea * 4)};
    const std::uint32_t* argb = values.data() + best + 2;
    std::uint8_t* rgba = pixels.rgba.data();
    for (std::size_t i = 0; i < bestArea; ++i) {
        const std::uint32_t pixel = argb[i];
        rgba[i * 4] = static_cast<std::uint8_t>(pixel >> 16);
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(pixel >> 8);
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(pixel);
        rgba[i * 4 + 3] = static_cast<std::uint8_t>(pixel >> 24);
    }
    return pixels;
}

}  // namespace

std::vector<DesktopApplication> runningDesktopApplications() {
    xcb_connection_t* c = connection().get();
    const xcb_window_t root = connection().root();
    if (c == nullptr || root == 0) {
        return {};
    }
    const Atoms a = atoms();
    const auto checkCookie = askProperty(c, root, a.supportingWmCheck, XCB_ATOM_WINDOW, 1);
    const WindowManagerCheck check = askWindowManager(c, a, property(c, checkCookie));
    // The list goes with the check of its window manager, and is believed only while that runs:
    // any client can leave a list on the root, of windows long gone.
    const auto listCookie = askProperty(c, root, a.clientList, XCB_ATOM_WINDOW, UINT32_MAX / 4);
    if (!windowManagerRunning(c, check)) {
        xcb_discard_reply(c, listCookie.sequence);
        return groupByProcess(c, factsOf(c, a, mappedTopLevels(c, root)));
    }
    std::vector<xcb_window_t> clients;
    for (const std::uint32_t window : longsOf(property(c, listCookie))) {
        clients.push_back(window);
    }
    return groupByProcess(c, factsOf(c, a, clients));
}

std::optional<DesktopApplication> activeDesktopApplication() {
    xcb_connection_t* c = connection().get();
    const xcb_window_t root = connection().root();
    if (c == nullptr || root == 0) {
        return std::nullopt;
    }
    const Atoms a = atoms();
    const auto checkCookie = askProperty(c, root, a.supportingWmCheck, XCB_ATOM_WINDOW, 1);
    const auto activeCookie = askProperty(c, root, a.activeWindow, XCB_ATOM_WINDOW, 1);
    const WindowManagerCheck check = askWindowManager(c, a, property(c, checkCookie));
    const std::vector<std::uint32_t> active = longsOf(property(c, activeCookie));
    if (active.empty() || active[0] == XCB_WINDOW_NONE) {
        windowManagerRunning(c, check);  // collects the reply
        return std::nullopt;
    }
    if (!windowManagerRunning(c, check)) {
        return std::nullopt;
    }
    const std::vector<WindowFacts> facts = factsOf(c, a, {active[0]});
    if (facts.empty()) {
        return std::nullopt;
    }
    return describe({&facts.front()});
}

std::optional<ApplicationIcon> applicationIcon(const DesktopApplication& application) {
    // The application's own icon, as its desktop entry names it, comes before what its windows
    // carry: a window manager may give windows without an icon a stand-in of its own.
    if (std::optional<std::filesystem::path> file = iconFile(application.entryIcon)) {
        return ApplicationIcon{std::nullopt, std::move(*file)};
    }
    xcb_connection_t* c = connection().get();
    if (c != nullptr) {
        const xcb_atom_t iconAtom = connection().atom("_NET_WM_ICON");
        for (const xcb_window_t window : application.windows) {
            std::optional<RgbaPixels> icon = largestIcon(longsOf(
                property(c, askProperty(c, window, iconAtom, XCB_ATOM_CARDINAL, kIconLongs))));
            if (icon) {
                return ApplicationIcon{std::move(icon), {}};
            }
        }
    }
    return std::nullopt;
}

}  // namespace tovra::x11
