// Every exported function, with every fault kind on every seam operation it reaches, each case in
// a child process of its own: the host survives, every platform object it obtained is released
// once, nothing leaks, only the platform exception is caught and only by the guarded functions,
// and no function reports a success that the desktop does not show. The operations a function
// reaches are recorded from a run without faults, so the matrix follows the code as it changes;
// what each function promises is the table kExports below.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>

#include "ExportTable.h"
#include "PlatformException.h"
#include "VirtualDesktopTest.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- What a host does around one call ----

// The call to make under faults, and the check of its answer once the faults are cleared: ""
// or what is wrong. The check also gives back what the host received.
struct Exercise {
    // The only part that runs while a fault is armed. What it receives goes into state that it
    // shares with check through shared pointers, because the two are separate function objects and
    // capture by copy.
    std::function<void()> call;
    // Without a check of its own, an exercise is still judged by runCase on the exception that
    // escapes and on the release counts.
    std::function<std::string()> check = [] { return std::string(); };
};

using Prepare = std::function<Exercise()>;

// One row of the matrix. The tests take the name as it stands: it must equal the one in
// kTovraExports, and it also becomes the name of the parameterised test.
struct Export {
    const char* name;
    // Guarded functions catch the platform exception raised inside their guard; they reach the
    // operations listed here outside it.
    bool guarded;
    // A platform exception from one of these escapes although guarded is true, as with
    // copyAllDisplayModes in SetDisplayResolution. It is not consulted for functions that are not
    // guarded.
    std::set<std::string> outsideGuard;
    Prepare prepare;  // runs without faults: what the host holds before the call
};

// The next two constants are what these items read back as, with the %20 of the URL as a space in
// the path. Change them together.
constexpr const char* kClipboardItems =
    R"([{"public.utf8-plain-text":"matrix text"},{"public.file-url":"file:///tmp/matrix%20file"}])";
constexpr const char* kClipboardText = "matrix text";
constexpr const char* kClipboardPath = "/tmp/matrix file";
constexpr Resolution kSwitchRequest{2560, 1600, 60};  // a mode of display 1, not its current one

// The scene every case starts from: the default desktop, with a clipboard, idle time, a rotation
// that takes a second to show, so that the wait polls, and a current table entry other than the
// first.
void setScene() {
    // The reset comes before the settings that it would otherwise undo, and the log is cleared
    // last, so that preparing the scene leaves no entries in it.
    TovraVD_SetLogEcho(false);
    TovraVD_Reset();
    TovraVD_CopyToClipboard(kClipboardItems);
    TovraVD_SetIdleMilliseconds(42000);
    TovraVD_SetRotationDelay(1, 1);
    // Not the first entry, so that a refused answer cannot pass for the current entry.
    SetDisplayResolutionNew(1, {2880, 1800, 120});
    TovraVD_ClearLog();
}

// Gives a condition the form that check returns: "" when it holds, the complaint otherwise. The
// complaint is an ordinary argument and is built in both cases, so building it must be valid even
// when the condition is true.
std::string unless(bool fine, const std::string& complaint) {
    return fine ? std::string() : complaint;
}

// Exact in all three members, unlike showsMode, which lets the refresh rate differ by less than 1.
bool same(const Resolution& a, const Resolution& b) {
    return a.width == b.width && a.height == b.height && a.refreshRate == b.refreshRate;
}
bool zero(const Resolution& r) {
    return same(r, Resolution{0, 0, 0});
}
bool same(const ResolutionEntry& a, const ResolutionEntry& b) {
    return a.width == b.width && a.height == b.height && a.refreshRate == b.refreshRate &&
           a.extraFloat == b.extraFloat;
}
bool zero(const ResolutionEntry& e) {
    return same(e, ResolutionEntry{});
}

// A std::string cannot be built from a null pointer, so null becomes a marker text that the checks
// accept as the failure value.
std::string text(const char* returned) {
    return returned == nullptr ? "(null)" : returned;
}

// A query answers what the desktop holds or its failure value, never a third thing. A call that
// an exception ended answered nothing.
template <typename Value>
Exercise truthOrFailure(std::function<Value()> query, std::function<bool(const Value&)> failed,
                        std::function<bool(const Value&, const Value&)> equal) {
    // Read while prepare runs, before a fault is armed, so this is the answer the desktop really
    // holds.
    auto truth = std::make_shared<Value>(query());
    // Stays empty if the call throws. The check then passes, since runCase judges the exception
    // itself.
    auto answer = std::make_shared<std::optional<Value>>();
    return {[=] { *answer = query(); },
            [=] {
                return unless(!*answer || equal(**answer, *truth) || failed(**answer),
                              "answered neither the truth nor its failure value");
            }};
}

