#include "DisplayLayout.h"

#include <xcb/render.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "Connection.h"
#include "DisplayCache.h"
#include "Randr.h"

namespace tovra::x11 {

namespace {

constexpr double kMillimetresPerPixel = 25.4 / 96;  // sizes in mm at 96 dpi, as xrandr assumes

bool sideways(std::uint16_t rotation) {
    return (rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270)) != 0;
}

ScreenSize shownSize(const RandrMode& mode, std::uint16_t rotation) {
    return sideways(rotation) ? ScreenSize{mode.height, mode.width}
                              : ScreenSize{mode.width, mode.height};
}

std::uint64_t area(const RandrMode& mode) {
    return std::uint64_t{mode.width} * mode.height;
}

// A CRTC shown larger or smaller than its mode has a transform that scales it.
Scale scaleShown(const Snapshot& snapshot, const RandrCrtc& crtc) {
    const RandrMode* mode = crtc.mode != 0 ? snapshot.mode(crtc.mode) : nullptr;
    if (mode == nullptr || mode->width == 0 || mode->height == 0) {
        return {};
    }
    const ScreenSize unscaled = shownSize(*mode, crtc.rotation);
    return {static_cast<double>(crtc.width) / unscaled.width,
            static_cast<double>(crtc.height) / unscaled.height};
}

class Planner {
  public:
    Planner(const Snapshot& snapshot, TransformProbe offersTransforms)
        : snapshot_(snapshot), offersTransforms_(std::move(offersTransforms)) {
        for (const RandrCrtc& crtc : snapshot.crtcs) {
            plans_.push_back(CrtcPlan{crtc.id, crtc.x, crtc.y, crtc.mode, crtc.rotation,
                                      crtc.rotations, crtc.outputs, crtc.width, crtc.height,
                                      scaleShown(snapshot, crtc)});
        }
        originals_ = plans_;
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
    const std::vector<CrtcPlan>& originals() const { return originals_; }

    bool changesAnything() const {
        for (std::size_t i = 0; i < plans_.size(); ++i) {
            if (!plans_[i].sameSettings(originals_[i])) {
                return true;
            }
        }
        return false;
    }

    // The bounding box of the shown CRTCs; nothing when none is shown.
    std::optional<ScreenSize> screenSize() const {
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
            return any ? std::optional<ScreenSize>(ScreenSize{UINT32_MAX, UINT32_MAX})
                       : std::nullopt;
        }
        return ScreenSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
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

    // Sets mode and rotation, unscaled, and moves the displays that stood right of the old edge
    // along, so that a row of displays stays a row. False for a mode the server did not describe.
    bool reshape(CrtcPlan& plan, xcb_randr_mode_t mode, std::uint16_t rotation) {
        const RandrMode* found = snapshot_.mode(mode);
        if (found == nullptr) {
            return false;
        }
        const CrtcPlan before = plan;
        const ScreenSize shown = shownSize(*found, rotation);
        plan.mode = mode;
        plan.rotation = rotation;
        plan.width = shown.width;
        plan.height = shown.height;
        plan.scale = {};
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

    // In the order a user expects of a mirror: the master's picture at its own size when the
    // display offers that size; else the largest size both offer, the master switched to it;
    // else the master's picture scaled to the display's largest mode, when the server can
    // scale; else the display's largest mode at the master's position.
    int mirror(xcb_randr_output_t id, xcb_randr_output_t masterId) {
        const RandrOutput* output = connectedOutput(id);
        const RandrOutput* masterOutput = connectedOutput(masterId);
        if (output == nullptr || masterOutput == nullptr) {
            return kLayoutIllegalArgument;
        }
        CrtcPlan* master = planOf(masterOutput->crtc);
        if (master == nullptr || !master->active()) {
            return kLayoutIllegalArgument;
        }
        const RandrMode* masterMode = snapshot_.mode(master->mode);
        if (masterMode == nullptr) {
            return kLayoutFailure;
        }
        CrtcPlan* plan = crtcFor(*output);
        if (plan == nullptr) {
            return kLayoutFailure;
        }
        if (plan == master) {
            return 0;  // one CRTC shows both: a mirror already
        }
        if (const auto mode = modeOfSize(*output, *masterMode)) {
            return cover(*plan, *mode, *master);
        }
        if (const RandrMode* common = largestCommonMode(*output, *masterOutput)) {
            const auto switched = modeOfSize(*masterOutput, *common, masterMode->refresh);
            if (!switched || !reshape(*master, *switched, master->rotation)) {
                return kLayoutFailure;
            }
            return cover(*plan, *modeOfSize(*output, *snapshot_.mode(*switched)), *master);
        }
        const RandrMode* largest = largestMode(*output);
        if (largest == nullptr) {
            return kLayoutIllegalArgument;
        }
        if (offersTransforms_ && offersTransforms_(plan->id)) {
            scaleOnto(*plan, *largest, *master);
            return 0;
        }
        plan->x = master->x;
        plan->y = master->y;
        const ScreenSize shown = shownSize(*largest, plan->rotation);
        plan->mode = largest->id;
        plan->width = shown.width;
        plan->height = shown.height;
        plan->scale = {};
        return 0;
    }

    // The display shows the master's rectangle in a mode of the master's size.
    int cover(CrtcPlan& plan, xcb_randr_mode_t mode, const CrtcPlan& master) {
        const RandrMode* described = snapshot_.mode(mode);
        if (described == nullptr) {
            return kLayoutFailure;
        }
        const ScreenSize shown = shownSize(*described, master.rotation);
        plan.mode = mode;
        plan.rotation = master.rotation;
        plan.x = master.x;
        plan.y = master.y;
        plan.width = shown.width;
        plan.height = shown.height;
        plan.scale = {};
        return 0;
    }

    // The master's rectangle scaled onto the whole of the display's mode.
    static void scaleOnto(CrtcPlan& plan, const RandrMode& mode, const CrtcPlan& master) {
        plan.mode = mode.id;
        plan.rotation = XCB_RANDR_ROTATION_ROTATE_0;
        plan.x = master.x;
        plan.y = master.y;
        plan.width = master.width;
        plan.height = master.height;
        plan.scale = {static_cast<double>(master.width) / mode.width,
                      static_cast<double>(master.height) / mode.height};
    }

    // The output's mode of the given size: that very mode when the output has it, else the one
    // of the nearest refresh rate.
    std::optional<xcb_randr_mode_t> modeOfSize(const RandrOutput& output, const RandrMode& like,
                                               std::optional<double> refresh = {}) const {
        const double wanted = refresh.value_or(like.refresh);
        std::optional<xcb_randr_mode_t> best;
        double bestDistance = 0;
        for (const xcb_randr_mode_t candidate : output.modes) {
            const RandrMode* mode = snapshot_.mode(candidate);
            if (mode == nullptr || mode->width != like.width || mode->height != like.height) {
                continue;
            }
            if (candidate == like.id && !refresh) {
                return candidate;
            }
            const double distance = std::fabs(mode->refresh - wanted);
            if (!best || distance < bestDistance) {
                best = candidate;
                bestDistance = distance;
            }
        }
        return best;
    }

    // The output's mode of the largest area that the other output offers in the same size;
    // the first in the output's order among equals.
    const RandrMode* largestCommonMode(const RandrOutput& output, const RandrOutput& other) const {
        const RandrMode* best = nullptr;
        for (const xcb_randr_mode_t candidate : output.modes) {
            const RandrMode* mode = snapshot_.mode(candidate);
            if (mode != nullptr && (best == nullptr || area(*mode) > area(*best)) &&
                modeOfSize(other, *mode)) {
                best = mode;
            }
        }
        return best;
    }

    const RandrMode* largestMode(const RandrOutput& output) const {
        const RandrMode* best = nullptr;
        for (const xcb_randr_mode_t candidate : output.modes) {
            const RandrMode* mode = snapshot_.mode(candidate);
            if (mode != nullptr && (best == nullptr || area(*mode) > area(*best))) {
                best = mode;
            }
        }
        return best;
    }

    // A display that ends a mirror shows its own mode unscaled and, when it overlaps another
    // display, goes right of all others; a display already apart stays where it is.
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
        if (!plan->scale.identity()) {
            const RandrMode* mode = snapshot_.mode(plan->mode);
            if (mode == nullptr) {
                return kLayoutFailure;
            }
            const ScreenSize shown = shownSize(*mode, plan->rotation);
            plan->width = shown.width;
            plan->height = shown.height;
            plan->scale = {};
        }
        const bool overlapping = std::any_of(plans_.begin(), plans_.end(), [plan](const auto& p) {
            return p.id != plan->id && p.active() && p.overlaps(*plan);
        });
        if (overlapping) {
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
    TransformProbe offersTransforms_;
    std::vector<CrtcPlan> plans_;
    std::vector<CrtcPlan> originals_;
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

bool offersTransforms(xcb_connection_t* c, xcb_randr_crtc_t crtc) {
    const auto reply =
        waitReply(c, xcb_randr_get_crtc_transform_reply, xcb_randr_get_crtc_transform(c, crtc));
    return reply && reply->has_transforms != 0;
}

// The requests of one transaction, sent in one batch; their outcomes are collected after the
// last is sent, so the whole batch costs one wait.
class Batch {
  public:
    Batch(xcb_connection_t* c, xcb_window_t root, xcb_timestamp_t configTimestamp)
        : c_(c), root_(root), configTimestamp_(configTimestamp) {}
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() {
        for (const auto cookie : checks_) {
            xcb_discard_reply(c_, cookie.sequence);
        }
        for (const auto cookie : crtcs_) {
            xcb_discard_reply(c_, cookie.sequence);
        }
    }

    void setScreenSize(ScreenSize size) {
        const auto mm = [](std::uint32_t pixels) {
            return static_cast<std::uint32_t>(std::lround(pixels * kMillimetresPerPixel));
        };
        checks_.push_back(xcb_randr_set_screen_size_checked(
            c_, root_, static_cast<std::uint16_t>(size.width),
            static_cast<std::uint16_t>(size.height), mm(size.width), mm(size.height)));
    }

    void setTransform(xcb_randr_crtc_t crtc, Scale scale) {
        const auto fixed = [](double value) {
            return static_cast<xcb_render_fixed_t>(std::lround(value * 65536));
        };
        xcb_render_transform_t transform{};
        transform.matrix11 = fixed(scale.x);
        transform.matrix22 = fixed(scale.y);
        transform.matrix33 = fixed(1);
        // As xrandr does: smooth when scaled, exact pixels when not.
        const std::string_view filter = scale.identity() ? "nearest" : "bilinear";
        checks_.push_back(xcb_randr_set_crtc_transform_checked(
            c_, crtc, transform, static_cast<std::uint16_t>(filter.size()), filter.data(), 0,
            nullptr));
    }

    void setCrtc(const CrtcPlan& plan) {
        crtcs_.push_back(xcb_randr_set_crtc_config(
            c_, plan.id, XCB_CURRENT_TIME, configTimestamp_, static_cast<std::int16_t>(plan.x),
            static_cast<std::int16_t>(plan.y), plan.mode, plan.rotation,
            static_cast<std::uint32_t>(plan.outputs.size()), plan.outputs.data()));
    }

    // True when the server accepted every request of the batch; a new batch starts.
    bool accepted() {
        bool all = true;
        for (const auto cookie : checks_) {
            all = checkRequest(c_, cookie) && all;
        }
        for (const auto cookie : crtcs_) {
            const auto reply = waitReply(c_, xcb_randr_set_crtc_config_reply, cookie);
            all = reply && reply->status == XCB_RANDR_SET_CONFIG_SUCCESS && all;
        }
        checks_.clear();
        crtcs_.clear();
        return all;
    }

  private:
    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_timestamp_t configTimestamp_;
    std::vector<xcb_void_cookie_t> checks_;
    std::vector<xcb_randr_set_crtc_config_cookie_t> crtcs_;
};

// What a transaction changes, in the order it is sent: CRTCs that give up an output first, so
// that no output is on two at once.
struct Step {
    const CrtcPlan* planned;
    const CrtcPlan* original;
};

std::vector<Step> stepsOf(const Planner& planner) {
    std::vector<Step> steps;
    for (std::size_t i = 0; i < planner.plans().size(); ++i) {
        if (!planner.plans()[i].sameSettings(planner.originals()[i])) {
            steps.push_back({&planner.plans()[i], &planner.originals()[i]});
        }
    }
    std::stable_partition(steps.begin(), steps.end(), [](const Step& step) {
        return step.planned->outputs.size() < step.original->outputs.size();
    });
    return steps;
}

// The CRTCs set and the outputs they showed or show.
SnapshotRequests::Changed changedBy(const std::vector<Step>& steps) {
    SnapshotRequests::Changed changed;
    const auto add = [&changed](xcb_randr_output_t output) {
        if (std::find(changed.outputs.begin(), changed.outputs.end(), output) ==
            changed.outputs.end()) {
            changed.outputs.push_back(output);
        }
    };
    for (const Step& step : steps) {
        changed.crtcs.push_back(step.planned->id);
        std::for_each(step.planned->outputs.begin(), step.planned->outputs.end(), add);
        std::for_each(step.original->outputs.begin(), step.original->outputs.end(), add);
    }
    return changed;
}

void sendCrtc(Batch& batch, const CrtcPlan& to, const CrtcPlan& from) {
    if (!(to.scale == from.scale)) {
        batch.setTransform(to.id, to.scale);  // pending until the CRTC is set
    }
    batch.setCrtc(to);
}

// The screen's size after the changes, within what the server allows.
std::optional<ScreenSize> screenSizeOf(const Snapshot& snapshot, const Planner& planner) {
    ScreenSize wanted = planner.screenSize().value_or(snapshot.screen);
    wanted.width = std::max(wanted.width, snapshot.minimumScreen.width);
    wanted.height = std::max(wanted.height, snapshot.minimumScreen.height);
    if (wanted.width > snapshot.maximumScreen.width ||
        wanted.height > snapshot.maximumScreen.height) {
        return std::nullopt;
    }
    return wanted;
}

// From one layout to another: the screen grown first to hold both, each changed CRTC set, the
// screen shrunk to the new layout last, so that no display goes dark on the way.
void sendTransition(Batch& batch, const std::vector<Step>& steps, ScreenSize from, ScreenSize to,
                    bool forward) {
    const ScreenSize grown{std::max(from.width, to.width), std::max(from.height, to.height)};
    if (!(grown == from)) {
        batch.setScreenSize(grown);
    }
    for (const Step& step : steps) {
        sendCrtc(batch, forward ? *step.planned : *step.original,
                 forward ? *step.original : *step.planned);
    }
    if (!(grown == to)) {
        batch.setScreenSize(to);
    }
}

// Every change in one batch, then the state it left, read in the same batch after a mark (so
// the queries after a switch read nothing); one wait for all of it. When the server refused a
// step, what may have changed is put back in a second batch.
int applyPlan(xcb_connection_t* c, xcb_window_t root, const Snapshot& snapshot,
              const Planner& planner) {
    const std::optional<ScreenSize> wanted = screenSizeOf(snapshot, planner);
    if (!wanted) {
        return kLayoutIllegalArgument;
    }
    const std::vector<Step> steps = stepsOf(planner);
    Batch batch(c, root, snapshot.configTimestamp);
    sendTransition(batch, steps, snapshot.screen, *wanted, true);
    const std::uint64_t mark = displayCache().sendMark(c);
    const SnapshotRequests::Changed changed = changedBy(steps);
    SnapshotRequests after(c, root, snapshot, &changed);
    if (batch.accepted()) {
        std::optional<Snapshot> read = after.receive();
        displayCache().keep(read ? std::make_shared<const Snapshot>(std::move(*read)) : nullptr,
                            mark);
        return 0;
    }
    // A refused request changed nothing itself; the others may have, so every changed CRTC goes
    // back the same way.
    std::vector<Step> back(steps.rbegin(), steps.rend());
    sendTransition(batch, back, *wanted, snapshot.screen, false);
    batch.accepted();
    displayCache().forget();
    return kLayoutFailure;
}

}  // namespace

int planLayout(const Snapshot& snapshot, const std::vector<LayoutChange>& changes,
               const TransformProbe& offersTransforms, std::vector<CrtcPlan>& plans) {
    Planner planner(snapshot, offersTransforms);
    for (const LayoutChange& change : changes) {
        if (const int status = planner.apply(change); status != 0) {
            return status;
        }
    }
    plans = planner.plans();
    return 0;
}

int applyLayout(const std::vector<LayoutChange>& changes) {
    Connection& shared = connection();
    xcb_connection_t* c = shared.get();
    const xcb_window_t root = shared.root();
    if (c == nullptr || root == 0 || !randrUsable(c)) {
        return kLayoutFailure;
    }
    displayCache().listen();
    const ServerGrab grab(c);
    // The kept state when nothing has told of a change since it was read; else read now, while
    // no other client can change anything.
    const std::shared_ptr<const Snapshot> snapshot = displayCache().current(true);
    if (!snapshot) {
        return kLayoutFailure;
    }
    Planner planner(*snapshot, [c](xcb_randr_crtc_t crtc) { return offersTransforms(c, crtc); });
    for (const LayoutChange& change : changes) {
        if (const int status = planner.apply(change); status != 0) {
            return status;
        }
    }
    if (!planner.changesAnything()) {
        return 0;
    }
    return applyPlan(c, root, *snapshot, planner);
}

}  // namespace tovra::x11
