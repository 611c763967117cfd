// The private mode table against the virtual desktop, whose descriptions carry recognisable filler
// in every byte the library must not read: a field read at the wrong offset shows as a wrong value.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

#include "VirtualDesktopTest.h"

namespace {

using nlohmann::json;
using ::testing::ElementsAre;

// NaN compares false with every number, so a request carrying it shows which way each match test
// is written: an equality on it fails, while a rejection such as "differs by more than one" never
// fires.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Differs from 0 and from each count the tests expect (120, 2, 5), so a count the library did not
// write cannot pass for a written one.
constexpr int kUnsetCount = 77;  // what a host left in its count before the call

// The mode number is a value of its own and not the position in the table. The tests keep the two
// apart (number 1 sits at index 0), so a selection by index instead of by number shows as a wrong
// value.
TovraVDTableEntry entry(int modeNumber, std::uint32_t width, std::uint32_t height,
                        std::uint16_t refresh, float extra = 1.0f) {
    return TovraVDTableEntry{modeNumber, width, height, refresh, extra};
}

class ModeTable : public VirtualDesktopTest {
  protected:
    // Display 1's table; current indexes it.
    static void setTable(const std::vector<TovraVDTableEntry>& entries, int current = 0) {
        // An empty table has no entry to be current, hence -1. A failed assertion here returns
        // from setTable only; the calling test carries on with whatever table the desktop had.
        ASSERT_TRUE(TovraVD_SetTable(1, entries.data(), static_cast<int>(entries.size()),
                                     entries.empty() ? -1 : current));
    }

