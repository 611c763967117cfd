#include "Session.h"

#include <algorithm>
#include <cmath>

#include "WlrootsLog.h"

namespace tovra::wlroots {

namespace {

// A head that takes any size (the headless and virtual outputs) lists no fixed modes; these
// custom sizes are offered for it beside its current one.
constexpr OutputMode kCustomSizes[] = {
    {640, 480, 0},   {800, 600, 0},   {1024, 768, 0},  {1280, 720, 0},
    {1280, 1024, 0}, {1366, 768, 0},  {1600, 900, 0},  {1920, 1080, 0},
    {1920, 1200, 0}, {2560, 1440, 0}, {3840, 2160, 0},
};
constexpr std::int32_t kDefaultRefreshMilliHertz = 60000;

bool sideways(std::int32_t transform) {
    return (transform & 1) != 0;
}

const wayland::ShownOutput* shownNamed(const std::vector<wayland::ShownOutput>& shown,
                                       const std::string& name) {
    const auto found = std::find_if(shown.begin(), shown.end(),
                                    [&name](const auto& output) { return output.name == name; });
    return found != shown.end() ? &*found : nullptr;
}

std::vector<OutputMode> modesOf(const Head& head, const std::optional<OutputMode>& current) {
    std::vector<OutputMode> modes;
    for (const auto& mode : head.modes) {
        // sway stands in a 0x0 mode for a head without fixed modes
        if (mode->width > 0 && mode->height > 0) {
            modes.push_back({mode->width, mode->height, mode->refreshMilliHertz});
        }
    }
    const bool fixed = !modes.empty();
    if (current && std::find(modes.begin(), modes.end(), *current) == modes.end()) {
        modes.push_back(*current);
    }
    if (!fixed) {
        const std::int32_t refresh =
            current ? current->refreshMilliHertz : kDefaultRefreshMilliHertz;
        for (OutputMode size : kCustomSizes) {
            size.refreshMilliHertz = refresh;
            if (std::find(modes.begin(), modes.end(), size) == modes.end()) {
                modes.push_back(size);
            }
        }
    }
    return modes;
}

DisplayView viewOf(const Head& head, const std::vector<wayland::ShownOutput>& shown) {
    DisplayView view;
    view.id = displayIdOf(head.name);
    view.name = head.name;
    view.head = &head;
    view.scale = head.scale > 0 ? head.scale : 1;
    view.transform = head.transform;
    const wayland::ShownOutput* output = shownNamed(shown, head.name);
    view.online = output != nullptr;
    if (output != nullptr && output->hasMode) {
        view.current =
            OutputMode{output->pixelWidth, output->pixelHeight, output->refreshMilliHertz};
        view.transform = output->transform;
    } else if (head.enabled && head.current != nullptr && head.current->width > 0) {
        view.current =
            OutputMode{head.current->width, head.current->height, head.current->refreshMilliHertz};
    }
    view.modes = modesOf(head, view.current);
    // sway 1.7 does not tell the heads of a new scale; the layout size over the pixels does.
    if (output != nullptr && output->hasLogical && output->hasMode && output->width > 0) {
        const std::int32_t across =
            sideways(output->transform) ? output->pixelHeight : output->pixelWidth;
        view.scale = static_cast<double>(across) / output->width;
    }
    if (output != nullptr && output->hasLogical) {
        view.hasFrame = true;
        view.frame = {static_cast<double>(output->x), static_cast<double>(output->y),
                      static_cast<double>(output->width), static_cast<double>(output->height)};
    } else if (view.online && view.current) {
        view.hasFrame = true;
        view.frame = logicalSize(*view.current, view.transform, view.scale);
        view.frame.x = head.x;
        view.frame.y = head.y;
    }
    return view;
}

}  // namespace

DisplayId displayIdOf(const std::string& name) {
    // The connector names of DRM, wlroots' other backends, and the kinds that may follow.
    static constexpr std::string_view kKinds[] = {
        "eDP",      "DP",  "HDMI-A", "HDMI-B", "DVI-I",   "DVI-D",     "DVI-A",     "VGA",
        "LVDS",     "DSI", "DPI",    "TV",     "Virtual", "USB",       "WRITEBACK", "SPI",
        "HEADLESS", "WL",  "X11",    "NOOP",   "Unknown", "Composite", "SVIDEO",    "DIN"};
    const std::size_t dash = name.rfind('-');
    if (dash != std::string::npos && dash + 1 < name.size()) {
        const std::string_view kind = std::string_view(name).substr(0, dash);
        const std::string_view digits = std::string_view(name).substr(dash + 1);
        const bool number =
            digits.size() <= 2 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        const auto known = std::find(std::begin(kKinds), std::end(kKinds), kind);
        const int index = number ? std::stoi(std::string(digits)) : 0;
        if (known != std::end(kKinds) && index > 0 && index < 32) {
            return static_cast<DisplayId>((known - std::begin(kKinds) + 1) * 32 + index);
        }
    }
    // Any other name: a hash of it (FNV-1a), above the connectors' range.
    std::uint32_t hash = 2166136261U;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    return hash | 0x80000000U;
}

platform::Frame logicalSize(const OutputMode& mode, std::int32_t transform, double scale) {
    const double width = std::round(mode.width / scale);
    const double height = std::round(mode.height / scale);
    return sideways(transform) ? platform::Frame{0, 0, height, width}
                               : platform::Frame{0, 0, width, height};
}

Session::Live::~Live() {
    toplevels.reset();
    heads.reset();
    outputs.reset();
    connection.reset();
}

Session& Session::instance() {
    static Session session;
    return session;
}

void Session::lose(const std::string& why) {
    live_.reset();
    if (!lossLogged_) {
        lossLogged_ = true;
        wlrootsLog("wlroots: no compositor: " + why);
    }
}

namespace {

// Reads what the compositor said since the last exchange; a second exchange when objects bound
// in the first have yet to describe themselves.
bool catchUp(Session::Live& live) {
    if (!live.connection->roundtrip()) {
        return false;
    }
    if (live.heads->described() && live.outputs->settled()) {
        return true;
    }
    return live.connection->roundtrip();
}

std::unique_ptr<Session::Live> connect(std::string& why) {
    std::unique_ptr<wayland::Connection> connection = wayland::Connection::open(&why);
    if (!connection) {
        return nullptr;
    }
    auto live = std::make_unique<Session::Live>();
    live->connection = std::move(connection);
    live->outputs = std::make_unique<wayland::Outputs>(*live->connection);
    live->heads = std::make_unique<Heads>(*live->connection);
    live->toplevels = std::make_unique<Toplevels>(*live->connection);
    wayland::Outputs* outputs = live->outputs.get();
    live->connection->setGlobalListener([outputs](const wayland::Global& global, bool added) {
        outputs->globalChanged(global, added);
    });
    if (!catchUp(*live)) {
        why = live->connection->failure();
        return nullptr;
    }
    return live;
}

}  // namespace

Session::Live* Session::ensureLive() {
    if (live_ && catchUp(*live_)) {
        return live_.get();
    }
    // A compositor that went away may be back (or another one named now): try once at once, and
    // say why only when that fails too.
    const std::string lost = live_ ? live_->connection->failure() : std::string();
    const bool stuck = live_ && live_->connection->timedOut();
    live_.reset();
    if (stuck) {
        lose(lost);  // a second wait for the same compositor would only double the call's
        return nullptr;
    }
    std::string why;
    live_ = connect(why);
    if (!live_) {
        lose(lost.empty() ? why : lost + "; " + why);
        return nullptr;
    }
    lossLogged_ = false;
    return live_.get();
}

bool Session::offers(const char* interface) {
    {
        // The globals the connection already knows will do: a feature check needs no exchange.
        const std::lock_guard lock(mutex_);
        if (live_ && !live_->connection->broken()) {
            return live_->connection->global(interface) != nullptr;
        }
    }
    const Use use(*this);
    return use.live() == nullptr || use.live()->connection->global(interface) != nullptr;
}

Session::Use::Use(Session& session) : session_(session), lock_(session.mutex_) {
    live_ = session_.ensureLive();
}

bool Session::Use::refresh() {
    if (live_ == nullptr) {
        return false;
    }
    if (!catchUp(*live_)) {
        session_.lose(live_->connection->failure());
        live_ = nullptr;
        return false;
    }
    return true;
}

std::vector<DisplayView> Session::Use::displays() const {
    std::vector<DisplayView> views;
    if (live_ == nullptr || !live_->heads->available()) {
        return views;
    }
    const std::vector<wayland::ShownOutput> shown = live_->outputs->shown();
    for (const auto& head : live_->heads->heads()) {
        views.push_back(viewOf(*head, shown));
    }
    // In the order the compositor advertised the outputs (the order they came in, which stays),
    // not the heads' (sway sends them again in another order after a change); heads not shown
    // last.
    const auto rank = [&shown](const DisplayView& view) {
        const auto found = std::find_if(shown.begin(), shown.end(), [&view](const auto& output) {
            return output.name == view.name;
        });
        return found - shown.begin();
    };
    std::stable_sort(views.begin(), views.end(),
                     [&rank](const auto& a, const auto& b) { return rank(a) < rank(b); });
    return views;
}

}  // namespace tovra::wlroots
