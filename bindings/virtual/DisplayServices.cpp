// The display services of the virtual desktop: mode lists, transactions, the private mode table
// and rotation requests, each operation open to injected faults under its own name.
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "BindingHandles.h"
#include "Desktop.h"
#include "VirtualPlatform.h"

namespace tovra::virtualdesktop {

// The seam's handles as this desktop makes them.
struct DisplayMode : common::BindingHandle<DisplayMode, platform::DisplayMode> {
    // A copy of the display's entry, so the handle keeps its sizes even if the display's own list
    // changes later.
    VirtualMode mode;
    // Checked when the mode is put into a transaction: the index below means something only in
    // this display's list.
    DisplayId display = 0;
    int index = -1;  // position in the display's list
};

// Counted and indexed below, not by the list's own count and index: this desktop throws on a
// list that is not alive and on an index outside it, so that a library that asks for either shows.
using ModeList = common::ModeListOf<DisplayMode>;

// The open end of a transaction. The pointer does not own: the desktop's transactions do, so
// completing a configuration destroys this handle while the record of what it did stays readable.
struct Configuration : common::BindingHandle<Configuration, platform::Configuration> {
    Transaction* transaction = nullptr;
};

// Holds an id rather than a pointer, so setOrientation looks the display up again and copes with
// one that is gone.
struct DisplayObject : common::BindingHandle<DisplayObject, platform::DisplayObject> {
    DisplayId display = 0;
};

namespace {

constexpr int kRefused = 1000;  // the platform's generic failure status

// Owned platform objects live here until released, so that a leak or a double release is
// counted instead of corrupting memory.
std::unordered_map<const void*, std::unique_ptr<ModeList>>& liveModeLists() {
    // Keyed by the address of the object each entry owns, so a handle can be looked up without
    // being dereferenced. The map has no lock of its own; callers hold the desktop lock.
    static std::unordered_map<const void*, std::unique_ptr<ModeList>> lists;
    return lists;
}
// Holds the modes made by copyDisplayMode. Modes reached through modeAt belong to their list and
// have no entry here.
std::unordered_map<const void*, std::unique_ptr<DisplayMode>>& liveModes() {
    static std::unordered_map<const void*, std::unique_ptr<DisplayMode>> modes;
    return modes;
}
std::unordered_map<const void*, std::unique_ptr<DisplayObject>>& liveDisplayObjects() {
    static std::unordered_map<const void*, std::unique_ptr<DisplayObject>> objects;
    return objects;
}
// Being in this map is what makes a configuration open: beginConfiguration adds it and
// completeConfiguration removes it.
std::unordered_map<const void*, std::unique_ptr<Configuration>>& openConfigurations() {
    static std::unordered_map<const void*, std::unique_ptr<Configuration>> configurations;
    return configurations;
}

// The two steps disagree on purpose for a second release: the record still knows the address and
// counts up to 2, while the erase finds nothing and frees nothing. An address never handed out
// changes neither.
template <typename Object>
void releaseLive(std::unordered_map<const void*, std::unique_ptr<Object>>& live,
                 CopyRecords& records, const void* object) {
    records.release(object);
    live.erase(object);
}

// The transaction of an open configuration; null for what a refused beginning leaves (no
// configuration) or one already completed, which the platform refuses as an illegal argument.
Transaction* openTransaction(Configuration* config) {
    // The lookup must come before the read of config->transaction, because a completed
    // configuration has been destroyed and its address may not be dereferenced.
    if (config == nullptr || !openConfigurations().contains(config)) {
        return nullptr;
    }
    return config->transaction;
}

// Writes the lowest byte first whatever the host's byte order: 2560, which is 0x0A00, becomes 00
// 0A in two bytes. At most 4 bytes may be asked for, since shifting a 32-bit value by 32 is
// undefined.
void writeLittleEndian(unsigned char* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// Bytes the library must not read carry recognisable filler, so that an offset error shows.
void fillDescription(unsigned char* description, const TableEntry& entry) {
    // The filler goes in before the fields, which then overwrite their own places. The buffer must
    // hold kDescriptionLength bytes.
    std::memset(description, 0xA5, kDescriptionLength);
    writeLittleEndian(description + 4, 0xDEADBEEF, 4);
    // Covers bytes 192 to 207, exactly the gap between the refresh rate, which ends at 191, and
    // the float, which starts at 208. A longer or shifted run would need the fields written after
    // it to stay intact.
    std::memset(description + 192, 0x5A, 16);
    // The cast keeps the bit pattern, so a negative mode number survives: -1 is written as FF FF
    // FF FF.
    writeLittleEndian(description + 0, static_cast<std::uint32_t>(entry.modeNumber), 4);
    writeLittleEndian(description + 8, entry.width, 4);
    writeLittleEndian(description + 12, entry.height, 4);
    writeLittleEndian(description + 190, entry.refresh, 2);
    std::uint32_t extraBits = 0;
    // Takes the float's bits, not its value: 1.5 gives 0x3FC00000 and lands as 00 00 C0 3F. A
    // plain conversion to an integer would store 1.
    std::memcpy(&extraBits, &entry.extraFloat, sizeof extraBits);
    writeLittleEndian(description + 208, extraBits, 4);
}

}  // namespace

// Destroys what is still alive without counting it as released, so the copy records keep showing
// it as outstanding. Open configurations point into the desktop's transactions and must not
// outlive them. Takes no lock itself, so the caller must hold the desktop lock.
void forgetDisplayObjects() {
    liveModeLists().clear();
    liveModes().clear();
    liveDisplayObjects().clear();
    openConfigurations().clear();
}

DisplayId VirtualDisplayServices::mainDisplayId() {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    // The outcome is dropped, so an injected status or missing result does not change the id
    // returned.
    d.faults.enter("mainDisplayId");
    return d.mainDisplay;
}

std::uint32_t VirtualDisplayServices::onlineDisplayList(std::uint32_t capacity,
                                                        DisplayId* displays) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    if (d.faults.enter("onlineDisplayList").noResult()) {
        return 0;
    }
    std::uint32_t count = 0;
    for (const VirtualDisplay& display : d.displays) {
        // Returns how many ids were written, not how many displays are online: with two online and
        // a capacity of 1, the first is written and the result is 1. A capacity of 0 leaves the
        // array untouched.
        if (display.online && count < capacity) {
            displays[count++] = display.id;
        }
    }
    return count;
}

double VirtualDisplayServices::displayRotation(DisplayId id) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    d.faults.enter("displayRotation");
    VirtualDisplay* display = d.find(id);
    if (display == nullptr) {
        return 0;
    }
    // A pending rotation has to be settled before the read, or a caller polling after the delay
    // would still get the old angle.
    d.settleRotation(*display);
    return display->rotation;
}

