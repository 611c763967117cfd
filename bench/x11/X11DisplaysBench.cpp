// Each display function of the X11 flavor on the Xorg dummy server of $DISPLAY (DUMMY0 and
// DUMMY1 side by side, 2048x1536 each), measured interleaved with the minimal XCB exchange that
// gives the same answer or makes the same change (the floor), and with xrandr doing the same job
// as a process (the peer, told to do the whole job: the neighbour moved along too). Each pair's
// median ratio is printed with the floor's exchange. scripts/bench starts the server.
//
// The floors may know what stays fixed while the server runs (the XIDs of outputs, CRTCs and
// modes, the configuration time stamp) and must ask for everything that can change; each sends
// its requests in one batch and waits once, which no client without state of its own can beat.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcesses.h"
#include "Ratios.h"
#include "TovraAppKit/TovraAppKit.h"

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// The floor's own connection and what stays fixed while the server runs.
struct Floor {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    std::vector<xcb_randr_output_t> outputs;
    std::vector<xcb_randr_crtc_t> crtcs;
    xcb_randr_output_t dummy0 = 0;
    xcb_randr_output_t dummy1 = 0;
    xcb_randr_crtc_t crtc0 = 0;  // the CRTCs that can show each
    xcb_randr_crtc_t crtc1 = 0;
    xcb_randr_mode_t large = 0;  // 2048x1536 at 60 Hz
    xcb_randr_mode_t small = 0;  // 1024x768 at 60 Hz
    xcb_timestamp_t configTimestamp = 0;
};

Floor floorState;

double refreshOf(const xcb_randr_mode_info_t& mode) {
    return mode.htotal && mode.vtotal ? static_cast<double>(mode.dot_clock) /
                                            (static_cast<double>(mode.htotal) * mode.vtotal)
                                      : 0;
}

xcb_randr_mode_t findMode(xcb_randr_get_screen_resources_current_reply_t* resources, unsigned width,
                          unsigned height) {
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(resources);
    for (int i = 0; i < resources->num_modes; ++i) {
        if (modes[i].width == width && modes[i].height == height &&
            std::fabs(refreshOf(modes[i]) - 60) < 0.5) {
            return modes[i].id;
        }
    }
    return 0;
}

// xrandr as a process, its output discarded.
void runXrandr(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xrandr");
    tovra::testsupport::runQuietly(std::move(arguments));
}

bool setUp() {
    runXrandr({"--addmode", "DUMMY1", "2048x1536"});
    runXrandr({"--output", "DUMMY1", "--mode", "2048x1536", "--right-of", "DUMMY0"});
    runXrandr({"--verbose"});  // a probe, after which DUMMY1 counts as connected
    Floor& f = floorState;
    int screen = 0;
    f.c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(f.c)) {
        std::fprintf(stderr, "no X server on $DISPLAY\n");
        return false;
    }
    f.root = xcb_setup_roots_iterator(xcb_get_setup(f.c)).data->root;
    auto resources = own(xcb_randr_get_screen_resources_current_reply(
        f.c, xcb_randr_get_screen_resources_current(f.c, f.root), nullptr));
    f.configTimestamp = resources->config_timestamp;
    f.large = findMode(resources.get(), 2048, 1536);
    f.small = findMode(resources.get(), 1024, 768);
    const xcb_randr_output_t* outputs =
        xcb_randr_get_screen_resources_current_outputs(resources.get());
    f.outputs.assign(outputs, outputs + resources->num_outputs);
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    f.crtcs.assign(crtcs, crtcs + resources->num_crtcs);
    for (const xcb_randr_output_t output : f.outputs) {
        auto info = own(xcb_randr_get_output_info_reply(
            f.c, xcb_randr_get_output_info(f.c, output, XCB_CURRENT_TIME), nullptr));
        const std::string name(
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
            static_cast<std::size_t>(info->name_len));
        if (name == "DUMMY0") {
            f.dummy0 = output;
            f.crtc0 = info->crtc;
        } else if (name == "DUMMY1") {
            f.dummy1 = output;
            f.crtc1 = info->crtc;
        }
    }
    return f.dummy0 && f.dummy1 && f.crtc0 && f.crtc1 && f.large && f.small;
}