// If the truth is 2880x1800 at 120, an answer of 2880x1800 at 120 or of all zeros passes, while
// 2560x1600 at 60 or 2880x1800 at 0 is a complaint.
Exercise resolutionQuery(std::function<Resolution()> query) {
    return truthOrFailure<Resolution>(
        query, [](const Resolution& r) { return zero(r); },
        [](const Resolution& a, const Resolution& b) { return same(a, b); });
}

// A list the host holds, released once after the call.
struct HeldModes {
    // A copy of this struct would release the same list a second time, so it is held through a
    // shared pointer and not passed by value.
    ModeList modes = GetAllDisplayModes(1);
    ~HeldModes() { ReleaseModes(modes); }
};

Exercise withModes(
    std::function<void(ModeList)> use,
    std::function<std::string()> check = [] { return std::string(); }) {
    auto held = std::make_shared<HeldModes>();
    // Only the check holds the list, so that it is released before the releases are counted.
    return {[use, modes = held->modes] { use(modes); },
            [held, check]() mutable {
                // The check given by the caller runs while the list is still held, as it may need
                // it.
                const std::string complaint = check();
                // This is the last owner once withModes has returned, so the reset releases the
                // list here, before runCase counts the releases. The lambda is mutable because the
                // reset changes its captured pointer.
                held.reset();
                return complaint;
            }};
}

// Asks the desktop's control API instead of the library. The refresh rate may differ by less than
// 1: a request for 60 matches a mode of 59.94 but not one of 120. If the current mode cannot be
// read, the answer is false.
bool showsMode(DisplayId display, const Resolution& request) {
    TovraVDMode mode{};
    return TovraVD_CurrentMode(display, &mode) && mode.pixelWidth == request.width &&
           mode.pixelHeight == request.height &&
           std::fabs(mode.refreshRate - request.refreshRate) < 1.0;
}

// A switch that reports success shows on the desktop.
Exercise switchOf(std::function<bool()> attempt, std::function<bool()> shows) {
    // Starts as false, so a call that threw counts as one that reported no success. The check
    // works in one direction: a success must show, while a reported failure is accepted whatever
    // the desktop shows.
    auto succeeded = std::make_shared<bool>(false);
    return {
        [=] { *succeeded = attempt(); },
        [=] { return unless(!*succeeded || shows(), "reported a switch that did not happen"); }};
}

std::vector<ResolutionEntry> allEntries() {
    int count = 0;
    ResolutionEntry* entries = GetDisplayAllResolutionsNew(1, &count);
    // With a null array the length is taken as 0 whatever the count says, so nothing is read
    // through the null pointer. The entries are copied because the array is freed next.
    std::vector<ResolutionEntry> list(entries, entries + (entries == nullptr ? 0 : count));
    std::free(entries);
    return list;
}

Exercise entryList() {
    const std::vector<ResolutionEntry> truth = allEntries();
    // The count of -1 and the null array stay as they are when the call throws, and the check
    // accepts that pair as an empty answer.
    auto count = std::make_shared<int>(-1);
    auto entries = std::make_shared<ResolutionEntry*>(nullptr);
    return {[=] { *entries = GetDisplayAllResolutionsNew(1, count.get()); },
            [=] {
                std::string complaint;
                // Of the empty answers, only null with a positive count is wrong, since a host
                // would read entries that are not there.
                if (*entries == nullptr || *count <= 0) {
                    complaint = unless(*entries != nullptr || *count <= 0,
                                       "a positive count without entries");
                } else if (static_cast<std::size_t>(*count) != truth.size()) {
                    complaint = "a count that is not the table's";
                } else {
                    // Entries are judged one by one, because a fault on a single call may blank
                    // one entry and leave the others right. The loop ends at the first wrong
                    // entry. The sizes are known to be equal here, so the index is valid in both
                    // lists.
                    for (std::size_t i = 0; i < truth.size() && complaint.empty(); ++i) {
                        complaint = unless(same((*entries)[i], truth[i]) || zero((*entries)[i]),
                                           "entry " + std::to_string(i) + " is wrong");
                    }
                }
                // Reached on every path through the check, with or without a complaint. Freeing
                // null does nothing, so an answer without entries needs no special case.
                std::free(*entries);
                return complaint;
            }};
}