platform::ModeList* VirtualDisplayServices::copyAllDisplayModes(DisplayId id) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    VirtualDisplay* display = d.find(id);
    // The fault is entered before the null test, so a call for an unknown display still passes
    // through the faults. The other operations keep the same order.
    if (d.faults.enter("copyAllDisplayModes").noResult() || display == nullptr) {
        return nullptr;
    }
    auto list = std::make_unique<ModeList>();
    for (std::size_t i = 0; i < display->modes.size(); ++i) {
        // The list is a snapshot: each mode is copied together with its position, which
        // configureDisplayWithMode later records.
        list->modes.push_back(DisplayMode{{}, display->modes[i], id, static_cast<int>(i)});
    }
    // Taken before the move below, which empties the unique_ptr but leaves the object at the same
    // address.
    ModeList* handle = list.get();
    d.modeListCopies.add(handle);
    liveModeLists()[handle] = std::move(list);
    return handle;
}

std::int64_t VirtualDisplayServices::modeCount(const platform::ModeList* modes) {
    const DesktopLock desktopLock;
    desktop().faults.enter("modeCount");
    if (!liveModeLists().contains(ModeList::of(modes))) {
        throw std::invalid_argument("modeCount of a mode list that is not alive");
    }
    return static_cast<std::int64_t>(ModeList::of(modes)->modes.size());
}