    // Uses non-fatal checks so that one wrong offset reports each field it disturbs. The index
    // only labels the message and selects nothing.
    static void expectEntry(const ResolutionEntry& got, const TovraVDTableEntry& want, int index) {
        EXPECT_EQ(got.width, want.width) << "entry " << index;
        EXPECT_EQ(got.height, want.height) << "entry " << index;
        EXPECT_EQ(got.refreshRate, want.refresh) << "entry " << index;
        // Exact comparison is right because the float is expected to be copied bit for bit, with
        // no arithmetic on the way.
        EXPECT_EQ(got.extraFloat, want.extraFloat) << "entry " << index;
    }
};

// ---- Every entry ----

TEST_F(ModeTable, EveryEntryInIndexOrderWithItsOwnFields) {
    std::vector<TovraVDTableEntry> table;
    // Each field follows its own progression, so fields swapped or taken from a neighbouring entry
    // do not agree by chance. The rate first passes 255 at i = 7 (259) and wraps at i = 14 (518
    // becomes 18); 37 and 500 share no factor, so no rate repeats within the 120 entries.
    for (int i = 0; i < 120; ++i) {
        // Refresh rates above 255 prove the refresh field is read as two bytes.
        table.push_back(entry(1000 + i, 640 + 8 * static_cast<std::uint32_t>(i),
                              480 + 4 * static_cast<std::uint32_t>(i),
                              static_cast<std::uint16_t>((i * 37) % 500),
                              0.25f * static_cast<float>(i) - 3.0f));
    }
    setTable(table);
    // Leave stale bytes where the array is likely to be placed.
    void* stale = std::malloc(120 * sizeof(ResolutionEntry));
    // The allocator may hand this same block to the next request of equal size. Bytes the library
    // then leaves unwritten would read 0xEE instead of zero.
    std::memset(stale, 0xEE, 120 * sizeof(ResolutionEntry));
    std::free(stale);

    int count = kUnsetCount;
    ResolutionEntry* entries = GetDisplayAllResolutionsNew(1, &count);

    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(count, 120);
    const auto* bytes = reinterpret_cast<const unsigned char*>(entries);
    for (int i = 0; i < count; ++i) {
        expectEntry(entries[i], table[static_cast<std::size_t>(i)], i);
        // Entries lie 32 bytes apart, and the last four bytes of each must be zero; for entry 2
        // those are bytes 92 to 95. The field checks above do not cover them, so they are read
        // raw.
        const unsigned char* trailing = bytes + 32 * i + 28;
        EXPECT_EQ(trailing[0] | trailing[1] | trailing[2] | trailing[3], 0) << "entry " << i;
    }
    // The array belongs to the caller and is released with free, which ties the library to malloc
    // or a relative of it for the allocation.
    std::free(entries);
    EXPECT_TRUE(logLines().empty());
}

struct CountCase {
    const char* name;
    int tableSize;
    // Makes the platform report a count that disagrees with the table it holds; without a value,
    // the table's own size is reported.
    std::optional<int> reportedCount;
    const char* faultOperation;  // made to give no result, or null
    int entries;                 // what the host receives; -1: a null array
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const CountCase& tested, std::ostream* out) {
    *out << tested.name;
}

class EntryCount : public ModeTable, public ::testing::WithParamInterface<CountCase> {};

TEST_P(EntryCount, HostReceivesACountEqualToTheEntriesReturned) {
    std::vector<TovraVDTableEntry> table;
    for (int i = 0; i < GetParam().tableSize; ++i) {
        // The rate rises with the index (60, 61, 62), the only visible difference between entries
        // besides the unused number, so a repeated or shifted entry is noticed.
        table.push_back(entry(i + 1, 1920, 1080, static_cast<std::uint16_t>(60 + i)));
    }
    setTable(table);
    if (GetParam().reportedCount) {
        TovraVD_SetTableCountOverride(1, *GetParam().reportedCount);
    }
    if (GetParam().faultOperation != nullptr) {
        // The last two arguments are the calls to let through first and the number of calls to
        // fail, -1 meaning each one from then on. The fault therefore also meets the null-count
        // call at the end.
        TovraVD_InjectFault(GetParam().faultOperation, TOVRA_VD_FAULT_NO_RESULT, 0, 0, -1);
    }

    int count = kUnsetCount;
    ResolutionEntry* entries = GetDisplayAllResolutionsNew(1, &count);
    if (GetParam().entries < 0) {
        EXPECT_EQ(entries, nullptr);
        // Even without an array the count is overwritten, here with 0, so a host looping up to it
        // touches nothing.
        EXPECT_EQ(count, 0);
    } else {
        // Fatal on purpose: the loop below indexes the returned array by count. For an expected 0
        // the loop does not run and the pointer is left unchecked, since free accepts null as
        // well.
        ASSERT_EQ(count, GetParam().entries);
        for (int i = 0; i < count; ++i) {
            // With a reported count of 5 over a table of 3, indexes 0 to 2 are compared with the
            // table and 3 and 4 take the other branch.
            if (i < GetParam().tableSize) {
                expectEntry(entries[i], table[static_cast<std::size_t>(i)], i);
            } else {  // past the table the description is refused: a zero entry
                expectEntry(entries[i], TovraVDTableEntry{0, 0, 0, 0, 0}, i);
            }
        }
    }
    std::free(entries);
    std::free(GetDisplayAllResolutionsNew(1, nullptr));  // a null count is not written through
}

// A refused count is treated as zero entries, whereas a negative count or a failed allocation
// gives a null array. The two count overrides around the table size show that the reported count,
// not the table, sets the length.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryCount,
    ::testing::Values(CountCase{"EmptyTable", 0, std::nullopt, nullptr, 0},
                      CountCase{"NegativeCount", 3, -5, nullptr, -1},
                      CountCase{"AllocationFails", 3, std::nullopt, "allocate", -1},
                      CountCase{"CountRefused", 3, std::nullopt, "numberOfDisplayModes", 0},
                      CountCase{"CountBelowTheTable", 3, 2, nullptr, 2},
                      CountCase{"CountBeyondTheTable", 3, 5, nullptr, 5}),
    [](const auto& tested) { return std::string(tested.param.name); });

class ListingException : public ModeTable, public ::testing::WithParamInterface<TovraVDFault> {};

TEST_P(ListingException, PassesThroughWithTheCountUntouched) {
    // Listing has no guard: either kind reaches the host, and the half-filled array is freed.
    TovraVD_InjectFault("displayModeDescription", GetParam(), 0, 1, 1);
    // The fault lets one description through and throws on the second, when entry 0 is already
    // filled. A count still at its preset value then shows that the library writes it only later.
    int count = kUnsetCount;
    try {
        // The free is reached only if the call returns after all, so that the failure reported
        // next does not leak the array too.
        std::free(GetDisplayAllResolutionsNew(1, &count));
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& error) {
        // Both kinds arrive as std::exception and are told apart by their text. The equality works
        // both ways: "platform" must appear for the platform kind and must be absent for the
        // other.
        EXPECT_EQ(GetParam() == TOVRA_VD_FAULT_PLATFORM_EXCEPTION,
                  std::string(error.what()).find("platform") != std::string::npos);
    }
    EXPECT_EQ(count, kUnsetCount);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ListingException,
                         ::testing::Values(TOVRA_VD_FAULT_PLATFORM_EXCEPTION,
                                           TOVRA_VD_FAULT_OTHER_EXCEPTION));

