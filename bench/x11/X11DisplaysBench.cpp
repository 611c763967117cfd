// Each display function of the X11 flavor on the Xorg dummy server of $DISPLAY, beside the
// minimal XCB exchange that gives the same answer (the floor) and xrandr doing the same job as a
// process (the peer). The ratios are printed at the end. scripts/bench starts the server.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Ratios.h"
#include "TovraAppKit/TovraAppKit.h"

extern char** environ;

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// The floor's own connection and what it knows beforehand: the ids that the library looks up.
struct Floor {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_randr_output_t dummy0 = 0;
    xcb_randr_output_t dummy1 = 0;
    xcb_randr_crtc_t crtc0 = 0;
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
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    if (posix_spawnp(&child, "xrandr", &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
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
    for (int i = 0; i < resources->num_outputs; ++i) {
        auto info = own(xcb_randr_get_output_info_reply(
            f.c, xcb_randr_get_output_info(f.c, outputs[i], XCB_CURRENT_TIME), nullptr));
        const std::string name(
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
            static_cast<std::size_t>(info->name_len));
        if (name == "DUMMY0") {
            f.dummy0 = outputs[i];
            f.crtc0 = info->crtc;
        } else if (name == "DUMMY1") {
            f.dummy1 = outputs[i];
            f.crtc1 = info->crtc;
        }
    }
    return f.dummy0 && f.dummy1 && f.crtc0 && f.crtc1 && f.large && f.small;
}

// --- the floors: the fewest round trips that give the answer ---

DisplayId floorMainDisplay() {
    Floor& f = floorState;
    auto primary = own(xcb_randr_get_output_primary_reply(
        f.c, xcb_randr_get_output_primary(f.c, f.root), nullptr));
    auto info = own(xcb_randr_get_output_info_reply(
        f.c, xcb_randr_get_output_info(f.c, primary->output, XCB_CURRENT_TIME), nullptr));
    return info->crtc ? primary->output : 0;
}

// Resources and the output in one exchange, then the CRTC: the current mode.
double floorCurrentMode() {
    Floor& f = floorState;
    const auto resourcesCookie = xcb_randr_get_screen_resources_current(f.c, f.root);
    const auto outputCookie = xcb_randr_get_output_info(f.c, f.dummy0, XCB_CURRENT_TIME);
    auto resources =
        own(xcb_randr_get_screen_resources_current_reply(f.c, resourcesCookie, nullptr));
    auto output = own(xcb_randr_get_output_info_reply(f.c, outputCookie, nullptr));
    auto crtc = own(xcb_randr_get_crtc_info_reply(
        f.c, xcb_randr_get_crtc_info(f.c, output->crtc, XCB_CURRENT_TIME), nullptr));
    const xcb_randr_mode_info_t* modes =
        xcb_randr_get_screen_resources_current_modes(resources.get());
    for (int i = 0; i < resources->num_modes; ++i) {
        if (modes[i].id == crtc->mode) {
            return modes[i].width + refreshOf(modes[i]);
        }
    }
    return 0;
}

// Resources and the output in one exchange: every mode of the display.
double floorModeList() {
    Floor& f = floorState;
    const auto resourcesCookie = xcb_randr_get_screen_resources_current(f.c, f.root);
    const auto outputCookie = xcb_randr_get_output_info(f.c, f.dummy0, XCB_CURRENT_TIME);
    auto resources =
        own(xcb_randr_get_screen_resources_current_reply(f.c, resourcesCookie, nullptr));
    auto output = own(xcb_randr_get_output_info_reply(f.c, outputCookie, nullptr));
    const xcb_randr_mode_t* ids = xcb_randr_get_output_info_modes(output.get());
    const xcb_randr_mode_info_t* modes =
        xcb_randr_get_screen_resources_current_modes(resources.get());
    double sum = 0;
    for (int i = 0; i < output->num_modes; ++i) {
        for (int j = 0; j < resources->num_modes; ++j) {
            if (modes[j].id == ids[i]) {
                sum += modes[j].width + refreshOf(modes[j]);
                break;
            }
        }
    }
    return sum;
}

int floorRotation() {
    Floor& f = floorState;
    auto output = own(xcb_randr_get_output_info_reply(
        f.c, xcb_randr_get_output_info(f.c, f.dummy0, XCB_CURRENT_TIME), nullptr));
    auto crtc = own(xcb_randr_get_crtc_info_reply(
        f.c, xcb_randr_get_crtc_info(f.c, output->crtc, XCB_CURRENT_TIME), nullptr));
    return crtc->rotation;
}

// The primary output and the resources, then every CRTC's rectangle.
int floorScreens() {
    Floor& f = floorState;
    const auto primaryCookie = xcb_randr_get_output_primary(f.c, f.root);
    const auto resourcesCookie = xcb_randr_get_screen_resources_current(f.c, f.root);
    auto primary = own(xcb_randr_get_output_primary_reply(f.c, primaryCookie, nullptr));
    auto resources =
        own(xcb_randr_get_screen_resources_current_reply(f.c, resourcesCookie, nullptr));
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    std::vector<xcb_randr_get_crtc_info_cookie_t> cookies;
    for (int i = 0; i < resources->num_crtcs; ++i) {
        cookies.push_back(xcb_randr_get_crtc_info(f.c, crtcs[i], XCB_CURRENT_TIME));
    }
    int shown = 0;
    for (auto cookie : cookies) {
        auto crtc = own(xcb_randr_get_crtc_info_reply(f.c, cookie, nullptr));
        shown += crtc && crtc->mode != 0;
    }
    return shown;
}

// A switch with everything known beforehand: the screen grows first and shrinks last.
void floorSwitch(xcb_randr_mode_t mode, unsigned width, unsigned height) {
    Floor& f = floorState;
    auto geometry = own(xcb_get_geometry_reply(f.c, xcb_get_geometry(f.c, f.root), nullptr));
    const unsigned otherWidth = 2048;  // DUMMY1 right of DUMMY0
    const unsigned newWidth = width + otherWidth;
    const unsigned newHeight = std::max(height, 1536U);
    if (newWidth > geometry->width) {
        free(xcb_request_check(
            f.c, xcb_randr_set_screen_size_checked(f.c, f.root, static_cast<uint16_t>(newWidth),
                                                   static_cast<uint16_t>(newHeight), newWidth / 4,
                                                   newHeight / 4)));
    }
    free(xcb_randr_set_crtc_config_reply(
        f.c,
        xcb_randr_set_crtc_config(f.c, f.crtc0, XCB_CURRENT_TIME, f.configTimestamp, 0, 0, mode,
                                  XCB_RANDR_ROTATION_ROTATE_0, 1, &f.dummy0),
        nullptr));
    free(xcb_randr_set_crtc_config_reply(
        f.c,
        xcb_randr_set_crtc_config(f.c, f.crtc1, XCB_CURRENT_TIME, f.configTimestamp,
                                  static_cast<int16_t>(width), 0, f.large,
                                  XCB_RANDR_ROTATION_ROTATE_0, 1, &f.dummy1),
        nullptr));
    if (newWidth < geometry->width) {
        free(xcb_request_check(
            f.c, xcb_randr_set_screen_size_checked(f.c, f.root, static_cast<uint16_t>(newWidth),
                                                   static_cast<uint16_t>(newHeight), newWidth / 4,
                                                   newHeight / 4)));
    }
}

void floorMirror(bool mirrored) {
    Floor& f = floorState;
    const unsigned width = mirrored ? 2048 : 4096;
    if (!mirrored) {
        free(xcb_request_check(
            f.c, xcb_randr_set_screen_size_checked(f.c, f.root, 4096, 1536, 1024, 384)));
    }
    free(xcb_randr_set_crtc_config_reply(
        f.c,
        xcb_randr_set_crtc_config(f.c, f.crtc1, XCB_CURRENT_TIME, f.configTimestamp,
                                  mirrored ? 0 : 2048, 0, f.large, XCB_RANDR_ROTATION_ROTATE_0, 1,
                                  &f.dummy1),
        nullptr));
    if (mirrored) {
        free(
            xcb_request_check(f.c, xcb_randr_set_screen_size_checked(
                                       f.c, f.root, static_cast<uint16_t>(width), 1536, 512, 384)));
    }
}

// --- the three sides of each function ---

struct Side {
    std::string name;
    std::function<void()> run;
};

struct Function {
    std::string name;
    std::function<void()> ours;
    std::function<void()> floor;
    std::vector<std::string> peer;
    std::vector<std::string> peerAlternate;  // switches alternate between two states
    // Run before each side: the state the function needs, whatever ran before.
    std::vector<std::string> prepare = {};
};

std::vector<Function> functions() {
    const Floor& f = floorState;
    static bool toggle = false;
    const auto flip = [] { return toggle = !toggle; };
    return {
        {"GetMainDisplayID",
         [] { benchmark::DoNotOptimize(GetMainDisplayID()); },
         [] { benchmark::DoNotOptimize(floorMainDisplay()); },
         {"--current"},
         {}},
        {"GetDisplayResolution",
         [d = f.dummy0] { benchmark::DoNotOptimize(GetDisplayResolution(d)); },
         [] { benchmark::DoNotOptimize(floorCurrentMode()); },
         {"--current"},
         {}},
        {"GetAllDisplayModes+walk",
         [d = f.dummy0] {
             ModeList modes = GetAllDisplayModes(d);
             const ModeCount count = GetModesCount(modes);
             for (ModeCount i = 0; i < count; ++i) {
                 benchmark::DoNotOptimize(GetDisplayResolutionFromMode(modes, static_cast<int>(i)));
             }
             ReleaseModes(modes);
         },
         [] { benchmark::DoNotOptimize(floorModeList()); },
         {"--current"},
         {}},
        {"GetMaxSupportedResolution",
         [d = f.dummy0] { benchmark::DoNotOptimize(GetMaxSupportedResolution(d)); },
         [] { benchmark::DoNotOptimize(floorModeList()); },
         {"--current"},
         {}},
        {"GetDisplayRotation",
         [d = f.dummy0] { benchmark::DoNotOptimize(GetDisplayRotation(d)); },
         [] { benchmark::DoNotOptimize(floorRotation()); },
         {"--current"},
         {}},
        {"GetScreenRects",
         [] {
             ScreenRect rects[16];
             ScreenRect* host = rects;
             benchmark::DoNotOptimize(GetScreenRects(&host));
         },
         [] { benchmark::DoNotOptimize(floorScreens()); },
         {"--listmonitors"},
         {}},
        {"GetDisplayCurResolutionNew",
         [d = f.dummy0] { benchmark::DoNotOptimize(GetDisplayCurResolutionNew(d)); },
         [] { benchmark::DoNotOptimize(floorCurrentMode()); },
         {"--current"},
         {}},
        {"GetDisplayAllResolutionsNew",
         [d = f.dummy0] {
             int count = 0;
             std::free(GetDisplayAllResolutionsNew(d, &count));
         },
         [] { benchmark::DoNotOptimize(floorModeList()); },
         {"--current"},
         {}},
        {"SetDisplayResolutionEx",
         [d = f.dummy0, flip] {
             const bool small = flip();
             SetDisplayResolutionEx(d,
                                    small ? Resolution{1024, 768, 60} : Resolution{2048, 1536, 60});
         },
         [m = f, flip] {
             const bool small = flip();
             floorSwitch(small ? m.small : m.large, small ? 1024 : 2048, small ? 768 : 1536);
         },
         {"--output", "DUMMY0", "--mode", "1024x768", "--rate", "60"},
         {"--output", "DUMMY0", "--mode", "2048x1536", "--rate", "60"}},
        {"SetDisplayResolutionNew",
         [d = f.dummy0, flip] {
             const bool small = flip();
             SetDisplayResolutionNew(
                 d, small ? Resolution{1024, 768, 60} : Resolution{2048, 1536, 60});
         },
         [m = f, flip] {
             const bool small = flip();
             floorSwitch(small ? m.small : m.large, small ? 1024 : 2048, small ? 768 : 1536);
         },
         {"--output", "DUMMY0", "--mode", "1024x768", "--rate", "60"},
         {"--output", "DUMMY0", "--mode", "2048x1536", "--rate", "60"}},
        {"SetDisplayModeType",
         [flip] { SetDisplayModeType(flip() ? 0 : 1); },
         [flip] { floorMirror(flip()); },
         {"--output", "DUMMY1", "--same-as", "DUMMY0"},
         {"--output", "DUMMY1", "--right-of", "DUMMY0"},
         // DUMMY1 has only this size, so a mirror of DUMMY0 in another would be refused.
         {"--output", "DUMMY0", "--mode", "2048x1536", "--rate", "60"}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!setUp()) {
        std::fprintf(stderr, "cannot arrange the dummy server (DUMMY0 and DUMMY1)\n");
        return 1;
    }
    const std::vector<Function> table = functions();
    for (const Function& function : table) {
        const auto prepared = [prepare = function.prepare] {
            if (!prepare.empty()) {
                runXrandr(prepare);
            }
        };
        benchmark::RegisterBenchmark((function.name + "/ours").c_str(),
                                     [run = function.ours, prepared](benchmark::State& state) {
                                         prepared();
                                         for (auto _ : state) run();
                                     })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((function.name + "/floor").c_str(),
                                     [run = function.floor, prepared](benchmark::State& state) {
                                         prepared();
                                         for (auto _ : state) run();
                                     })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(
            (function.name + "/xrandr").c_str(),
            [peer = function.peer, alternate = function.peerAlternate,
             prepared](benchmark::State& state) {
                prepared();
                bool flip = false;
                for (auto _ : state) {
                    runXrandr(flip && !alternate.empty() ? alternate : peer);
                    flip = !flip;
                }
            })
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(40);
    }
    // The library's log lines (one per resolution read) would drown the table.
    const int savedStderr = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    tovra::bench::TimeRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    dup2(savedStderr, STDERR_FILENO);

    std::printf("\n%-28s %12s %12s %12s %10s %10s\n", "function", "ours us", "floor us",
                "xrandr us", "ours/floor", "xrandr/ours");
    for (const Function& function : table) {
        const double ours = reporter.seconds(function.name + "/ours") * 1e6;
        const double floor = reporter.seconds(function.name + "/floor") * 1e6;
        const double peer = reporter.seconds(function.name + "/xrandr") * 1e6;
        if (ours == 0) {
            continue;  // filtered out
        }
        std::printf("%-28s %12.1f %12.1f %12.1f %10.2f %10.1f\n", function.name.c_str(), ours,
                    floor, peer, floor > 0 ? ours / floor : 0, ours > 0 ? peer / ours : 0);
    }
    benchmark::Shutdown();
    return 0;
}
