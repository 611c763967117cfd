/*
 * Turns a list of display changes into one complete layout and has Mutter apply it. applyChanges
 * reads the state, planLayout feeds the changes in order to a Planner, and the planner edits a
 * working copy: entries of mirrored displays plus the mode chosen for each display. Each change
 * answers with a refusal text, where empty means accepted, and the first refusal ends the plan
 * before anything is sent. layout() comes last, since scales, positions and the primary display
 * are settled only once the changes are in.
 */
#include "DisplayLayout.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>

#include "GnomeLog.h"

namespace tovra::gnome {

namespace {

// One logical monitor of the plan. Its members share position, scale and transform, while their
// modes are kept apart in the planner's modeOf_.
struct Entry {
    std::vector<DisplayId> members;
    std::int32_t x = INT_MAX, y = 0;  // a new entry sorts after every shown one
    double scale = 1;
    std::uint32_t transform = 0;
    bool primary = false;
    std::optional<Size> formerSize;  // none for a new entry
};

// Holds the state by reference, so the state must outlive the planner. Every member of an entry
// has a mode in modeOf_, and no entry stays without members; sizeOf and modeOfMember dereference
// on the strength of both.
class Planner {
  public:
    explicit Planner(const MonitorState& state) : state_(state) {
        for (const LogicalMonitor& logical : state.logicalMonitors) {
            Entry entry{{}, logical.x, logical.y, logical.scale, logical.transform, logical.primary,
                        {}};
            for (const MonitorIdentity& identity : logical.monitors) {
                const Monitor* monitor = state.monitorOf(identity);
                if (monitor != nullptr && monitor->currentMode() != nullptr) {
                    entry.members.push_back(monitor->id);
                    modeOf_[monitor->id] = monitor->currentMode()->id;
                }
            }
            if (!entry.members.empty()) {
                // Measured only after the members and their modes are in, because sizeOf looks up
                // the first member's mode. layout() compares against this size to find out whether
                // the row has to move.
                entry.formerSize = sizeOf(entry);
                entries_.push_back(entry);
            }
        }
    }

    std::string change(const LayoutChange& change) {
        const Monitor* monitor = state_.monitor(change.display);
        if (monitor == nullptr) {
            return "no monitor has display id " + std::to_string(change.display);
        }
        switch (change.kind) {
            case LayoutChange::Kind::Mode:
                return setMode(*monitor, change.modeId);
            case LayoutChange::Kind::Mirror:
                return change.master == 0 ? extend(*monitor) : mirror(*monitor, change.master);
            case LayoutChange::Kind::Rotation:
                return rotate(*monitor, change.transform);
        }
        return {};
    }

    std::vector<PlannedLogical> layout() {
        bool moved = false;
        for (Entry& entry : entries_) {
            // The scale is settled before the size is taken, since the size depends on it;
            // measured first, a change of size that comes from a replaced scale would go
            // unnoticed.
            keepScaleValid(entry);
            const Size size = sizeOf(entry);
            moved = moved || !entry.formerSize || entry.formerSize->width != size.width ||
                    entry.formerSize->height != size.height;
        }
        moved = moved || removedEntry_;
        // With no size changed and no entry added or removed, positions stay as Mutter reported
        // them, so a half turn keeps an arrangement of stacked displays.
        if (moved) {
            layOutInARow();
        }
        // A layout needs a primary display. None is left when, for instance, nothing was shown
        // before the changes; the first entry then takes the part, which is the leftmost one if
        // the row was laid out.
        if (std::none_of(entries_.begin(), entries_.end(),
                         [](const Entry& e) { return e.primary; }) &&
            !entries_.empty()) {
            entries_.front().primary = true;
        }
        std::vector<PlannedLogical> planned;
        for (const Entry& entry : entries_) {
            PlannedLogical logical{entry.x,         entry.y,       entry.scale,
                                   entry.transform, entry.primary, {}};
            for (const DisplayId member : entry.members) {
                logical.monitors.push_back(
                    {state_.monitor(member)->identity.connector, modeOf_[member]});
            }
            planned.push_back(std::move(logical));
        }
        return planned;
    }

  private:
    Entry* entryOf(DisplayId display) {
        for (Entry& entry : entries_) {
            if (std::find(entry.members.begin(), entry.members.end(), display) !=
                entry.members.end()) {
                return &entry;
            }
        }
        return nullptr;
    }

    const MonitorMode& modeOfMember(DisplayId display) {
        return *state_.monitor(display)->mode(modeOf_[display]);
    }