// --- the floors ---

// The replies of one batch, sent together and then collected.
struct StateReplies {
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources{nullptr, &std::free};
    Reply<xcb_randr_get_output_primary_reply_t> primary{nullptr, &std::free};
    std::vector<Reply<xcb_randr_get_output_info_reply_t>> outputs;
    std::vector<Reply<xcb_randr_get_crtc_info_reply_t>> crtcs;
};

struct Wanted {
    bool resources = false;  // the mode descriptions
    bool primary = false;
    std::vector<xcb_randr_output_t> outputs;
    std::vector<xcb_randr_crtc_t> crtcs;
};

StateReplies exchange(const Wanted& wanted) {
    Floor& f = floorState;
    xcb_randr_get_screen_resources_current_cookie_t resources{};
    xcb_randr_get_output_primary_cookie_t primary{};
    if (wanted.resources) {
        resources = xcb_randr_get_screen_resources_current(f.c, f.root);
    }
    if (wanted.primary) {
        primary = xcb_randr_get_output_primary(f.c, f.root);
    }
    std::vector<xcb_randr_get_output_info_cookie_t> outputs;
    for (const xcb_randr_output_t id : wanted.outputs) {
        outputs.push_back(xcb_randr_get_output_info(f.c, id, XCB_CURRENT_TIME));
    }
    std::vector<xcb_randr_get_crtc_info_cookie_t> crtcs;
    for (const xcb_randr_crtc_t id : wanted.crtcs) {
        crtcs.push_back(xcb_randr_get_crtc_info(f.c, id, XCB_CURRENT_TIME));
    }
    StateReplies replies;
    if (wanted.resources) {
        replies.resources.reset(
            xcb_randr_get_screen_resources_current_reply(f.c, resources, nullptr));
    }
    if (wanted.primary) {
        replies.primary.reset(xcb_randr_get_output_primary_reply(f.c, primary, nullptr));
    }
    for (const auto cookie : outputs) {
        replies.outputs.push_back(own(xcb_randr_get_output_info_reply(f.c, cookie, nullptr)));
    }
    for (const auto cookie : crtcs) {
        replies.crtcs.push_back(own(xcb_randr_get_crtc_info_reply(f.c, cookie, nullptr)));
    }
    return replies;
}

// Which output is main depends on the primary output, each output's CRTC and where each CRTC
// stands: the primary output, every output and every CRTC, in one exchange.
DisplayId floorMainDisplay() {
    const Floor& f = floorState;
    const StateReplies r = exchange({false, true, f.outputs, f.crtcs});
    for (std::size_t i = 0; i < f.outputs.size(); ++i) {
        if (f.outputs[i] == r.primary->output && r.outputs[i]->crtc != 0) {
            return f.outputs[i];
        }
    }
    return 0;
}

// The current mode: the output (which CRTC shows it), the CRTC that can show it (its mode and
// rotation) and the mode descriptions, in one exchange.
double floorCurrentMode() {
    const Floor& f = floorState;
    const StateReplies r = exchange({true, false, {f.dummy0}, {f.crtc0}});
    const xcb_randr_mode_info_t* modes =
        xcb_randr_get_screen_resources_current_modes(r.resources.get());
    for (int i = 0; i < r.resources->num_modes; ++i) {
        if (modes[i].id == r.crtcs[0]->mode) {
            return modes[i].width + refreshOf(modes[i]);
        }
    }
    return 0;
}

// Every mode of the display as shown: the output's mode list, the mode descriptions and the
// rotation of its CRTC (a sideways display's modes are turned), in one exchange.
double floorModeList() {
    const Floor& f = floorState;
    const StateReplies r = exchange({true, false, {f.dummy0}, {f.crtc0}});
    const xcb_randr_mode_t* ids = xcb_randr_get_output_info_modes(r.outputs[0].get());
    const xcb_randr_mode_info_t* modes =
        xcb_randr_get_screen_resources_current_modes(r.resources.get());
    double sum = r.crtcs[0]->rotation;
    for (int i = 0; i < r.outputs[0]->num_modes; ++i) {
        for (int j = 0; j < r.resources->num_modes; ++j) {
            if (modes[j].id == ids[i]) {
                sum += modes[j].width + refreshOf(modes[j]);
                break;
            }
        }
    }
    return sum;
}