Exercise screenRects() {
    const auto frames = [] {
        ScreenRect* rects = nullptr;
        const int count = GetScreenRects(&rects);
        // The rectangles are copied so that the array can be freed at once and the truth and the
        // answer can be compared later as plain vectors.
        std::vector<ScreenRect> list(rects, rects + count);
        std::free(rects);
        return list;
    };
    return truthOrFailure<std::vector<ScreenRect>>(
        frames, [](const std::vector<ScreenRect>& list) { return list.empty(); },
        [](const std::vector<ScreenRect>& a, const std::vector<ScreenRect>& b) {
            // The sizes are compared first because memcmp reads a.size() rectangles from both
            // vectors. It compares raw bytes, so any padding added to ScreenRect would take part
            // in the comparison.
            return a.size() == b.size() &&
                   std::memcmp(a.data(), b.data(), a.size() * sizeof(ScreenRect)) == 0;
        });
}

Exercise textQuery(std::function<const char*()> query, std::function<bool(const std::string&)> ok) {
    auto answer = std::make_shared<std::optional<std::string>>();
    // The text is copied as soon as the call returns, so the check does not depend on how long the
    // returned pointer stays valid.
    return {[=] { *answer = text(query()); },
            [=] { return unless(!*answer || ok(**answer), "answered " + answer->value_or("")); }};
}

// Every element is an application of the desktop, in the workspace's order.
bool runningSubset(const std::string& answer, const json& truth) {
    if (answer == "(null)") {
        return true;
    }
    // With exceptions switched off, text that is not JSON gives a discarded value, which is not an
    // array and so fails the next test.
    const json list = json::parse(answer, nullptr, false);
    if (!list.is_array()) {
        return false;
    }
    // Position in truth from which the next match is sought. It only moves forward, which enforces
    // the order. With truth A, B, C the answer A, C passes: A leaves it at 1, then B is skipped
    // and C matches. The answer C, A fails, because after C nothing is left to search.
    std::size_t next = 0;
    for (const json& application : list) {
        while (next < truth.size() && truth[next] != application) {
            ++next;
        }
        // The increment uses up the matched application, so one that is listed twice in the answer
        // must also be there twice in truth.
        if (next++ >= truth.size()) {
            return false;
        }
    }
    return true;
}

// An empty object is the failure answer. Otherwise there must be exactly the two members, and each
// may be the true value or an empty string on its own, so one failed read does not condemn the
// other.
bool activeAppAnswer(const std::string& answer, const json& truth) {
    if (answer == "{}") {
        return true;
    }
    const json object = json::parse(answer, nullptr, false);
    if (!object.is_object() || object.size() != 2) {
        return false;
    }
    for (const char* member : {"Name", "BundleId"}) {
        // Presence is tested first because the object is const, and reading a missing key from a
        // const JSON object is undefined.
        if (!object.contains(member) || (object[member] != truth[member] && object[member] != "")) {
            return false;
        }
    }
    return true;
}

