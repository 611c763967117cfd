#include "DisplayLayout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "Connection.h"
#include "DisplayCache.h"
#include "Randr.h"

namespace tovra::x11 {

namespace {

constexpr double kMillimetresPerPixel = 25.4 / 96;  // sizes in mm at 96 dpi, as xrandr assumes

struct CrtcPlan {
    xcb_randr_crtc_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    xcb_randr_mode_t mode = 0;
    std::uint16_t rotation = XCB_RANDR_ROTATION_ROTATE_0;
    std::uint16_t rotations = XCB_RANDR_ROTATION_ROTATE_0;
    std::vector<xcb_randr_output_t> outputs;
    std::uint32_t width = 0;  // as shown
    std::uint32_t height = 0;

    bool active() const { return mode != 0; }
    bool sameSettings(const CrtcPlan& other) const {
        return x == other.x && y == other.y && mode == other.mode && rotation == other.rotation &&
               outputs == other.outputs;
    }
    bool sameRectangle(const CrtcPlan& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
    std::int64_t right() const { return std::int64_t{x} + width; }
    std::int64_t bottom() const { return std::int64_t{y} + height; }
};

bool sideways(std::uint16_t rotation) {
    return (rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270)) != 0;
}

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

class Planner {
  public:
    explicit Planner(const Snapshot& snapshot) : snapshot_(snapshot) {
        for (const RandrCrtc& crtc : snapshot.crtcs) {
            plans_.push_back(CrtcPlan{crtc.id, crtc.x, crtc.y, crtc.mode, crtc.rotation,
                                      crtc.rotations, crtc.outputs, crtc.width, crtc.height});
        }
    }

    int apply(const LayoutChange& change) {
        switch (change.kind) {
            case LayoutChange::Kind::Mode:
                return setMode(change.output, change.mode);
            case LayoutChange::Kind::Mirror:
                return change.master == 0 ? endMirroring(change.output)
                                          : mirror(change.output, change.master);
            case LayoutChange::Kind::Rotation:
                return rotate(change.output, change.rotation);
        }
        return kLayoutIllegalArgument;
    }

    const std::vector<CrtcPlan>& plans() const { return plans_; }

    bool changesAnything() const {
        const Planner unchanged(snapshot_);
        for (std::size_t i = 0; i < plans_.size(); ++i) {
            if (!plans_[i].sameSettings(unchanged.plans_[i])) {
                return true;
            }
        }
        return false;
    }

    // The bounding box of the shown CRTCs; nothing when none is shown.
    std::optional<Size> screenSize() const {
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool any = false;
        for (const CrtcPlan& plan : plans_) {
            if (plan.active()) {
                width = std::max(width, plan.right());
                height = std::max(height, plan.bottom());
                any = true;
            }
        }
        if (!any || width > UINT16_MAX || height > UINT16_MAX) {
            return any ? std::optional<Size>(Size{UINT32_MAX, UINT32_MAX}) : std::nullopt;
        }
        return Size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    }

  private:
    const RandrOutput* connectedOutput(xcb_randr_output_t id) const {
        const RandrOutput* output = snapshot_.output(id);
        return output != nullptr && output->connected ? output : nullptr;
    }

    CrtcPlan* planOf(xcb_randr_crtc_t id) {
        const auto found =
            std::find_if(plans_.begin(), plans_.end(), [id](const auto& p) { return p.id == id; });
        return found != plans_.end() ? &*found : nullptr;
    }

    // The CRTC that shows the output, or a free one that can, placed right of the others.
    CrtcPlan* crtcFor(const RandrOutput& output) {
        for (CrtcPlan& plan : plans_) {
            if (std::find(plan.outputs.begin(), plan.outputs.end(), output.id) !=
                plan.outputs.end()) {
                return &plan;
            }
        }
        for (const xcb_randr_crtc_t candidate : output.crtcs) {
            CrtcPlan* plan = planOf(candidate);
            if (plan != nullptr && !plan->active() && plan->outputs.empty()) {
                plan->outputs = {output.id};
                plan->x = static_cast<std::int32_t>(rightEdgeExcept(plan->id));
                plan->y = 0;
                plan->rotation = XCB_RANDR_ROTATION_ROTATE_0;
                return plan;
            }
        }
        return nullptr;
    }