    Size sizeOf(const Entry& entry) {
        return logicalSize(modeOfMember(entry.members.front()), entry.scale, entry.transform,
                           state_.layoutMode);
    }

    // The current mode, or the preferred one (else the first) of a monitor not shown.
    static const MonitorMode* shownMode(const Monitor& monitor) {
        if (const MonitorMode* current = monitor.currentMode()) {
            return current;
        }
        const auto preferred = std::find_if(monitor.modes.begin(), monitor.modes.end(),
                                            [](const MonitorMode& mode) { return mode.preferred; });
        if (preferred != monitor.modes.end()) {
            return &*preferred;
        }
        return monitor.modes.empty() ? nullptr : &monitor.modes.front();
    }

    std::string showAlone(const Monitor& monitor) {
        // A mode already chosen wins over the shown one: setMode stores its choice before coming
        // here, and extend arrives with the mode the display had in its mirrored group.
        const MonitorMode* mode =
            modeOf_.count(monitor.id) != 0 ? monitor.mode(modeOf_[monitor.id]) : shownMode(monitor);
        if (mode == nullptr) {
            return monitor.identity.connector + " has no mode";
        }
        modeOf_[monitor.id] = mode->id;
        Entry entry;
        entry.members.push_back(monitor.id);
        entry.scale = mode->preferredScale;
        entries_.push_back(entry);
        return {};
    }

    // Entry pointers taken before this call are stale after it, since erasing shifts the vector.
    // The display keeps its mode in modeOf_, which showAlone and modeOfSize use later.
    void leaveEntry(DisplayId display) {
        Entry* entry = entryOf(display);
        if (entry == nullptr) {
            return;
        }
        entry->members.erase(std::find(entry->members.begin(), entry->members.end(), display));
        if (entry->members.empty()) {
            const bool primary = entry->primary;
            entries_.erase(entries_.begin() + (entry - entries_.data()));
            removedEntry_ = true;
            if (primary && !entries_.empty()) {
                entries_.front().primary = true;
            }
        }
    }

    std::string setMode(const Monitor& monitor, const std::string& modeId) {
        const MonitorMode* mode = monitor.mode(modeId);
        if (mode == nullptr) {
            return monitor.identity.connector + " has no mode " + modeId;
        }
        modeOf_[monitor.id] = modeId;
        Entry* entry = entryOf(monitor.id);
        if (entry == nullptr) {
            return showAlone(monitor);
        }
        // The others of a mirrored group follow to the same size when they have it.
        for (const DisplayId other : entry->members) {
            if (const MonitorMode* same =
                    modeOfSize(*state_.monitor(other), mode->width, mode->height)) {
                modeOf_[other] = other == monitor.id ? modeId : same->id;
            }
        }
        return {};
    }

    std::string extend(const Monitor& monitor) {
        Entry* entry = entryOf(monitor.id);
        if (entry != nullptr && entry->members.size() == 1) {
            return {};  // already a part of the desktop of its own
        }
        // For a display not shown this does nothing, so ending the mirroring of one also switches
        // it on at the right end.
        leaveEntry(monitor.id);
        return showAlone(monitor);
    }

    std::string mirror(const Monitor& monitor, DisplayId masterId) {
        const Monitor* master = state_.monitor(masterId);
        if (master == nullptr) {
            return "no monitor has display id " + std::to_string(masterId);
        }
        if (masterId == monitor.id || entryOf(masterId) == nullptr) {
            return masterId == monitor.id ? std::string()
                                          : master->identity.connector + " is not shown";
        }
        // A copy, so the size can be tested with the newcomer included while the plan is still
        // untouched; a refusal below changes nothing.
        std::vector<DisplayId> group = entryOf(masterId)->members;
        if (std::find(group.begin(), group.end(), monitor.id) == group.end()) {
            group.push_back(monitor.id);
        }
        const std::optional<Size> size = commonSize(*master, group);
        if (!size) {
            return "Mutter mirrors only monitors showing one mode size, and " +
                   monitor.identity.connector + " shares none with " + master->identity.connector;
        }
        leaveEntry(monitor.id);
        // Looked up again because leaveEntry may have erased an entry and moved the others.
        Entry* entry = entryOf(masterId);
        entry->members.push_back(monitor.id);
        for (const DisplayId member : entry->members) {
            modeOf_[member] = modeOfSize(*state_.monitor(member), size->width, size->height)->id;
        }
        return {};
    }

    std::string rotate(const Monitor& monitor, std::uint32_t transform) {
        Entry* entry = entryOf(monitor.id);
        if (entry == nullptr) {
            return monitor.identity.connector + " is not shown";
        }
        // The turn applies to the whole entry, so displays mirrored with this one turn too. A
        // quarter turn of a 1920x1080 mode swaps its sides, which layout() notices as a changed
        // size.
        entry->transform = transform;
        return {};
    }