Exercise iconSave() {
    // Each case runs in a child of its own, so the folder is the child's.
    std::string pattern = (fs::temp_directory_path() / "tovra-matrix-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer. If it fails, the exercise calls nothing and its check complains.
    if (mkdtemp(pattern.data()) == nullptr) {
        return {[] {}, [] { return std::string("no folder for the icon"); }};
    }
    const fs::path folder = pattern;
    auto saved = std::make_shared<bool>(false);
    return {[=] { *saved = SaveAppIconById("com.apple.finder", (folder / "icon.png").c_str()); },
            [=] {
                // The folder is listed and the icon read before remove_all deletes both.
                // Collecting every name also reveals a temporary file left beside the icon.
                std::set<std::string> names;
                for (const auto& entry : fs::directory_iterator(folder)) {
                    names.insert(entry.path().filename().string());
                }
                std::ifstream file(folder / "icon.png", std::ios::binary);
                const std::string bytes{std::istreambuf_iterator<char>(file), {}};
                fs::remove_all(folder);
                // This covers both a reported failure and a call that threw; in either case the
                // folder must be empty.
                if (!*saved) {
                    return unless(names.empty(), "a failed save left a file");
                }
                // A reported success needs icon.png as the only name and content that starts with
                // the eight-byte PNG signature. A missing icon would read as empty content and
                // fail as well.
                return unless(names == std::set<std::string>{"icon.png"} &&
                                  bytes.starts_with("\x89PNG\r\n\x1a\n"),
                              "reported a save without a whole PNG file alone in the folder");
            }};
}

Exercise nothingToCheck(std::function<void()> call) {
    return {std::move(call)};
}

const char* const kFiles[] = {kClipboardPath};

// One row for each exported function, which CoversEveryExportedFunction enforces. The tests keep
// pointers to these rows. Each prepare runs once to record the operations and once more for every
// case, so it must not depend on an earlier run.
const Export kExports[] = {
    {"SendSpecialKey", false, {}, [] { return nothingToCheck([] { SendSpecialKey(16, true); }); }},
    {"RunAppleScript",
     false,
     {},
     [] { return nothingToCheck([] { RunAppleScript("return 1"); }); }},
    {"GetDisplayCurResolutionNew",
     false,
     {},
     [] {
         return truthOrFailure<ResolutionEntry>(
             [] { return GetDisplayCurResolutionNew(1); },
             [](const ResolutionEntry& e) { return zero(e); },
             [](const ResolutionEntry& a, const ResolutionEntry& b) { return same(a, b); });
     }},
    {"GetMaxSupportedResolution",
     false,
     {},
     [] {
         return truthOrFailure<DisplaySize>(
             [] { return GetMaxSupportedResolution(1); },
             [](const DisplaySize& s) { return s.width == 0 && s.height == 0; },
             [](const DisplaySize& a, const DisplaySize& b) {
                 return a.width == b.width && a.height == b.height;
             });
     }},
    {"GetDisplayAllResolutionsNew", false, {}, entryList},
    {"SetDisplayResolutionNew",
     true,
     {"numberOfDisplayModes"},
     [] {
         return switchOf([] { return SetDisplayResolutionNew(1, kSwitchRequest); },
                         [] {
                             // Read through the library after the faults are cleared. The scene
                             // left the display at 2880x1800, so a success reported without a
                             // switch is noticed.
                             const ResolutionEntry now = GetDisplayCurResolutionNew(1);
                             return now.width == kSwitchRequest.width &&
                                    now.height == kSwitchRequest.height;
                         });
     }},
    {"Clipboard_Init", false, {}, [] { return nothingToCheck(Clipboard_Init); }},
    {"Clipboard_HasChanged",
     false,
     {},
     [] {
         Clipboard_Init();  // and no change after it
         auto changed = std::make_shared<bool>(false);
         return Exercise{
             [=] { *changed = Clipboard_HasChanged(); },
             [=] { return unless(!*changed, "reported a change that did not happen"); }};
     }},
    {"Clipboard_GetText",
     false,
     {},
     [] {
         Clipboard_Init();
         return textQuery(Clipboard_GetText, [](const std::string& answer) {
             return answer == kClipboardText || answer == "(null)";
         });
     }},
    {"Clipboard_GetFiles",
     false,
     {},
     [] {
         Clipboard_Init();
         auto paths = std::make_shared<std::vector<std::string>>();
         return Exercise{[=] {
                             // The list ends with a null pointer. An empty list passes the check
                             // below, so a failed read may list nothing but may not list a
                             // different path.
                             for (const char* const* path = Clipboard_GetFiles(); *path != nullptr;
                                  ++path) {
                                 paths->emplace_back(*path);
                             }
                         },
                         [=] {
                             for (const std::string& path : *paths) {
                                 if (path != kClipboardPath) {
                                     return "listed " + path;
                                 }
                             }
                             return std::string();
                         }};
     }},
    {"GetActiveApp",
     false,
     {},
     [] {
         // Taken without faults and copied into the check, so a later call cannot change what the
         // answer is compared with.
         const json truth = json::parse(GetActiveApp());
         return textQuery(GetActiveApp, [truth](const std::string& answer) {
             return activeAppAnswer(answer, truth);
         });
     }},
    {"GetRunningAppsList",
     false,
     {},
     [] {
         const json truth = json::parse(GetRunningAppsList());
         return textQuery(GetRunningAppsList, [truth](const std::string& answer) {
             return runningSubset(answer, truth);
         });
     }},
    {"SaveAppIconById", true, {}, iconSave},
    {"Standby",
     false,
     {},
     [] {
         // Anything but 0 counts as failure, so a call that threw leaves a value that makes no
         // claim. An answer of 0 requires that exactly one shell command ran since the scene was
         // reset.
         auto status = std::make_shared<int>(-1);
         return Exercise{[=] { *status = Standby(); },
                         [=] {
                             return unless(*status != 0 || TovraVD_ShellCommandCount() == 1,
                                           "reported a sleep command that did not run");
                         }};
     }},
    {"GetSystemHoldTime", false, {}, [] { return nothingToCheck([] { GetSystemHoldTime(); }); }},
    {"GetMainDisplayID", false, {}, [] { return nothingToCheck([] { GetMainDisplayID(); }); }},
    {"GetDisplayResolution",
     false,
     {},
     [] { return resolutionQuery([] { return GetDisplayResolution(1); }); }},
    {"GetAllDisplayModes",
     false,
     {},
     [] {
         auto modes = std::make_shared<ModeList>(nullptr);
         return Exercise{[=] { *modes = GetAllDisplayModes(1); },
                         [=] {
                             // Display 1 has 12 modes on the default desktop, so this number
                             // changes with that desktop. The null test comes first, so the count
                             // is not asked of a list that was not obtained.
                             const bool whole = *modes == nullptr || GetModesCount(*modes) == 12;
                             ReleaseModes(*modes);
                             return unless(whole, "a list that is not the display's");
                         }};
     }},
    {"GetModesCount",
     false,
     {},
     [] {
         auto count = std::make_shared<ModeCount>(12);  // unchanged by a call that threw
         return withModes([=](ModeList modes) { *count = GetModesCount(modes); },
                          [=] { return unless(*count == 12 || *count == 0, "a wrong count"); });
     }},
    {"GetDisplayResolutionFromMode",
     false,
     {},
     [] {
         // The list is obtained before the fault is armed, so the fault meets only the reading of
         // mode 4.
         auto held = std::make_shared<HeldModes>();
         const Resolution truth = GetDisplayResolutionFromMode(held->modes, 4);
         auto answer = std::make_shared<Resolution>(truth);  // unchanged by a call that threw
         return Exercise{
             [answer, modes = held->modes] { *answer = GetDisplayResolutionFromMode(modes, 4); },
             [held, truth, answer]() mutable {
                 // The list can go before the comparison, which uses only copied resolutions. It
                 // must go before runCase counts the releases.
                 held.reset();
                 return unless(same(*answer, truth) || zero(*answer), "a wrong mode");
             }};
     }},
    {"ReleaseModes",
     false,
     {},
     [] {
         // The call under test is the one release of this list, so no check may release it again.
         // A list left unreleased shows up in the release counts of runCase.
         const ModeList modes = GetAllDisplayModes(1);
         return nothingToCheck([modes] { ReleaseModes(modes); });
     }},
    {"SetDisplayResolution",
     true,
     {"copyAllDisplayModes"},
     [] {
         return switchOf([] { return SetDisplayResolution(1, kSwitchRequest) == 1; },
                         [] { return showsMode(1, kSwitchRequest); });
     }},
    {"SetDisplayResolutionEx",
     true,
     {"copyAllDisplayModes"},
     [] {
         return switchOf([] { return SetDisplayResolutionEx(1, kSwitchRequest); },
                         [] { return showsMode(1, kSwitchRequest); });
     }},
    {"SetDisplayMirrorOfDisplay",
     false,
     {},
     [] { return nothingToCheck([] { SetDisplayMirrorOfDisplay(2, 1); }); }},
    {"SetDisplayModeType",
     true,
     {},
     [] {
         // Success must show as display 2 mirroring display 1.
         return switchOf([] { return SetDisplayModeType(0); },
                         [] { return TovraVD_MirrorMaster(2) == 1; });
     }},
    {"GetDisplayRotation", false, {}, [] { return nothingToCheck([] { GetDisplayRotation(1); }); }},
    {"SetDisplayRotation",
     false,
     {},
     [] {
         // The scene delays the rotation of display 1 by a second, so faults can also strike in
         // the middle of the polling.
         return switchOf([] { return SetDisplayRotation(1, 90); },
                         [] { return TovraVD_Rotation(1) == 90; });
     }},
    {"GetScreenRects", false, {}, screenRects},
    {"GetClipboardFiles",
     false,
     {},
     [] {
         return textQuery(GetClipboardFiles, [](const std::string& answer) {
             return answer == kClipboardPath || answer == "(null)";
         });
     }},
    {"SetClipboardFiles",
     false,
     {},
     [] { return nothingToCheck([] { SetClipboardFiles(kFiles, 1); }); }},
    {"GetClipboardText",
     false,
     {},
     [] {
         return textQuery(GetClipboardText, [](const std::string& answer) {
             return answer == kClipboardText || answer == "(null)";
         });
     }},
    {"SetClipboardText",
     false,
     {},
     [] { return nothingToCheck([] { SetClipboardText("matrix new"); }); }},
    {"ClearClipboard", false, {}, [] { return nothingToCheck(ClearClipboard); }},
};

// ---- The cases ----

struct Kind {
    TovraVDFault fault;
    const char* name;
};

const Kind kKinds[] = {
    {TOVRA_VD_FAULT_PLATFORM_EXCEPTION, "platform exception"},
    {TOVRA_VD_FAULT_OTHER_EXCEPTION, "other exception"},
    {TOVRA_VD_FAULT_ALLOCATION, "failed allocation"},
    {TOVRA_VD_FAULT_NO_RESULT, "no result"},
    {TOVRA_VD_FAULT_STATUS, "failed status"},
};
constexpr int kFailedStatus = 7;

// The kinds that end a call with an exception. A release must refuse these and accept the others,
// which runCase relies on when it judges the arming.
bool throws(TovraVDFault fault) {
    return fault == TOVRA_VD_FAULT_PLATFORM_EXCEPTION || fault == TOVRA_VD_FAULT_OTHER_EXCEPTION ||
           fault == TOVRA_VD_FAULT_ALLOCATION;
}

struct Case {
    std::string operation;
    Kind kind;
    // Calls that pass before the fault starts; the report adds one, so a skip of 2 reads as "call
    // 3 only".
    int callsToSkip;
    // How many calls the fault hits; a negative number means every call.
    int times;
    std::string describe() const {
        return operation + ", " + kind.name + ", " +
               (times < 0 ? std::string("every call")
                          : "call " + std::to_string(callsToSkip + 1) + " only");
    }
};

// The value foreign is not an expectation that expectedEscape can return, so an exception that was
// not injected is a complaint in each case.
enum class Escaped { nothing, platform, other, allocation, foreign };

Escaped expectedEscape(const Export& tested, const Case& c) {
    switch (c.kind.fault) {
        case TOVRA_VD_FAULT_PLATFORM_EXCEPTION:
            // For SetDisplayResolution, a platform exception in copyAllDisplayModes must reach the
            // host, while one in any other operation must be caught. A function without a guard
            // lets it through from everywhere.
            return tested.guarded && !tested.outsideGuard.contains(c.operation) ? Escaped::nothing
                                                                                : Escaped::platform;
        case TOVRA_VD_FAULT_OTHER_EXCEPTION:
            return Escaped::other;
        case TOVRA_VD_FAULT_ALLOCATION:
            return Escaped::allocation;
        // The no-result and status kinds do not throw, so nothing may escape.
        default:
            return Escaped::nothing;
    }
}

const char* describe(Escaped escaped) {
    switch (escaped) {
        case Escaped::nothing:
            return "nothing";
        case Escaped::platform:
            return "the platform exception";
        case Escaped::other:
            return "the other exception";
        case Escaped::allocation:
            return "the allocation failure";
        default:
            return "an exception that was not injected";
    }
}

// Operations a call reaches and how often, from a run without faults.
std::map<std::string, int> reachedOperations(const Export& tested) {
    setScene();
    const Exercise exercise = tested.prepare();
    // The scene and prepare have already made calls of their own, so only the difference belongs
    // to the function. An operation at 3 before and 5 after was reached twice; one with equal
    // counts is left out.
    const json before = json::parse(TovraVD_OperationCalls());
    exercise.call();
    const json after = json::parse(TovraVD_OperationCalls());
    // The result is ignored. It runs for its clean-up, such as releasing a held list or removing
    // the icon folder, and after the second count, so its own calls are not taken for the
    // function's.
    exercise.check();
    std::map<std::string, int> reached;
    for (const auto& [operation, calls] : after.items()) {
        const int earlier = before.value(operation, 0);
        if (calls.get<int>() > earlier) {
            reached[operation] = calls.get<int>() - earlier;
        }
    }
    return reached;
}

std::vector<Case> casesOf(const std::map<std::string, int>& reached) {
    std::vector<Case> cases;
    for (const auto& [operation, calls] : reached) {
        for (const Kind& kind : kKinds) {
            // An operation reached once gives one case per kind. One reached 100 times gives
            // three: the first call only, the 100th only, and every call. With a single call the
            // three would be the same.
            cases.push_back({operation, kind, 0, 1});
            if (calls > 1) {
                cases.push_back({operation, kind, calls - 1, 1});
                cases.push_back({operation, kind, 0, -1});
            }
        }
    }
    return cases;
}

void expectEachCopyReleasedOnce(const char* what, int copies, int (*releases)(int),
                                std::vector<std::string>& complaints) {
    // An operation that handed out nothing has no copies and passes.
    for (int copy = 0; copy < copies; ++copy) {
        if (releases(copy) != 1) {
            complaints.push_back(std::string(what) + " " + std::to_string(copy) + " released " +
                                 std::to_string(releases(copy)) + " times");
        }
    }
}

// Runs in the child: everything that went wrong, one line each.
std::vector<std::string> runCase(const Export& tested, const Case& c) {
    std::vector<std::string> complaints;
    setScene();
    const Exercise exercise = tested.prepare();
    // Armed only after prepare, so what the host holds beforehand is obtained without faults.
    const bool armed = TovraVD_InjectFault(c.operation.c_str(), c.kind.fault, kFailedStatus,
                                           c.callsToSkip, c.times);
    // Relies on the naming of the operations: those that start with "release" are the ones that
    // refuse throwing faults.
    const bool release = c.operation.starts_with("release");
    // Arming must fail exactly when a release meets a throwing kind. For releaseModeList with an
    // exception, a refusal is right and acceptance a complaint; for displayRotation it is the
    // other way round.
    if (armed == (release && throws(c.kind.fault))) {
        complaints.push_back(armed ? "a release took a throwing fault"
                                   : std::string("arming refused: ") + TovraVD_LastError());
    }

    Escaped escaped = Escaped::nothing;
    std::string escapedText;
    const std::string injected = "injected";
    // The handlers go from the specific to the general. std::bad_alloc is also a std::exception,
    // and the general handler would report it as foreign.
    try {
        exercise.call();
    } catch (const tovra::platform::PlatformException& exception) {
        escaped = Escaped::platform;
        escapedText = exception.what();
    } catch (const std::bad_alloc&) {
        escaped = Escaped::allocation;
    } catch (const std::exception& exception) {
        escapedText = exception.what();
        // Recognised by its text, which names the operation, so an exception from elsewhere is not
        // taken for the injected one.
        escaped = escapedText == "injected exception in " + c.operation ? Escaped::other
                                                                        : Escaped::foreign;
    } catch (...) {
        escaped = Escaped::foreign;
    }
    // The checks query the desktop through the library, so a fault still armed would disturb them.
    TovraVD_ClearFaults();

    // A refused fault cannot fire, so the call must then end without an exception.
    const Escaped expected = armed ? expectedEscape(tested, c) : Escaped::nothing;
    if (escaped != expected) {
        complaints.push_back(std::string("expected ") + describe(expected) +
                             " to reach the host, " + "got " + describe(escaped) + " " +
                             escapedText);
    }
    // Comes before the release counts, because the check gives back what the host still holds.
    if (const std::string complaint = exercise.check(); !complaint.empty()) {
        complaints.push_back(complaint);
    }
    expectEachCopyReleasedOnce("mode list", TovraVD_ModeListCopies(), TovraVD_ModeListReleases,
                               complaints);
    expectEachCopyReleasedOnce("mode", TovraVD_ModeCopies(), TovraVD_ModeReleases, complaints);
    expectEachCopyReleasedOnce("display object", TovraVD_DisplayObjectCopies(),
                               TovraVD_DisplayObjectReleases, complaints);
    expectEachCopyReleasedOnce("event", TovraVD_EventCopies(), TovraVD_EventReleases, complaints);
    expectEachCopyReleasedOnce("script", TovraVD_ScriptCount(), TovraVD_ScriptReleases, complaints);
    if (TovraVD_OutstandingObjects() != 0 || TovraVD_StrayIconReleases() != 0) {
        complaints.push_back("platform objects unreleased or released twice");
    }
#if defined(__SANITIZE_ADDRESS__)
    // Made here because the child leaves through _exit, which skips the handlers that run at a
    // normal exit. The exercise is still in scope, so memory that its functions hold is reachable
    // and not reported.
    if (__lsan_do_recoverable_leak_check() != 0) {
        complaints.push_back("memory leaked (LeakSanitizer's report above)");
    }
#endif
    return complaints;
}

// The case in a child process; "" when it passed.
std::string runIsolated(const Export& tested, const Case& c) {
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        return "no pipe";
    }
    // Empties the stdio buffers before the fork; otherwise the child would inherit a copy of
    // pending output, which could then appear twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // The rotation messages would only clutter the test's output; reports go to stderr.
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(quiet, STDOUT_FILENO);
        alarm(20);  // a call that hangs ends the child, which counts as the host dying
        std::string report;
        for (const std::string& complaint : runCase(tested, c)) {
            report += "  " + complaint + "\n";
        }
        const ssize_t written = write(channel[1], report.data(), report.size());
        // _exit keeps the child from running the test program's own exit handlers. The status is 0
        // only for an empty report; a complaint or an incomplete write gives 1.
        _exit(written == static_cast<ssize_t>(report.size()) && report.empty() ? 0 : 1);
    }
    // The parent must close its write end, or the read loop would never see the end of the pipe.
    // If the fork failed, this also lets the loop end at once.
    close(channel[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) != 0;) {
        // An interrupted read is tried again: its -1 is turned into a length of 0 below, so
        // nothing is appended. Other errors end the reading.
        if (got < 0 && errno != EINTR) {
            break;
        }
        report.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    }
    close(channel[0]);
    int status = 0;
    // The failed fork is tested first, because waitpid with -1 would wait for any child at all.
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return "no child process";
    }
    // A call that hangs ends here too, through the signal that alarm raises in the child.
    if (WIFSIGNALED(status)) {
        return "  the host died of signal " + std::to_string(WTERMSIG(status)) + "\n" + report;
    }
    // The child's own _exit gives only 0 or 1, so a higher status means that something else ended
    // the process.
    if (WEXITSTATUS(status) > 1) {
        return "  the host exited with status " + std::to_string(WEXITSTATUS(status)) + "\n" +
               report;
    }
    // Status 1 with an empty report means that the complaints could not be written, which must
    // still count as a failure.
    return WEXITSTATUS(status) == 0 ? std::string() : report.empty() ? "  failed\n" : report;
}

