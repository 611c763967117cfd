// The X11 clipboard on the X server of $DISPLAY, side by side with the minimal XCB exchange that
// does the same job (the floor) and xclip doing it as a process (the peer). The ratios are
// printed at the end. scripts/bench starts the server.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Ratios.h"
#include "TovraAppKit/TovraAppKit.h"

extern char** environ;

namespace {

const std::string kText = "The quick brown fox jumps over the lazy dog. 敏捷的棕色狐狸。";

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// The floor: a connection of its own with a window, the atoms known beforehand.
struct Floor {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, targets = 0, utf8 = 0, property = 0, stamp = 0;
};
Floor floorState;

xcb_atom_t intern(const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        floorState.c,
        xcb_intern_atom(floorState.c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : 0;
}

bool setUpFloor() {
    floorState.c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(floorState.c) != 0) {
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(floorState.c)).data;
    floorState.window = xcb_generate_id(floorState.c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(floorState.c, XCB_COPY_FROM_PARENT, floorState.window, screen->root, 0, 0, 1,
                      1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    floorState.clipboard = intern("CLIPBOARD");
    floorState.targets = intern("TARGETS");
    floorState.utf8 = intern("UTF8_STRING");
    floorState.property = intern("FLOOR_ANSWER");
    floorState.stamp = intern("FLOOR_STAMP");
    return true;
}

Reply<xcb_generic_event_t> waitForEvent(std::uint8_t type) {
    for (;;) {
        Reply<xcb_generic_event_t> event(xcb_wait_for_event(floorState.c));
        if (!event || (event->response_type & 0x7F) == type) {
            return event;
        }
    }
}

// TARGETS, then UTF8_STRING, as the library's read does it.
std::string floorConvert(xcb_atom_t target) {
    xcb_convert_selection(floorState.c, floorState.window, floorState.clipboard, target,
                          floorState.property, XCB_CURRENT_TIME);
    xcb_flush(floorState.c);
    waitForEvent(XCB_SELECTION_NOTIFY);
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        floorState.c,
        xcb_get_property(floorState.c, 1, floorState.window, floorState.property,
                         XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
        nullptr));
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// A server timestamp and the selection taken with it, checked: what any owner must do.
void floorTakeOwnership() {
    xcb_change_property(floorState.c, XCB_PROP_MODE_APPEND, floorState.window, floorState.stamp,
                        XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(floorState.c);
    const Reply<xcb_generic_event_t> event = waitForEvent(XCB_PROPERTY_NOTIFY);
    const xcb_timestamp_t time = reinterpret_cast<xcb_property_notify_event_t*>(event.get())->time;
    xcb_set_selection_owner(floorState.c, floorState.window, floorState.clipboard, time);
    const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        floorState.c, xcb_get_selection_owner(floorState.c, floorState.clipboard), nullptr));
    benchmark::DoNotOptimize(owner->owner);
}

// The peer as a process; its output to /dev/null, its input from a pipe.
int runXclip(const std::vector<std::string>& arguments, const std::string& input = {}) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> command{"xclip", "-selection", "clipboard"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "xclip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    if (spawned != 0) {
        close(in[1]);
        return -1;
    }
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
        close(in[1]);
        return -1;
    }
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another program takes the selection: our owner program ends, and the next write starts one.
void takeSelectionAway() {
    floorTakeOwnership();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void BM_GetClipboardText(benchmark::State& state) {
    SetClipboardText(kText.c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetClipboardText());
    }
}

void BM_GetClipboardText_Floor(benchmark::State& state) {
    SetClipboardText(kText.c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(floorConvert(floorState.targets));
        benchmark::DoNotOptimize(floorConvert(floorState.utf8));
    }
}

void BM_GetClipboardText_XclipPeer(benchmark::State& state) {
    SetClipboardText(kText.c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(runXclip({"-o"}));
    }
}

void BM_SetClipboardText_FirstWrite(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        takeSelectionAway();
        state.ResumeTiming();
        SetClipboardText(kText.c_str());
    }
}

void BM_SetClipboardText_Reusing(benchmark::State& state) {
    SetClipboardText(kText.c_str());
    for (auto _ : state) {
        SetClipboardText(kText.c_str());
    }
}

void BM_TakeOwnership_Floor(benchmark::State& state) {
    for (auto _ : state) {
        floorTakeOwnership();
    }
}

void BM_SetClipboardText_XclipPeer(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(runXclip({"-i"}, kText));
    }
}

void BM_ClipboardHasChanged_NoChange(benchmark::State& state) {
    SetClipboardText(kText.c_str());
    Clipboard_Init();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Clipboard_HasChanged());
    }
}

// "what  1.23x": ours against the other, when both ran.
void printRatio(const tovra::bench::TimeRecordingReporter& reporter, const char* what,
                const std::string& ours, const std::string& other) {
    const double a = reporter.seconds(ours);
    const double b = reporter.seconds(other);
    if (a > 0 && b > 0) {
        std::printf("%-58s %8.2fx\n", what, a / b);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!setUpFloor()) {
        std::fprintf(stderr, "no X server on $DISPLAY\n");
        return 1;
    }
    BENCHMARK(BM_GetClipboardText)->Unit(benchmark::kMicrosecond);
    BENCHMARK(BM_GetClipboardText_Floor)->Unit(benchmark::kMicrosecond);
    BENCHMARK(BM_GetClipboardText_XclipPeer)->Unit(benchmark::kMicrosecond)->Iterations(40);
    BENCHMARK(BM_SetClipboardText_FirstWrite)->Unit(benchmark::kMicrosecond)->Iterations(20);
    BENCHMARK(BM_SetClipboardText_Reusing)->Unit(benchmark::kMicrosecond);
    BENCHMARK(BM_TakeOwnership_Floor)->Unit(benchmark::kMicrosecond);
    BENCHMARK(BM_SetClipboardText_XclipPeer)->Unit(benchmark::kMicrosecond)->Iterations(40);
    BENCHMARK(BM_ClipboardHasChanged_NoChange);
    tovra::bench::TimeRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nratios (target in brackets)\n");
    printRatio(reporter, "GetClipboardText / floor  [<= 1.5]", "BM_GetClipboardText",
               "BM_GetClipboardText_Floor");
    printRatio(reporter, "xclip -o / GetClipboardText  [far above 1]",
               "BM_GetClipboardText_XclipPeer", "BM_GetClipboardText");
    printRatio(reporter, "SetClipboardText reusing / floor of taking ownership  [<= 3]",
               "BM_SetClipboardText_Reusing", "BM_TakeOwnership_Floor");
    printRatio(reporter, "SetClipboardText first write / floor of taking ownership",
               "BM_SetClipboardText_FirstWrite", "BM_TakeOwnership_Floor");
    printRatio(reporter, "xclip -i / SetClipboardText reusing  [far above 1]",
               "BM_SetClipboardText_XclipPeer", "BM_SetClipboardText_Reusing");
    std::printf("%-58s %8.1f ns  [< 50]\n", "Clipboard_HasChanged with no change",
                reporter.seconds("BM_ClipboardHasChanged_NoChange") * 1e9);
    xcb_disconnect(floorState.c);
    benchmark::Shutdown();
    return 0;
}