// ---- The current entry ----

TEST_F(ModeTable, CurrentEntryIsReadAndLoggedInWholeHertz) {
    // The second entry is current and differs from the first in each field, so a read of index 0
    // would show 2880x1800 at 120.
    setTable({entry(1, 2880, 1800, 120, 2.0f), entry(2, 1440, 900, 60, 1.5f)}, 1);
    const ResolutionEntry current = GetDisplayCurResolutionNew(1);
    expectEntry(current, entry(2, 1440, 900, 60, 1.5f), 1);
    EXPECT_THAT(logLines(), ElementsAre("分辨率: 1440x900, 刷新率: 60.00Hz"));
}

struct Refusal {
    const char* name;
    const char* faultOperation;  // or null
    TovraVDFault fault;
    // Index into the two-entry table the test sets; -1 leaves the display without a current entry.
    int currentEntry;
};

void PrintTo(const Refusal& tested, std::ostream* out) {
    *out << tested.name;
}

class CurrentRefused : public ModeTable, public ::testing::WithParamInterface<Refusal> {};

// Refusal has no signal of its own: the caller gets an entry of zeros, and the log line is written
// just as on success.
TEST_P(CurrentRefused, GivesAZeroEntryAndLogsItsZeros) {
    setTable({entry(1, 2880, 1800, 120, 2.0f), entry(2, 1440, 900, 60)}, GetParam().currentEntry);
    if (GetParam().faultOperation != nullptr) {
        TovraVD_InjectFault(GetParam().faultOperation, GetParam().fault, 5, 0, -1);
    }
    expectEntry(GetDisplayCurResolutionNew(1), TovraVDTableEntry{0, 0, 0, 0, 0}, 0);
    EXPECT_THAT(logLines(), ElementsAre("分辨率: 0x0, 刷新率: 0.00Hz"));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CurrentRefused,
    ::testing::Values(
        Refusal{"CurrentEntryRefused", "currentDisplayMode", TOVRA_VD_FAULT_NO_RESULT, 1},
        // The index written beside a failed status is not the platform's answer either.
        Refusal{"CurrentEntryFailedStatus", "currentDisplayMode", TOVRA_VD_FAULT_STATUS, 1},
        Refusal{"NoCurrentEntry", nullptr, TOVRA_VD_FAULT_NONE, -1},
        Refusal{"DescriptionRefused", "displayModeDescription", TOVRA_VD_FAULT_NO_RESULT, 1}),
    [](const auto& tested) { return std::string(tested.param.name); });

// ---- Switching by mode number ----

struct SelectCase {
    const char* name;
    std::vector<TovraVDTableEntry> table;
    // Degrees the display is turned by, set before the switch is requested.
    double rotation;
    Resolution request;
    int selected;  // index of the entry selected, -1: none
};

void PrintTo(const SelectCase& tested, std::ostream* out) {
    *out << tested.name;
}

// The rate tolerance includes its limit: 59 and 61 match a request of 60, while 58 and 62 differ
// by 2 and do not. A NaN rate is let through because it never exceeds the limit, but a NaN width
// equals no entry. At 90 and 270 degrees a request for 1080x1920 is compared as 1920x1080. An
// entry numbered -1 that matches stops the scan, even though the next entry would match too.
const SelectCase kSelectCases[] = {
    {"ExactSize", {entry(1, 2880, 1800, 60), entry(2, 1920, 1080, 60)}, 0, {1920, 1080, 60}, 1},
    {"OneHertzBelowMatches",
     {entry(1, 1920, 1080, 58), entry(2, 1920, 1080, 59)},
     0,
     {1920, 1080, 60},
     1},
    {"OneHertzAboveMatches",
     {entry(1, 1920, 1080, 58), entry(2, 1920, 1080, 61)},
     0,
     {1920, 1080, 60},
     1},
    {"TwoHertzApartDoesNotMatch",
     {entry(1, 1920, 1080, 58), entry(2, 1920, 1080, 62)},
     0,
     {1920, 1080, 60},
     -1},
    {"ZeroHertzEntryMatchesZero", {entry(1, 1920, 1080, 0)}, 0, {1920, 1080, 0}, 0},
    {"ZeroHertzEntryMatchesOneHertz", {entry(1, 1920, 1080, 0)}, 0, {1920, 1080, 1.0}, 0},
    {"ZeroHertzEntryRefusesMoreThanOneHertz", {entry(1, 1920, 1080, 0)}, 0, {1920, 1080, 1.01}, -1},
    {"RefreshNotANumberMatchesAnyRate",
     {entry(1, 1280, 720, 60), entry(2, 1920, 1080, 24)},
     0,
     {1920, 1080, kNaN},
     1},
    {"WidthNotANumberMatchesNothing", {entry(1, 1920, 1080, 60)}, 0, {kNaN, 1080, 60}, -1},
    {"Rotated90TakesTheRequestSwapped",
     {entry(1, 1080, 1920, 60), entry(2, 1920, 1080, 60)},
     90,
     {1080, 1920, 60},
     1},
    {"Rotated270TakesTheRequestSwapped",
     {entry(1, 1080, 1920, 60), entry(2, 1920, 1080, 60)},
     270,
     {1080, 1920, 60},
     1},
    {"Rotated180IsUpright",
     {entry(1, 1080, 1920, 60), entry(2, 1920, 1080, 60)},
     180,
     {1080, 1920, 60},
     0},
    {"RotationOffTheRightAnglesMatchesNothing",
     {entry(1, 1920, 1080, 60)},
     45,
     {1920, 1080, 60},
     -1},
    {"FirstOfTwoMatchesWins",
     {entry(7, 1920, 1080, 60, 2.0f), entry(8, 1920, 1080, 60)},
     0,
     {1920, 1080, 60},
     0},
    {"UnselectableEntryEndsTheScan",
     {entry(-1, 1920, 1080, 60), entry(2, 1920, 1080, 60)},
     0,
     {1920, 1080, 60},
     -1},
};