// The output (which CRTC shows it) and that CRTC (its rotation), in one exchange.
int floorRotation() {
    const Floor& f = floorState;
    const StateReplies r = exchange({false, false, {f.dummy0}, {f.crtc0}});
    return r.outputs[0]->crtc != 0 ? r.crtcs[0]->rotation : 0;
}

// One frame per CRTC rectangle, main first: the primary output, every output and every CRTC, in
// one exchange.
int floorScreens() {
    const Floor& f = floorState;
    const StateReplies r = exchange({false, true, f.outputs, f.crtcs});
    int shown = 0;
    for (const auto& crtc : r.crtcs) {
        shown += crtc && crtc->mode != 0;
    }
    return shown;
}

void setScreenSize(unsigned width, unsigned height) {
    Floor& f = floorState;
    xcb_randr_set_screen_size(f.c, f.root, static_cast<uint16_t>(width),
                              static_cast<uint16_t>(height), width / 4, height / 4);
}

xcb_randr_set_crtc_config_cookie_t setCrtc(xcb_randr_crtc_t crtc, xcb_randr_output_t output, int x,
                                           xcb_randr_mode_t mode) {
    Floor& f = floorState;
    return xcb_randr_set_crtc_config(f.c, crtc, XCB_CURRENT_TIME, f.configTimestamp,
                                     static_cast<int16_t>(x), 0, mode, XCB_RANDR_ROTATION_ROTATE_0,
                                     1, &output);
}

// Switching DUMMY0 with DUMMY1 to its right, in one batch with one wait: the server grabbed (no
// client may see a half-done layout), the screen grown first when the new layout is larger, the
// CRTC set, DUMMY1's CRTC moved along (the row of displays stays a row), the screen shrunk last
// when it is smaller, the grab released; the wait is for the last CRTC's reply, which comes
// after the server has done everything before it.
void floorSwitch(bool small) {
    Floor& f = floorState;
    const unsigned width = small ? 1024 : 2048;
    const unsigned layoutWidth = width + 2048;
    xcb_grab_server(f.c);
    if (!small) {
        setScreenSize(layoutWidth, 1536);
    }
    const auto first = setCrtc(f.crtc0, f.dummy0, 0, small ? f.small : f.large);
    const auto last = setCrtc(f.crtc1, f.dummy1, static_cast<int>(width), f.large);
    if (small) {
        setScreenSize(layoutWidth, 1536);
    }
    xcb_ungrab_server(f.c);
    free(xcb_randr_set_crtc_config_reply(f.c, first, nullptr));  // here with the last
    free(xcb_randr_set_crtc_config_reply(f.c, last, nullptr));
}

// Mirroring and extending DUMMY1: grabbed, DUMMY1's CRTC set to DUMMY0's place or beside it, the
// screen grown before or shrunk after, released; one wait for the CRTC's reply.
void floorMirror(bool mirrored) {
    Floor& f = floorState;
    xcb_grab_server(f.c);
    if (!mirrored) {
        setScreenSize(4096, 1536);
    }
    const auto cookie = setCrtc(f.crtc1, f.dummy1, mirrored ? 0 : 2048, f.large);
    if (mirrored) {
        setScreenSize(2048, 1536);
    }
    xcb_ungrab_server(f.c);
    free(xcb_randr_set_crtc_config_reply(f.c, cookie, nullptr));
}

// --- what is measured ---

struct Function {
    std::string name;
    std::function<void()> ours;
    std::function<void()> floor;
    std::string exchange;
    std::vector<std::string> peer;
    std::vector<std::string> peerAlternate = {};  // switches alternate between two states
    bool changes = false;
};