const platform::DisplayMode* VirtualDisplayServices::modeAt(const platform::ModeList* modes,
                                                            std::int64_t index) {
    const DesktopLock desktopLock;
    desktop().faults.enter("modeAt");
    if (!liveModeLists().contains(ModeList::of(modes))) {
        throw std::invalid_argument("modeAt of a mode list that is not alive");
    }
    // A list of three modes accepts 0 to 2; an empty list accepts no index.
    if (index < 0 || static_cast<std::size_t>(index) >= ModeList::of(modes)->modes.size()) {
        throw std::out_of_range("modeAt index outside the mode list");
    }
    // Borrowed from the list: the pointer is valid until the list is released and is not recorded
    // as a copy. It stays put because the list's vector no longer grows once the list has been
    // handed out.
    return &ModeList::of(modes)->modes[static_cast<std::size_t>(index)];
}

void VirtualDisplayServices::releaseModeList(platform::ModeList* modes) noexcept {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    d.faults.enter("releaseModeList");
    releaseLive(liveModeLists(), d.modeListCopies, ModeList::of(modes));
}

platform::DisplayMode* VirtualDisplayServices::copyDisplayMode(DisplayId id) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    VirtualDisplay* display = d.find(id);
    if (d.faults.enter("copyDisplayMode").noResult() || display == nullptr ||
        display->currentMode < 0) {
        return nullptr;
    }
    // A currentMode that is not negative must lie within modes; the indexing below takes that as
    // given.
    const auto index = static_cast<std::size_t>(display->currentMode);
    auto mode = std::make_unique<DisplayMode>(
        DisplayMode{{}, display->modes[index], id, display->currentMode});
    DisplayMode* handle = mode.get();
    d.modeCopies.add(handle);
    liveModes()[handle] = std::move(mode);
    return handle;
}

void VirtualDisplayServices::releaseDisplayMode(platform::DisplayMode* mode) noexcept {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    d.faults.enter("releaseDisplayMode");
    // Null is accepted and leaves the release counts alone, though the call has already passed
    // through the faults.
    if (mode != nullptr) {
        releaseLive(liveModes(), d.modeCopies, DisplayMode::of(mode));
    }
}

// This and the four readers below take modes from modeAt and copyDisplayMode alike and give 0 for
// null. They do not look the mode up among the live ones, so it or its list must not have been
// released.
std::uint64_t VirtualDisplayServices::modePixelWidth(const platform::DisplayMode* mode) {
    const DesktopLock desktopLock;
    desktop().faults.enter("modePixelWidth");
    return mode == nullptr ? 0 : DisplayMode::of(mode)->mode.pixelWidth;
}

std::uint64_t VirtualDisplayServices::modePixelHeight(const platform::DisplayMode* mode) {
    const DesktopLock desktopLock;
    desktop().faults.enter("modePixelHeight");
    return mode == nullptr ? 0 : DisplayMode::of(mode)->mode.pixelHeight;
}

// In points, where modePixelWidth counts pixels: a mode with a pixelWidth of 3840 and a width of
// 1920 gives 1920 here.
std::uint64_t VirtualDisplayServices::modeWidth(const platform::DisplayMode* mode) {
    const DesktopLock desktopLock;
    desktop().faults.enter("modeWidth");
    return mode == nullptr ? 0 : DisplayMode::of(mode)->mode.width;
}

std::uint64_t VirtualDisplayServices::modeHeight(const platform::DisplayMode* mode) {
    const DesktopLock desktopLock;
    desktop().faults.enter("modeHeight");
    return mode == nullptr ? 0 : DisplayMode::of(mode)->mode.height;
}

double VirtualDisplayServices::modeRefreshRate(const platform::DisplayMode* mode) {
    const DesktopLock desktopLock;
    desktop().faults.enter("modeRefreshRate");
    return mode == nullptr ? 0 : DisplayMode::of(mode)->mode.refreshRate;
}