    std::int64_t rightEdgeExcept(xcb_randr_crtc_t id) const {
        std::int64_t edge = 0;
        for (const CrtcPlan& plan : plans_) {
            if (plan.id != id && plan.active()) {
                edge = std::max(edge, plan.right());
            }
        }
        return edge;
    }

    bool offers(const RandrOutput& output, xcb_randr_mode_t mode) const {
        return std::find(output.modes.begin(), output.modes.end(), mode) != output.modes.end() &&
               snapshot_.mode(mode) != nullptr;
    }

    // Sets mode and rotation and moves the displays that stood right of the old edge along, so
    // that a row of displays stays a row. False for a mode the server did not describe.
    bool reshape(CrtcPlan& plan, xcb_randr_mode_t mode, std::uint16_t rotation) {
        const RandrMode* found = snapshot_.mode(mode);
        if (found == nullptr) {
            return false;
        }
        const RandrMode& described = *found;
        const CrtcPlan before = plan;
        plan.mode = mode;
        plan.rotation = rotation;
        plan.width = sideways(rotation) ? described.height : described.width;
        plan.height = sideways(rotation) ? described.width : described.height;
        if (!before.active()) {
            return true;
        }
        const std::int64_t shift = plan.right() - before.right();
        for (CrtcPlan& other : plans_) {
            if (other.id != plan.id && other.active() && !other.sameRectangle(before) &&
                other.x >= before.right()) {
                other.x = static_cast<std::int32_t>(other.x + shift);
            }
        }
        return true;
    }

    int setMode(xcb_randr_output_t id, xcb_randr_mode_t mode) {
        const RandrOutput* output = connectedOutput(id);
        if (output == nullptr || !offers(*output, mode)) {
            return kLayoutIllegalArgument;
        }
        CrtcPlan* plan = crtcFor(*output);
        if (plan == nullptr) {
            return kLayoutFailure;
        }
        return reshape(*plan, mode, plan->rotation) ? 0 : kLayoutFailure;
    }

    int mirror(xcb_randr_output_t id, xcb_randr_output_t masterId) {
        const RandrOutput* output = connectedOutput(id);
        const RandrOutput* masterOutput = connectedOutput(masterId);
        if (output == nullptr || masterOutput == nullptr) {
            return kLayoutIllegalArgument;
        }
        const CrtcPlan* master = planOf(masterOutput->crtc);
        if (master == nullptr || !master->active()) {
            return kLayoutIllegalArgument;
        }
        const RandrMode* masterMode = snapshot_.mode(master->mode);
        if (masterMode == nullptr) {
            return kLayoutFailure;
        }
        const std::optional<xcb_randr_mode_t> mode = sameSizeMode(*output, *masterMode);
        if (!mode) {
            return kLayoutIllegalArgument;
        }
        const CrtcPlan target = *master;
        CrtcPlan* plan = crtcFor(*output);
        if (plan == nullptr) {
            return kLayoutFailure;
        }
        plan->mode = *mode;
        plan->rotation = target.rotation;
        plan->x = target.x;
        plan->y = target.y;
        plan->width = target.width;
        plan->height = target.height;
        return 0;
    }

    // The output's mode of the master's pixel size: the master's own mode when the output has
    // it, else the one of the nearest refresh rate.
    std::optional<xcb_randr_mode_t> sameSizeMode(const RandrOutput& output,
                                                 const RandrMode& master) const {
        std::optional<xcb_randr_mode_t> best;
        double bestDistance = 0;
        for (const xcb_randr_mode_t candidate : output.modes) {
            const RandrMode* mode = snapshot_.mode(candidate);
            if (mode == nullptr || mode->width != master.width || mode->height != master.height) {
                continue;
            }
            if (candidate == master.id) {
                return candidate;
            }
            const double distance = std::fabs(mode->refresh - master.refresh);
            if (!best || distance < bestDistance) {
                best = candidate;
                bestDistance = distance;
            }
        }
        return best;
    }

    int endMirroring(xcb_randr_output_t id) {
        const RandrOutput* output = connectedOutput(id);
        if (output == nullptr) {
            return kLayoutIllegalArgument;
        }
        CrtcPlan* plan = planOf(output->crtc);
        if (plan == nullptr || !plan->active()) {
            return 0;  // not shown, so not mirroring
        }
        if (plan->outputs.size() > 1) {
            return separate(*output, *plan);
        }
        const bool mirroring = std::any_of(plans_.begin(), plans_.end(), [plan](const auto& p) {
            return p.id != plan->id && p.active() && p.sameRectangle(*plan);
        });
        if (mirroring) {
            plan->x = static_cast<std::int32_t>(rightEdgeExcept(plan->id));
            plan->y = 0;
        }
        return 0;
    }