// Every call of a switching function goes to the other state, whichever side makes it.
bool toggled = false;
bool flip() {
    return toggled = !toggled;
}

std::vector<Function> functions() {
    const Floor& f = floorState;
    const DisplayId d0 = f.dummy0;
    return {
        {"GetMainDisplayID",
         [] { benchmark::DoNotOptimize(GetMainDisplayID()); },
         [] { benchmark::DoNotOptimize(floorMainDisplay()); },
         "GetOutputPrimary, GetOutputInfo and GetCrtcInfo of all: one exchange",
         {"--current"}},
        {"GetDisplayResolution",
         [d0] { benchmark::DoNotOptimize(GetDisplayResolution(d0)); },
         [] { benchmark::DoNotOptimize(floorCurrentMode()); },
         "GetScreenResourcesCurrent, GetOutputInfo, GetCrtcInfo: one exchange",
         {"--current"}},
        {"GetAllDisplayModes+walk",
         [d0] {
             ModeList modes = GetAllDisplayModes(d0);
             const ModeCount count = GetModesCount(modes);
             for (ModeCount i = 0; i < count; ++i) {
                 benchmark::DoNotOptimize(GetDisplayResolutionFromMode(modes, static_cast<int>(i)));
             }
             ReleaseModes(modes);
         },
         [] { benchmark::DoNotOptimize(floorModeList()); },
         "GetScreenResourcesCurrent, GetOutputInfo, GetCrtcInfo: one exchange",
         {"--current"}},
        {"GetMaxSupportedResolution",
         [d0] { benchmark::DoNotOptimize(GetMaxSupportedResolution(d0)); },
         [] { benchmark::DoNotOptimize(floorModeList()); },
         "GetScreenResourcesCurrent, GetOutputInfo, GetCrtcInfo: one exchange",
         {"--current"}},
        {"GetDisplayRotation",
         [d0] { benchmark::DoNotOptimize(GetDisplayRotation(d0)); },
         [] { benchmark::DoNotOptimize(floorRotation()); },
         "GetOutputInfo, GetCrtcInfo: one exchange",
         {"--current"}},
        {"GetScreenRects",
         [] {
             ScreenRect rects[16];
             ScreenRect* host = rects;
             benchmark::DoNotOptimize(GetScreenRects(&host));
         },
         [] { benchmark::DoNotOptimize(floorScreens()); },
         "GetOutputPrimary, GetOutputInfo and GetCrtcInfo of all: one exchange",
         {"--listmonitors"}},
        {"GetDisplayCurResolutionNew",
         [d0] { benchmark::DoNotOptimize(GetDisplayCurResolutionNew(d0)); },
         [] { benchmark::DoNotOptimize(floorCurrentMode()); },
         "GetScreenResourcesCurrent, GetOutputInfo, GetCrtcInfo: one exchange",
         {"--current"}},
        {"GetDisplayAllResolutionsNew",
         [d0] {
             int count = 0;
             std::free(GetDisplayAllResolutionsNew(d0, &count));
         },
         [] { benchmark::DoNotOptimize(floorModeList()); },
         "GetScreenResourcesCurrent, GetOutputInfo, GetCrtcInfo: one exchange",
         {"--current"}},
        {"SetDisplayResolutionEx",
         [d0] {
             SetDisplayResolutionEx(
                 d0, flip() ? Resolution{1024, 768, 60} : Resolution{2048, 1536, 60});
         },
         [] { floorSwitch(flip()); },
         "GrabServer, SetScreenSize (grow), SetCrtcConfig x2, SetScreenSize (shrink), "
         "UngrabServer: one wait",
         {"--output", "DUMMY0", "--mode", "1024x768", "--rate", "60", "--output", "DUMMY1", "--pos",
          "1024x0"},
         {"--output", "DUMMY0", "--mode", "2048x1536", "--rate", "60", "--output", "DUMMY1",
          "--pos", "2048x0"},
         true},
        {"SetDisplayResolutionNew",
         [d0] {
             SetDisplayResolutionNew(
                 d0, flip() ? Resolution{1024, 768, 60} : Resolution{2048, 1536, 60});
         },
         [] { floorSwitch(flip()); },
         "GrabServer, SetScreenSize (grow), SetCrtcConfig x2, SetScreenSize (shrink), "
         "UngrabServer: one wait",
         {"--output", "DUMMY0", "--mode", "1024x768", "--rate", "60", "--output", "DUMMY1", "--pos",
          "1024x0"},
         {"--output", "DUMMY0", "--mode", "2048x1536", "--rate", "60", "--output", "DUMMY1",
          "--pos", "2048x0"},
         true},
        {"SetDisplayModeType",
         [] { SetDisplayModeType(flip() ? 0 : 1); },
         [] { floorMirror(flip()); },
         "GrabServer, SetScreenSize, SetCrtcConfig, UngrabServer: one wait",
         {"--output", "DUMMY1", "--same-as", "DUMMY0"},
         {"--output", "DUMMY1", "--right-of", "DUMMY0"},
         true},
    };
}