int VirtualDisplayServices::beginConfiguration(platform::Configuration** config) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    const FaultOutcome fault = d.faults.enter("beginConfiguration");
    auto transaction = std::make_unique<Transaction>();
    // A beginning that fails still leaves a transaction on record, holding its status. An injected
    // status wins over the generic one.
    if (fault.hasStatus() || fault.noResult()) {
        transaction->beginStatus = fault.hasStatus() ? fault.status : kRefused;
        d.transactions.push_back(std::move(transaction));
        *config = nullptr;
        // Read back through the desktop because the local unique_ptr was emptied by the move.
        return d.transactions.back()->beginStatus;
    }
    // The raw pointer stays good after the transaction moves into the desktop: the vector holds
    // unique_ptrs, so its growth does not move the transactions themselves.
    auto configuration = std::make_unique<Configuration>(Configuration{{}, transaction.get()});
    *config = configuration.get();
    openConfigurations()[configuration.get()] = std::move(configuration);
    d.transactions.push_back(std::move(transaction));
    return 0;
}

int VirtualDisplayServices::configureDisplayWithMode(platform::Configuration* config,
                                                     DisplayId display,
                                                     const platform::DisplayMode* mode) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    const FaultOutcome fault = d.faults.enter("configureDisplayWithMode");
    Transaction* transaction = openTransaction(Configuration::of(config));
    // Tested before the injected status, so a configuration that is not open gets kRefused even
    // when a fault carries another status.
    if (transaction == nullptr) {
        return kRefused;
    }
    if (fault.hasStatus()) {
        return fault.status;
    }
    if (mode == nullptr || DisplayMode::of(mode)->display != display ||
        d.find(display) == nullptr) {
        return kRefused;
    }
    // Nothing changes on the display yet; the operation waits for completeConfiguration. It keeps
    // the index and not the handle, so the mode may be released before then.
    transaction->operations.push_back(
        Operation{"mode", display, DisplayMode::of(mode)->index, 0, 0});
    return 0;
}

int VirtualDisplayServices::configureMirrorOfDisplay(platform::Configuration* config,
                                                     DisplayId display, DisplayId master) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    const FaultOutcome fault = d.faults.enter("configureMirrorOfDisplay");
    Transaction* transaction = openTransaction(Configuration::of(config));
    if (transaction == nullptr) {
        return kRefused;
    }
    if (fault.hasStatus()) {
        return fault.status;
    }
    // A master of 0 names no display, as in a display that mirrors nothing, so it is let through
    // without a lookup.
    if (d.find(display) == nullptr || (master != 0 && d.find(master) == nullptr)) {
        return kRefused;
    }
    transaction->operations.push_back(Operation{"mirror", display, -1, master, 0});
    return 0;
}

int VirtualDisplayServices::completeConfiguration(platform::Configuration* config, int option) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    const FaultOutcome fault = d.faults.enter("completeConfiguration");
    Transaction* transaction = openTransaction(Configuration::of(config));
    if (transaction == nullptr) {
        return kRefused;
    }
    // Closed before the outcome is known, so a failed completion uses the configuration up too and
    // a second one gets kRefused. The transaction pointer stays valid, since the desktop owns what
    // it points to.
    openConfigurations().erase(Configuration::of(config));
    transaction->completed = true;
    transaction->option = option;
    transaction->status = fault.hasStatus() ? fault.status : 0;
    // With a failing status none of the recorded operations is applied, but they stay in the
    // transaction beside that status.
    if (transaction->status == 0) {
        d.applyCompleted(*transaction);
    }
    return transaction->status;
}

int VirtualDisplayServices::numberOfDisplayModes(DisplayId id, int* count) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    const FaultOutcome fault = d.faults.enter("numberOfDisplayModes");
    VirtualDisplay* display = d.find(id);
    // This refusal leaves the count unwritten, whereas an injected status is returned after the
    // count has been written.
    if (fault.noResult() || display == nullptr) {
        return kRefused;
    }
    *count = display->tableCountOverride.value_or(static_cast<int>(display->table.size()));
    // The count may disagree with the table through the override: with 5 reported for a table of
    // 3, displayModeDescription still refuses indexes 3 and 4.
    return fault.hasStatus() ? fault.status : 0;
}