// The parameter is a pointer into kExports, which lasts for the whole run, so the rows are not
// copied.
class FaultMatrix : public ::testing::TestWithParam<const Export*> {};

TEST_P(FaultMatrix, EveryFaultOnEveryOperationReached) {
    const Export& tested = *GetParam();
    const std::map<std::string, int> reached = reachedOperations(tested);
    // Without this, a function that reaches no operation would have no cases and pass untested.
    ASSERT_FALSE(reached.empty()) << tested.name << " reaches no seam operation";
    int failed = 0;
    for (const Case& c : casesOf(reached)) {
        const std::string report = runIsolated(tested, c);
        // Passing cases do not raise the count, because the empty report ends the condition first.
        // With 25 failures, ten are printed in full and the final check shows the total of 25.
        if (!report.empty() && ++failed <= 10) {  // the first few say enough
            ADD_FAILURE() << tested.name << " with " << c.describe() << ":\n" << report;
        }
    }
    EXPECT_EQ(failed, 0) << "failed cases of " << tested.name;
}

std::vector<const Export*> allExports() {
    std::vector<const Export*> all;
    for (const Export& tested : kExports) {
        all.push_back(&tested);
    }
    return all;
}

TEST(FaultMatrixTable, CoversEveryExportedFunction) {
    std::set<std::string> exported, covered;
    for (const TovraExport& function : kTovraExports) {
        exported.insert(function.name);
    }
    for (const Export& tested : kExports) {
        covered.insert(tested.name);
    }
    // Comparing the sets works in both directions: an exported function without a row fails, and
    // so does a row whose function is not exported.
    EXPECT_EQ(covered, exported);
}

INSTANTIATE_TEST_SUITE_P(Exports, FaultMatrix, ::testing::ValuesIn(allExports()),
                         [](const auto& tested) { return std::string(tested.param->name); });

}  // namespace