constexpr int kQueryPairs = 2001;
constexpr int kSwitchPairs = 101;
constexpr int kPeerPairs = 31;

// A switch is measured as a cycle, there and back, so that both sides of a pair make the same
// two switches (growing and shrinking the screen cost differently).
std::function<void()> cycle(const std::function<void()>& run) {
    return [run] {
        run();
        run();
    };
}

void registerFunction(const Function& function) {
    // A change by another client (the floor's, xrandr's) makes the library read the state again
    // on its next call; a host that switches has queried first, so that read runs untimed.
    std::function<void()> query;
    std::function<void()> ours = function.ours;
    std::function<void()> floor = function.floor;
    if (function.changes) {
        query = [] { benchmark::DoNotOptimize(GetMainDisplayID()); };
        ours = cycle(ours);
        floor = cycle(floor);
    }
    const int pairs = function.changes ? kSwitchPairs : kQueryPairs;
    tovra::bench::registerInterleaved(function.name + " / floor", ours, floor, function.exchange,
                                      pairs, query);
    std::function<void()> peer = [arguments = function.peer, alternate = function.peerAlternate] {
        runXrandr(!alternate.empty() && flip() ? alternate : arguments);
    };
    if (function.changes) {
        peer = cycle(peer);
    }
    tovra::bench::registerInterleaved("xrandr " + function.name + " / ours", peer, ours,
                                      "the library's call", kPeerPairs, query);
}

void registerAll(const std::vector<Function>& table) {
    for (const Function& function : table) {
        registerFunction(function);
    }
    const DisplayId d0 = floorState.dummy0;
    const Function& walk = *std::find_if(table.begin(), table.end(), [](const Function& f) {
        return f.name == "GetAllDisplayModes+walk";
    });
    // The mode table against the public mode list: both read the kept state, once per call.
    tovra::bench::registerInterleaved(
        "GetDisplayAllResolutionsNew / GetAllDisplayModes+walk",
        [d0] {
            int count = 0;
            std::free(GetDisplayAllResolutionsNew(d0, &count));
        },
        walk.ours, "GetAllDisplayModes, GetModesCount, each GetDisplayResolutionFromMode",
        kQueryPairs);
    // A request no entry matches walks the whole table, reading the rotation per candidate.
    tovra::bench::registerInterleaved(
        "SetDisplayResolutionNew (no match) / GetDisplayAllResolutionsNew",
        [d0] {
            SetDisplayResolutionNew(d0, Resolution{1000, 700, 60});
        },
        [d0] {
            int count = 0;
            std::free(GetDisplayAllResolutionsNew(d0, &count));
        },
        "GetDisplayAllResolutionsNew: the same table, the rotation read once", kQueryPairs);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!setUp()) {
        std::fprintf(stderr, "cannot arrange the dummy server (DUMMY0 and DUMMY1)\n");
        return 1;
    }
    registerAll(functions());
    // The library's log lines (one per resolution read) would drown the table.
    const int savedStderr = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    tovra::bench::InterleavedReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    dup2(savedStderr, STDERR_FILENO);
    reporter.printInterleaved();
    benchmark::Shutdown();
    return 0;
}
