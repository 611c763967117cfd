// The scenario loader takes only numbers that fit the member they go to, and names the member
// that is wrong; what it loads cannot overflow the desktop's clocks and counts later.
#include <cstdint>
#include <limits>
#include <string>

#include "VirtualDesktopTest.h"

namespace {

using nlohmann::json;

// Alters one valid scenario, loads it as JSON text and checks what is refused, what loads and how
// values at the limits behave afterwards. The parameterized cases break one value each and expect
// a refusal without effect; other tests load the largest values and then drive the library's calls
// on them. The desktop is shared by the whole process, so the tests rely on the base fixture
// resetting it first.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// One display with every numeric member, an application with an icon, the clipboard and input.
json fullScenario() {
    // A JSON brace list becomes an object only when every element is a pair that starts with a
    // string, otherwise an array. So the extra braces round a display, a mode or an application
    // make a list of one object. Everything here must stay loadable, or a refusal would not prove
    // that the altered value caused it.
    return {
        {"displays",
         {{{"id", 7},
           {"rotation", 0},
           {"origin", {0, 0}},
           {"modes", {{{"pixels", {1920, 1080}}, {"points", {960, 540}}, {"refresh", 60}}}},
           {"current_mode", 0},
           {"table", {{{"mode_number", 3}, {"size", {1920, 1080}}, {"refresh", 60}, {"extra", 1}}}},
           {"current_entry", 0},
           {"table_count", 1},
           {"mirror_of", 0},
           {"rotation_delay", 0}}}},
        {"screens", {{0, 0, 960, 540}}},
        {"clock_ms", 1'800'000'000'000},
        {"clipboard", {{"items", json::array()}, {"change_count", 4}}},
        {"applications",
         {{{"name", "A"},
           {"bundle_id", "a"},
           {"policy", 0},
           {"icon", {{"size", {8, 8}}, {"color", "#FF0000"}}}}}},
        {"input", {{"idle_ms", 0}, {"shell_status", 0}}},
    };
}

// Both strings name one place: the test writes at /displays/0/table/0/refresh and the loader must
// report displays[0].table[0].refresh. Change them together.
struct OutOfRange {
    const char* pointer;  // where the value goes, as a JSON pointer
    json value;
    const char* member;  // how the error names it
};

void PrintTo(const OutOfRange& example, std::ostream* out) {
    *out << example.member << " = " << example.value.dump();
}

class ScenarioLoader : public VirtualDesktopTest,
                       public ::testing::WithParamInterface<OutOfRange> {};

TEST_P(ScenarioLoader, RefusesAValueItsMemberCannotHoldAndNamesTheMember) {
    const OutOfRange& example = GetParam();
    json scenario = fullScenario();
    // Indexing a non-const json by pointer creates an absent member, which is how
    // /displays/0/online gets a value though fullScenario() has none.
    scenario[json::json_pointer(example.pointer)] = example.value;
    // A loader that applied the displays and only then met a bad clipboard value would no longer
    // match this text.
    const std::string before = TovraVD_DescribeDesktop();

    EXPECT_FALSE(TovraVD_LoadScenario(scenario.dump().c_str()));
    // The colon and space make the whole name count: an error about displays[0].id does not
    // satisfy the case that expects displays.
    EXPECT_THAT(TovraVD_LastError(), ::testing::StartsWith(std::string(example.member) + ": "));
    EXPECT_EQ(TovraVD_DescribeDesktop(), before) << "a refused scenario changes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, ScenarioLoader,
    ::testing::Values(
        OutOfRange{"/displays/0/id", 1e20, "displays[0].id"},
        OutOfRange{"/displays/0/id", 4294967296, "displays[0].id"},
        OutOfRange{"/displays/0/modes/0/pixels/0", -1, "displays[0].modes[0].pixels[0]"},
        OutOfRange{"/displays/0/modes/0/points/1", 1e20, "displays[0].modes[0].points[1]"},
        OutOfRange{"/displays/0/modes/0/refresh", "60", "displays[0].modes[0].refresh"},
        OutOfRange{"/displays/0/table/0/refresh", 65536, "displays[0].table[0].refresh"},
        OutOfRange{"/displays/0/table/0/refresh", 59.94, "displays[0].table[0].refresh"},
        OutOfRange{"/displays/0/table/0/mode_number", 2147483648,
                   "displays[0].table[0].mode_number"},
        OutOfRange{"/displays/0/table/0/size/0", 1e20, "displays[0].table[0].size[0]"},
        OutOfRange{"/displays/0/table/0/extra", 1e39, "displays[0].table[0].extra"},
        OutOfRange{"/displays/0/current_mode", 1e20, "displays[0].current_mode"},
        OutOfRange{"/displays/0/table_count", -1e20, "displays[0].table_count"},
        OutOfRange{"/displays/0/mirror_of", -1, "displays[0].mirror_of"},
        OutOfRange{"/displays/0/rotation_delay", 1e10, "displays[0].rotation_delay"},
        OutOfRange{"/displays/0/online", 1, "displays[0].online"},
        OutOfRange{"/displays/0/origin", json::array({0}), "displays[0].origin"},
        OutOfRange{"/screens/0/2", "wide", "screens[0][2]"},
        OutOfRange{"/clock_ms", 1e20, "clock_ms"},
        OutOfRange{"/clock_ms", 9223372036854775808u, "clock_ms"},
        OutOfRange{"/clipboard/change_count", 1e19, "clipboard.change_count"},
        OutOfRange{"/clipboard/items", 5, "clipboard.items"},
        OutOfRange{"/applications/0/icon/size/0", 1e20, "applications[0].icon.size[0]"},
        OutOfRange{"/applications/0/policy", 1e10, "applications[0].policy"},
        OutOfRange{"/applications", json::object(), "applications"},
        OutOfRange{"/input/idle_ms", 1e20, "input.idle_ms"},
        OutOfRange{"/input/shell_status", 2147483648, "input.shell_status"},
        OutOfRange{"/displays", 5, "displays"}));

// The largest value of each type is no error, and a description loads back as itself.
TEST_F(VirtualDesktopTest, ExtremeValuesThatFitLoadAndDescribeBackUnchanged) {
    json scenario = fullScenario();
    scenario["displays"][0]["id"] = 4294967295u;
    scenario["displays"][0]["table"][0]["refresh"] = 65535;
    scenario["displays"][0]["table"][0]["mode_number"] = -2147483648;
    scenario["displays"][0]["modes"][0]["pixels"] = {4294967295u, 0};
    scenario["clock_ms"] = kInt64Max;
    scenario["clipboard"]["change_count"] = kInt64Max;
    scenario["input"]["idle_ms"] = std::numeric_limits<std::int64_t>::min();
    load(scenario);
    const std::string described = TovraVD_DescribeDesktop();
    // Compared with the numbers themselves, since a loader that cut values down would still
    // describe and reload its own result unchanged.
    EXPECT_EQ(json::parse(described)["displays"][0]["table"][0]["refresh"], 65535);
    EXPECT_EQ(json::parse(described)["clock_ms"], kInt64Max);
    ASSERT_TRUE(TovraVD_LoadScenario(described.c_str())) << TovraVD_LastError();
    EXPECT_EQ(TovraVD_DescribeDesktop(), described);
}

// Clocks and counts at their largest stay there instead of overflowing (the sanitizer build
// aborts on an overflow).
TEST_F(VirtualDesktopTest, ClockAtItsLargestStillRotatesAndAdvances) {
    json scenario = fullScenario();
    // Only 1500 ms remain before the limit, and the rotation has to use up at least that: the
    // clock must then stand at exactly kInt64Max.
    scenario["clock_ms"] = kInt64Max - 1500;
    scenario["displays"][0]["rotation_delay"] = 5;
    load(scenario);

    EXPECT_TRUE(SetDisplayRotation(7, 90));
    EXPECT_EQ(TovraVD_Rotation(7), 90);
    EXPECT_EQ(TovraVD_ClockMilliseconds(), kInt64Max);
    // The clock is already at its limit, so a plain sum would be 2^64 - 2, far outside the type.
    TovraVD_AdvanceClock(kInt64Max);
    EXPECT_EQ(TovraVD_ClockMilliseconds(), kInt64Max);
    EXPECT_GE(GetSystemHoldTime(), 0);
}

TEST_F(VirtualDesktopTest, ChangeCountAtItsLargestStaysThereThroughCopies) {
    json scenario = fullScenario();
    scenario["clipboard"]["change_count"] = kInt64Max;
    load(scenario);

    ASSERT_TRUE(TovraVD_CopyToClipboard(R"([{"public.utf8-plain-text":"copied"}])"));
    EXPECT_EQ(TovraVD_ClipboardChangeCount(), kInt64Max);
    SetClipboardText("written");
    EXPECT_EQ(TovraVD_ClipboardChangeCount(), kInt64Max);
    EXPECT_STREQ(GetClipboardText(), "written");
}

// A returned log line stays as it was until the next TovraVD_LogLine call, whatever the log does
// meanwhile: cleared, and many more lines logged.
TEST_F(VirtualDesktopTest, ReturnedLogLineOutlivesClearsAndLaterLines) {
    GetDisplayCurResolutionNew(1);
    ASSERT_GE(TovraVD_LogLineCount(), 1);
    // The pointer is under test, so its text is copied at once. Another TovraVD_LogLine call
    // before the last check would end the line's life.
    const char* first = TovraVD_LogLine(0);
    const std::string expected = first;
    TovraVD_ClearLog();
    for (int i = 0; i < 300; ++i) {
        GetDisplayCurResolutionNew(2);
    }
    EXPECT_EQ(std::string(first), expected);
}

}  // namespace