    // An output that shares its CRTC with another goes to a CRTC of its own, right of the others,
    // in the shared mode when it has it, else in its first mode.
    int separate(const RandrOutput& output, CrtcPlan& shared) {
        std::erase(shared.outputs, output.id);
        CrtcPlan* plan = crtcFor(output);
        if (plan == nullptr || output.modes.empty()) {
            return kLayoutFailure;
        }
        const xcb_randr_mode_t mode = offers(output, shared.mode) ? shared.mode : output.modes[0];
        return reshape(*plan, mode, XCB_RANDR_ROTATION_ROTATE_0) ? 0 : kLayoutFailure;
    }

    int rotate(xcb_randr_output_t id, std::uint16_t rotation) {
        const RandrOutput* output = connectedOutput(id);
        if (output == nullptr) {
            return kLayoutIllegalArgument;
        }
        CrtcPlan* plan = planOf(output->crtc);
        if (plan == nullptr || !plan->active() || (plan->rotations & rotation) == 0) {
            return 0;  // nothing to request
        }
        const auto reflection = static_cast<std::uint16_t>(plan->rotation & ~0xF);
        return reshape(*plan, plan->mode, static_cast<std::uint16_t>(reflection | rotation))
                   ? 0
                   : kLayoutFailure;
    }

    const Snapshot& snapshot_;
    std::vector<CrtcPlan> plans_;
};

bool setScreenSize(xcb_connection_t* c, xcb_window_t root, Size size) {
    const auto mm = [](std::uint32_t pixels) {
        return static_cast<std::uint32_t>(std::lround(pixels * kMillimetresPerPixel));
    };
    return checkRequest(
        c, xcb_randr_set_screen_size_checked(c, root, static_cast<std::uint16_t>(size.width),
                                             static_cast<std::uint16_t>(size.height),
                                             mm(size.width), mm(size.height)));
}

bool setCrtc(xcb_connection_t* c, xcb_timestamp_t configTimestamp, const CrtcPlan& plan) {
    const auto reply = waitReply(
        c, xcb_randr_set_crtc_config_reply,
        xcb_randr_set_crtc_config(
            c, plan.id, XCB_CURRENT_TIME, configTimestamp, static_cast<std::int16_t>(plan.x),
            static_cast<std::int16_t>(plan.y), plan.mode, plan.rotation,
            static_cast<std::uint32_t>(plan.outputs.size()), plan.outputs.data()));
    return reply && reply->status == XCB_RANDR_SET_CONFIG_SUCCESS;
}

struct SizeRange {
    Size minimum;
    Size maximum;
};

// Holds the server for the time of a transaction, so that no other client sees or makes a
// half-done layout.
class ServerGrab {
  public:
    explicit ServerGrab(xcb_connection_t* c) : c_(c) { xcb_grab_server(c_); }
    ~ServerGrab() {
        xcb_ungrab_server(c_);
        xcb_flush(c_);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

  private:
    xcb_connection_t* c_;
};

// The screen's size now and the sizes it can take.
struct ScreenLimits {
    Size current;
    SizeRange range;
};

int applyPlan(xcb_connection_t* c, xcb_window_t root, const Snapshot& snapshot,
              const Planner& planner, const ScreenLimits& limits) {
    const Size& current = limits.current;
    const SizeRange& range = limits.range;
    Size wanted = planner.screenSize().value_or(current);
    wanted.width = std::max(wanted.width, range.minimum.width);
    wanted.height = std::max(wanted.height, range.minimum.height);
    if (wanted.width > range.maximum.width || wanted.height > range.maximum.height) {
        return kLayoutIllegalArgument;
    }
    std::vector<const CrtcPlan*> changed;
    std::vector<const CrtcPlan*> originals;
    Planner unchanged(snapshot);
    for (std::size_t i = 0; i < planner.plans().size(); ++i) {
        if (!planner.plans()[i].sameSettings(unchanged.plans()[i])) {
            changed.push_back(&planner.plans()[i]);
            originals.push_back(&unchanged.plans()[i]);
        }
    }
    if (changed.empty()) {
        return 0;
    }
    // CRTCs that give up an output first, so that no output is on two at once.
    std::vector<std::size_t> order(changed.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_partition(order.begin(), order.end(), [&](std::size_t i) {
        return changed[i]->outputs.size() < originals[i]->outputs.size();
    });
    std::vector<const CrtcPlan*> orderedChanged;
    std::vector<const CrtcPlan*> orderedOriginals;
    for (const std::size_t i : order) {
        orderedChanged.push_back(changed[i]);
        orderedOriginals.push_back(originals[i]);
    }
    changed.swap(orderedChanged);
    originals.swap(orderedOriginals);
    const Size grown{std::max(current.width, wanted.width),
                     std::max(current.height, wanted.height)};
    if (!(grown == current) && !setScreenSize(c, root, grown)) {
        return kLayoutFailure;
    }
    std::size_t applied = 0;
    bool refused = false;
    for (; applied < changed.size(); ++applied) {
        if (!setCrtc(c, snapshot.configTimestamp, *changed[applied])) {
            refused = true;
            break;
        }
    }
    if (!refused && (grown == wanted || setScreenSize(c, root, wanted))) {
        return 0;
    }
    // Put back what was changed, last first, then the screen's size. A refused request changed
    // nothing itself.
    for (std::size_t i = applied; i-- > 0;) {
        setCrtc(c, snapshot.configTimestamp, *originals[i]);
    }
    setScreenSize(c, root, current);
    return kLayoutFailure;
}

// The state to plan from, with the server grabbed and the replies to requests sent after the
// grab received: by then the server has sent every event of an earlier change, so kept state
// that the listener heard nothing against, and that the fresh resources agree with, is current.
// Else everything is read again.
std::shared_ptr<const Snapshot> stateUnderGrab(
    xcb_connection_t* c, const Resources& resources,
    xcb_randr_get_output_primary_cookie_t primaryCookie) {
    if (const auto kept = displayCache().kept(); kept && kept->matches(resources)) {
        xcb_discard_reply(c, primaryCookie.sequence);
        return kept;
    }
    std::optional<Snapshot> read = readSnapshot(c, resources, primaryCookie);
    if (!read) {
        return nullptr;
    }
    auto snapshot = std::make_shared<const Snapshot>(std::move(*read));
    displayCache().keepReadUnderGrab(snapshot);
    return snapshot;
}

// Read while the server is still ours, so the queries that follow a change need no read of
// their own.
void keepStateAfterChange(xcb_connection_t* c, xcb_window_t root, const Snapshot& before) {
    std::optional<Snapshot> read = readSnapshotLike(c, root, before);
    if (read) {
        displayCache().keepReadUnderGrab(std::make_shared<const Snapshot>(std::move(*read)));
    } else {
        displayCache().forget();
    }
}

}  // namespace

int applyLayout(const std::vector<LayoutChange>& changes) {
    Connection& shared = connection();
    xcb_connection_t* c = shared.get();
    const xcb_window_t root = shared.root();
    if (c == nullptr || root == 0 || !randrUsable(c)) {
        return kLayoutFailure;
    }
    const ServerGrab grab(c);
    // All sent before the first reply is read.
    const auto geometryCookie = xcb_get_geometry(c, root);
    const auto rangeCookie = xcb_randr_get_screen_size_range(c, root);
    const auto primaryCookie = xcb_randr_get_output_primary(c, root);
    const Resources resources = receiveResources(c, root, requestResources(c, root));
    const auto geometry = waitReply(c, xcb_get_geometry_reply, geometryCookie);
    const auto range = waitReply(c, xcb_randr_get_screen_size_range_reply, rangeCookie);
    const std::shared_ptr<const Snapshot> snapshot = stateUnderGrab(c, resources, primaryCookie);
    if (!snapshot || !geometry || !range) {
        return kLayoutFailure;
    }
    const ScreenLimits limits{
        {geometry->width, geometry->height},
        {{range->min_width, range->min_height}, {range->max_width, range->max_height}}};
    Planner planner(*snapshot);
    for (const LayoutChange& change : changes) {
        if (const int status = planner.apply(change); status != 0) {
            return status;
        }
    }
    if (!planner.changesAnything()) {
        return 0;
    }
    const int status = applyPlan(c, root, *snapshot, planner, limits);
    keepStateAfterChange(c, root, *snapshot);
    return status;
}

}  // namespace tovra::x11
