// Requested resolutions with any doubles, through the three switching functions: a switch is
// reported applied exactly when a mode (or table entry) matches the request, and then that mode
// is the current one; otherwise the display stays as it was.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

using namespace tovra::fuzz;

namespace {

// The tables below repeat these sizes and rates in the same order, so a change here must be made
// there too.
constexpr const char* kScenario = R"({"displays": [
  {"id": 1, "main": true, "modes": [
     {"pixels": [1920, 1080], "refresh": 60}, {"pixels": [1920, 1080], "refresh": 59.94},
     {"pixels": [1280, 720], "refresh": 50}, {"pixels": [3840, 2160], "refresh": 30}],
   "table": [
     {"mode_number": 11, "size": [1920, 1080], "refresh": 60},
     {"mode_number": 12, "size": [1280, 720], "refresh": 50},
     {"mode_number": 13, "size": [800, 600], "refresh": 75}]},
  {"id": 2, "rotation": 90, "modes": [{"pixels": [1024, 768], "refresh": 60}],
   "table": [{"mode_number": 21, "size": [1024, 768], "refresh": 60}]}]})";

struct Size {
    double width, height, rate;
};
// The first index is the row (0 for display 1, 1 for display 2), the second the position in the
// scenario's list. Display 2 has a single mode, repeated so that each index from 0 to 3 is valid.
constexpr Size kModes[2][4] = {
    {{1920, 1080, 60}, {1920, 1080, 59.94}, {1280, 720, 50}, {3840, 2160, 30}},
    {{1024, 768, 60}, {1024, 768, 60}, {1024, 768, 60}, {1024, 768, 60}}};
constexpr Size kTable[2][3] = {{{1920, 1080, 60}, {1280, 720, 50}, {800, 600, 75}},
                               {{1024, 768, 60}, {1024, 768, 60}, {1024, 768, 60}}};

// On a display turned by 90 degrees the request is in turned terms: the 1024 by 768 mode matches a
// request of 768 by 1024. A listed size is copied unturned, so on display 2 it counts as no match.
bool sizeMatches(const Size& offered, const Resolution& request, bool sideways) {
    return sideways ? offered.width == request.height && offered.height == request.width
                    : offered.width == request.width && offered.height == request.height;
}

// Takes eight bytes off the front of the input, or gives 0 and takes nothing when fewer are left.
// The bytes are copied because they may not be aligned for a double; any pattern can come out, NaN
// and infinity included.
double readDouble(const std::uint8_t*& data, std::size_t& size) {
    double value = 0;
    if (size >= sizeof value) {
        std::memcpy(&value, data, sizeof value);
        data += sizeof value;
        size -= sizeof value;
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TovraVD_SetLogEcho(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // Loaded anew for each input, so that a switch made by an earlier one cannot influence this
    // one.
    check(TovraVD_LoadScenario(kScenario), "the scenario loads");
    // Byte 0: the function (bits 0-1), the display (bits 2-3: 0 to 3), whether the request is
    // a listed size (bit 4); byte 1: which one. Then width, height and rate as doubles, or for a
    // listed size the rate's offset.
    const int function = data[0] & 3;
    // Displays 0 and 3 are not in the scenario and must be refused. As an example, a first byte of
    // 22 means function 2, display 1 and a listed size; a second byte of 5 then picks index 1, the
    // table entry of 1280 by 720 at 50.
    const auto display = static_cast<DisplayId>(data[0] >> 2 & 3);
    const bool listed = (data[0] & 16) != 0;
    const int row = display == 2 ? 1 : 0;  // the scenario's lists below
    const int which = data[1] % 4;
    data += 2;
    size -= 2;
    Resolution request{};
    if (listed) {
        const Size& offered = function == 2 ? kTable[row][which % 3] : kModes[row][which];
        // With no bytes left the offset is 0, so a short input asks for exactly the listed rate.
        request = {offered.width, offered.height, offered.rate + readDouble(data, size)};
    } else {
        request.width = readDouble(data, size);
        request.height = readDouble(data, size);
        request.refreshRate = readDouble(data, size);
    }
    const bool known = display == 1 || display == 2;
    const bool sideways = display == 2;
    const int modeBefore = TovraVD_CurrentModeIndex(display);
    const int entryBefore = TovraVD_CurrentTableEntry(display);

    bool applied = false;
    bool matchExists = false;
    if (function == 2) {
        applied = SetDisplayResolutionNew(display, request);
        // The table's rule on rates differs from the one for modes below: a difference of exactly
        // 1 still matches, and so does a NaN rate, because the comparison with NaN is false. A
        // request of 1920 by 1080 at 61 thus matches the table's 60 but no mode.
        for (const Size& entry : kTable[row]) {
            matchExists |= known && sizeMatches(entry, request, sideways) &&
                           !(std::fabs(entry.rate - request.refreshRate) > 1.0);
        }
    } else {
        // Function values 1 and 3 both lead to SetDisplayResolutionEx.
        applied = function == 0 ? SetDisplayResolution(display, request) == 1
                                : SetDisplayResolutionEx(display, request);
        for (const Size& mode : kModes[row]) {
            matchExists |= known && sizeMatches(mode, request, sideways) &&
                           std::fabs(mode.rate - request.refreshRate) < 1.0;
        }
    }
    check(applied == matchExists, "applied exactly when a mode matches the request");
    if (applied && function == 2) {
        const Size& now = kTable[row][TovraVD_CurrentTableEntry(display)];
        check(sizeMatches(now, request, sideways), "the entry switched to matches the request");
    } else if (applied) {
        // Two modes can fit one request, as 60 and 59.94 do for a rate of 60, so the check asks
        // that the current mode fits and not which of them was taken.
        TovraVDMode now{};
        check(TovraVD_CurrentMode(display, &now), "a current mode");
        const Size current{static_cast<double>(now.pixelWidth),
                           static_cast<double>(now.pixelHeight), now.refreshRate};
        check(sizeMatches(current, request, sideways) &&
                  std::fabs(current.rate - request.refreshRate) < 1.0,
              "the mode switched to matches the request");
    } else if (known) {
        // Both positions are compared whichever function ran, so a refused switch may not move the
        // other list either. Unknown displays are left out, as they have no state to keep.
        check(TovraVD_CurrentModeIndex(display) == modeBefore &&
                  TovraVD_CurrentTableEntry(display) == entryBefore,
              "a switch not applied leaves the display as it was");
    }
    check(TovraVD_OutstandingObjects() == 0, "every object is released");
    return 0;
}