class Selection : public ModeTable, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(Selection, SelectsTheFirstMatchingEntryByItsModeNumber) {
    const SelectCase& select = GetParam();
    setTable(select.table);
    TovraVD_SetRotation(1, select.rotation);

    const bool switched = SetDisplayResolutionNew(1, select.request);

    if (select.selected >= 0) {
        EXPECT_TRUE(switched);
        // The number identifies the entry where the current index cannot: in FirstOfTwoMatchesWins
        // index 0 is current from the start, but the transaction must name 7, not 8.
        const int modeNumber = select.table[static_cast<std::size_t>(select.selected)].modeNumber;
        EXPECT_EQ(
            transactions(),
            json::array({{{"begin_status", 0},
                          {"operations",
                           {{{"op", "table_entry"}, {"display", 1}, {"mode_number", modeNumber}}}},
                          {"completed", true},
                          {"option", 2},
                          {"status", 0}}}));
        EXPECT_EQ(TovraVD_CurrentTableEntry(1), select.selected);
    } else {
        EXPECT_FALSE(switched);
        // A configuration that merely began would be counted here too. For the entry numbered -1
        // this means it is turned down before any configuration begins.
        EXPECT_EQ(TovraVD_TransactionCount(), 0);
        EXPECT_EQ(TovraVD_CurrentTableEntry(1), 0);
    }
    EXPECT_TRUE(logLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Selection, ::testing::ValuesIn(kSelectCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(ModeTable, SelectedEntryBecomesCurrentWithThePublicModeOfItsSizeAndRate) {
    // No table is set here, so the test depends on the fixture's own desktop offering 2560x1600 at
    // 60 Hz on display 1, both in the table and among the public modes.
    ASSERT_TRUE(SetDisplayResolutionNew(1, {2560, 1600, 60}));
    const ResolutionEntry current = GetDisplayCurResolutionNew(1);
    EXPECT_EQ(current.width, 2560);
    EXPECT_EQ(current.height, 1600);
    const Resolution mode = GetDisplayResolution(1);
    EXPECT_EQ(mode.width, 2560);
    EXPECT_EQ(mode.height, 1600);
    EXPECT_EQ(mode.refreshRate, 60);
}

TEST_F(ModeTable, NoEntriesMeansNoScan) {
    // A description call would throw out of the function.
    TovraVD_InjectFault("displayModeDescription", TOVRA_VD_FAULT_OTHER_EXCEPTION, 0, 0, -1);
    setTable({});
    EXPECT_FALSE(SetDisplayResolutionNew(1, {1920, 1080, 60}));
    setTable({entry(1, 1920, 1080, 60)});
    // The table does hold a match, so only the negative count keeps the scan from it. Taken as
    // unsigned, -3 would become a huge count and run into the injected exception.
    TovraVD_SetTableCountOverride(1, -3);
    EXPECT_FALSE(SetDisplayResolutionNew(1, {1920, 1080, 60}));
    EXPECT_EQ(TovraVD_TransactionCount(), 0);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(ModeTable, RotationIsReadAgainForEveryCandidate) {
    setTable({entry(1, 1280, 720, 60), entry(2, 1280, 720, 50), entry(3, 1920, 1080, 60)});
    // The third read would come only from the third candidate.
    TovraVD_InjectFault("displayRotation", TOVRA_VD_FAULT_PLATFORM_EXCEPTION, 0, 2, 1);
    // The third entry matches, so a rotation read once and kept would make this call succeed.
    // False is the sign that the third read took place and threw.
    EXPECT_FALSE(SetDisplayResolutionNew(1, {1920, 1080, 60}));
    EXPECT_THAT(logLines(),
                ElementsAre("设置分辨率异常: injected platform exception in displayRotation"));
}

TEST_F(ModeTable, ConfigurationThatDoesNotTakeIsNoSuccess) {
    // Both entries match. Three calls must still leave exactly three transactions, which shows
    // that a failed switch does not move on to the second match.
    setTable({entry(1, 1920, 1080, 60), entry(2, 1920, 1080, 60)});
    TovraVD_InjectFault("completeConfiguration", TOVRA_VD_FAULT_STATUS, 1001, 0, 1);
    EXPECT_FALSE(SetDisplayResolutionNew(1, {1920, 1080, 60}));
    // A refused selection still completes its transaction, with nothing in it.
    TovraVD_InjectFault("configureDisplayMode", TOVRA_VD_FAULT_STATUS, 1002, 0, 1);
    EXPECT_FALSE(SetDisplayResolutionNew(1, {1920, 1080, 60}));
    // The beginning's status is not read: the configuration that did not begin is not completed.
    TovraVD_InjectFault("beginConfiguration", TOVRA_VD_FAULT_STATUS, 1000, 0, 1);
    EXPECT_FALSE(SetDisplayResolutionNew(1, {1920, 1080, 60}));

    const json recorded = transactions();
    // Fatal because the indexing below is undefined on a const json array that is too short.
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0]["status"], 1001);
    EXPECT_TRUE(recorded[1]["completed"]);
    EXPECT_TRUE(recorded[1]["operations"].empty());
    EXPECT_EQ(recorded[2]["begin_status"], 1000);
    EXPECT_FALSE(recorded[2]["completed"]);
    EXPECT_EQ(TovraVD_CurrentTableEntry(1), 0);
    EXPECT_TRUE(logLines().empty());
}

class SelectionException : public ModeTable, public ::testing::WithParamInterface<const char*> {};

TEST_P(SelectionException, PlatformExceptionIsCaughtAndLogged) {
    TovraVD_InjectFault(GetParam(), TOVRA_VD_FAULT_PLATFORM_EXCEPTION, 0, 0, -1);
    // Starts as true so that the false expected below can only come from the call's return value.
    bool switched = true;
    EXPECT_NO_THROW(switched = SetDisplayResolutionNew(1, {2880, 1800, 60}));
    EXPECT_FALSE(switched);
    // The operation named in the line proves the call got that far. This needs the default table
    // to hold a 2880x1800 entry at about 60 Hz; otherwise the configuration steps would not be
    // reached.
    EXPECT_THAT(
        logLines(),
        ElementsAre(std::string("设置分辨率异常: injected platform exception in ") + GetParam()));
    EXPECT_EQ(TovraVD_CurrentTableEntry(1), 0);
}

// The guard catches the platform's own kind of exception only. Anything else must leave the
// function unlogged, with its type intact.
TEST_P(SelectionException, OtherExceptionPassesThrough) {
    TovraVD_InjectFault(GetParam(), TOVRA_VD_FAULT_OTHER_EXCEPTION, 0, 0, -1);
    EXPECT_THROW(SetDisplayResolutionNew(1, {2880, 1800, 60}), std::runtime_error);
    EXPECT_TRUE(logLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Operations, SelectionException,
                         ::testing::Values("displayModeDescription", "displayRotation",
                                           "beginConfiguration", "configureDisplayMode",
                                           "completeConfiguration"),
                         [](const auto& tested) { return std::string(tested.param); });

// The same kind of fault that SelectionException sees caught escapes here, because the count is
// read before the guarded part starts. Moving that read inside would change what the host sees.
TEST_F(ModeTable, CountIsReadOutsideTheGuard) {
    TovraVD_InjectFault("numberOfDisplayModes", TOVRA_VD_FAULT_PLATFORM_EXCEPTION, 0, 0, 1);
    EXPECT_ANY_THROW(SetDisplayResolutionNew(1, {2880, 1800, 60}));
    EXPECT_TRUE(logLines().empty());
}

}  // namespace