    // The mode of that size a monitor would show: its current one when it has the size, else
    // the first of the size in its list (Mutter lists the best refresh first).
    const MonitorMode* modeOfSize(const Monitor& monitor, std::int32_t width, std::int32_t height) {
        const auto sized = [width, height](const MonitorMode& mode) {
            return mode.width == width && mode.height == height;
        };
        const auto kept = modeOf_.find(monitor.id);
        if (kept != modeOf_.end()) {
            const MonitorMode* mode = monitor.mode(kept->second);
            if (mode != nullptr && sized(*mode)) {
                return mode;
            }
        }
        const auto found = std::find_if(monitor.modes.begin(), monitor.modes.end(), sized);
        return found != monitor.modes.end() ? &*found : nullptr;
    }

    // The master's shown size when every monitor of the group has it, else the largest size of
    // the master's that they all have.
    std::optional<Size> commonSize(const Monitor& master, const std::vector<DisplayId>& group) {
        const auto everyoneHas = [this, &group](const MonitorMode& mode) {
            return std::all_of(group.begin(), group.end(), [&](DisplayId member) {
                return modeOfSize(*state_.monitor(member), mode.width, mode.height) != nullptr;
            });
        };
        const MonitorMode& shown = modeOfMember(master.id);
        if (everyoneHas(shown)) {
            return Size{shown.width, shown.height};
        }
        std::optional<Size> best;
        for (const MonitorMode& mode : master.modes) {
            // Area in 64 bits, with the cheap comparison before the search of the members' modes.
            // If the master shows 3840x2160 and also has 2560x1440 and 1920x1080, and the other
            // display has 1920x1080 and 1280x720, the result is 1920x1080. Of two equal areas the
            // first in the list stays.
            const bool larger = !best || std::int64_t{mode.width} * mode.height >
                                             std::int64_t{best->width} * best->height;
            if (larger && everyoneHas(mode)) {
                best = Size{mode.width, mode.height};
            }
        }
        return best;
    }

    void keepScaleValid(Entry& entry) {
        const MonitorMode& mode = modeOfMember(entry.members.front());
        const bool supported = std::any_of(mode.supportedScales.begin(), mode.supportedScales.end(),
                                           [&entry](double scale) { return scale == entry.scale; });
        // A display going from 3840x2160 at scale 2 to a mode that supports only scale 1 cannot
        // keep its 2 and gets the new mode's preferred scale.
        if (!supported) {
            entry.scale = mode.preferredScale;
        }
    }

    void layOutInARow() {
        // New entries carry INT_MAX as x and end up last; the stable sort keeps them in the order
        // they were added.
        std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.x != b.x ? a.x < b.x : a.y < b.y;
        });
        std::int32_t x = 0;
        for (Entry& entry : entries_) {
            entry.x = x;
            entry.y = 0;
            // Three entries of widths 1920, 1280 and 2560 start at 0, 1920 and 3200.
            x += sizeOf(entry).width;
        }
    }

    const MonitorState& state_;
    std::vector<Entry> entries_;
    std::map<DisplayId, std::string> modeOf_;  // the mode each shown monitor will show
    // A removal leaves no entry behind whose size could differ, so it is remembered here for
    // layout().
    bool removedEntry_ = false;
};

}  // namespace

PlannedLayout planLayout(const MonitorState& state, const std::vector<LayoutChange>& changes) {
    Planner planner(state);
    for (const LayoutChange& change : changes) {
        std::string refusal = planner.change(change);
        if (!refusal.empty()) {
            return {{}, std::move(refusal)};
        }
    }
    return {planner.layout(), {}};
}

int applyChanges(SessionBus& bus, const std::vector<LayoutChange>& changes) {
    const std::optional<MonitorState> state = currentState(bus);
    if (!state) {
        return kLayoutFailure;
    }
    const PlannedLayout planned = planLayout(*state, changes);
    if (!planned.refusal.empty()) {
        gnomeLog("GNOME: the display layout cannot be changed: " + planned.refusal);
        return kLayoutIllegalArgument;
    }
    // The serial ties the layout to the state it was planned from.
    const std::string refusal = applyLayout(bus, state->serial, planned.logicalMonitors);
    if (!refusal.empty()) {
        gnomeLog("GNOME: Mutter refused the display layout: " + refusal);
        return kLayoutFailure;
    }
    return 0;
}

}  // namespace tovra::gnome