int VirtualDisplayServices::displayModeDescription(DisplayId id, int index,
                                                   unsigned char* description, int length) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    const FaultOutcome fault = d.faults.enter("displayModeDescription");
    VirtualDisplay* display = d.find(id);
    // The length must match exactly, not just be large enough. A refusal here leaves the caller's
    // buffer as it was.
    if (fault.noResult() || display == nullptr || length != kDescriptionLength || index < 0 ||
        static_cast<std::size_t>(index) >= display->table.size()) {
        return kRefused;
    }
    fillDescription(description, display->table[static_cast<std::size_t>(index)]);
    // An injected status comes with a fully written description, so a caller that ignores the
    // status sees plausible data.
    return fault.hasStatus() ? fault.status : 0;
}

int VirtualDisplayServices::currentDisplayMode(DisplayId id, int* index) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    const FaultOutcome fault = d.faults.enter("currentDisplayMode");
    VirtualDisplay* display = d.find(id);
    // Success yields a position in the table, not a mode number; the two can differ, and
    // configureDisplayMode takes the number.
    if (fault.noResult() || display == nullptr || display->currentEntry < 0) {
        return kRefused;
    }
    *index = display->currentEntry;
    return fault.hasStatus() ? fault.status : 0;
}

int VirtualDisplayServices::configureDisplayMode(platform::Configuration* config, DisplayId display,
                                                 int modeNumber) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    const FaultOutcome fault = d.faults.enter("configureDisplayMode");
    Transaction* transaction = openTransaction(Configuration::of(config));
    if (transaction == nullptr) {
        return kRefused;
    }
    if (fault.hasStatus()) {
        return fault.status;
    }
    // Recorded as asked: neither the display nor the mode number is looked up at this point.
    transaction->operations.push_back(Operation{"table_entry", display, -1, 0, modeNumber});
    return 0;
}

platform::DisplayObject* VirtualDisplayServices::createDisplayObject(DisplayId id) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    VirtualDisplay* display = d.find(id);
    // A display can be online and still have no object, which callers see as the same null as for
    // an unknown id.
    if (d.faults.enter("createDisplayObject").noResult() || display == nullptr ||
        !display->displayObjectAvailable) {
        return nullptr;
    }
    auto object = std::make_unique<DisplayObject>(DisplayObject{{}, id});
    DisplayObject* handle = object.get();
    d.displayObjectCopies.add(handle);
    liveDisplayObjects()[handle] = std::move(object);
    return handle;
}

void VirtualDisplayServices::setOrientation(platform::DisplayObject* object, int degrees) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    d.faults.enter("setOrientation");
    // A released object counts as no object, so the lookup also keeps the lines below from reading
    // freed memory.
    if (object == nullptr || !liveDisplayObjects().contains(DisplayObject::of(object))) {
        return;  // messages to no object do nothing
    }
    // Recorded before the checks below, so a request that will never show can still be seen by
    // tests.
    d.rotationRequests.emplace_back(DisplayObject::of(object)->display, degrees);
    VirtualDisplay* display = d.find(DisplayObject::of(object)->display);
    if (display == nullptr || display->rotationDelaySeconds < 0) {
        return;
    }
    // Replaces a rotation still pending: the latest request decides both the angle and the time.
    display->pendingRotation = degrees;
    // At a clock of 5000 ms a delay of 2 seconds shows at 7000. The delay is widened to 64 bits
    // before the multiplication, which could overflow an int.
    display->pendingRotationShowsAtMs =
        saturatingAdd(d.clockMs, std::int64_t{display->rotationDelaySeconds} * 1000);
    // Without a delay the time has already come, so the rotation shows now instead of waiting for
    // the next displayRotation.
    d.settleRotation(*display);
}

void VirtualDisplayServices::releaseDisplayObject(platform::DisplayObject* object) noexcept {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    d.faults.enter("releaseDisplayObject");
    if (object != nullptr) {
        releaseLive(liveDisplayObjects(), d.displayObjectCopies, DisplayObject::of(object));
    }
}

// The simulated displays have no connectors, so no names: only their frames.
std::optional<platform::Frame> VirtualDisplayServices::displayFrame(DisplayId id) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    d.faults.enter("displayFrame");
    const VirtualDisplay* display = d.find(id);
    // An unknown id is the one case without a frame here; a display that is offline is not turned
    // away.
    if (display == nullptr) {
        return std::nullopt;
    }
    return d.frameOf(*display);
}

}  // namespace tovra::virtualdesktop
