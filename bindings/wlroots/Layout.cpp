/*
 * Turns a list of changes into one configuration for the compositor and checks that it took
 * effect. applyLayout starts from a plan for each online display with a current mode, and plan()
 * works the changes in one by one, so each sees the result of those before it. A refused change
 * ends the call before anything is sent. Otherwise all plans go to Heads::apply, the session is
 * refreshed, and the changed displays are compared with their plans.
 */
#include "Layout.h"

#include <algorithm>
#include <optional>

namespace tovra::wlroots {

namespace {

// A real modeset may take a while; the compositor answers a configuration only when it is done.
constexpr auto kVerdictDeadline = std::chrono::seconds(3);

// The view stays as it was at the start, while the plan is edited. The plan's head pointer comes
// from the view and must still be valid when Heads::apply compares it.
struct Planned {
    DisplayView view;
    HeadPlan plan;
    bool changed = false;
};

// The logical width depends on mode, transform and scale, so it has to be worked out again after a
// change to any of them.
double widthOf(const HeadPlan& plan) {
    return logicalSize({plan.width, plan.height, plan.refreshMilliHertz}, plan.transform,
                       plan.scale)
        .width;
}

double heightOf(const HeadPlan& plan) {
    return logicalSize({plan.width, plan.height, plan.refreshMilliHertz}, plan.transform,
                       plan.scale)
        .height;
}

std::vector<Planned> currentPlans(const std::vector<DisplayView>& views) {
    std::vector<Planned> planned;
    for (const DisplayView& view : views) {
        // Without a current mode there is no size to plan with. Such a display gets no plan, and
        // changes that name it are refused.
        if (!view.online || !view.current) {
            continue;
        }
        HeadPlan plan;
        plan.head = view.head;
        plan.width = view.current->width;
        plan.height = view.current->height;
        plan.refreshMilliHertz = view.current->refreshMilliHertz;
        plan.x = static_cast<std::int32_t>(view.frame.x);
        plan.y = static_cast<std::int32_t>(view.frame.y);
        plan.transform = view.transform;
        plan.scale = view.scale;
        planned.push_back({view, plan, false});
    }
    return planned;
}

// Changes one display's size in the layout; the displays that stood right of it move along by
// the change in width, so that a row of displays stays a row.
template <class Change>
void resize(std::vector<Planned>& planned, Planned& target, Change change) {
    // Taken before the change overwrites the plan. If a display at 0 goes from 1920 to 1280 wide,
    // the delta is -640 and a neighbour at 1920 moves to 1280; displays that start left of the old
    // right edge stay.
    const double oldWidth = widthOf(target.plan);
    const double oldRight = target.plan.x + oldWidth;
    change(target.plan);
    const auto delta = static_cast<std::int32_t>(widthOf(target.plan) - oldWidth);
    for (Planned& other : planned) {
        if (&other != &target && other.plan.x >= oldRight && delta != 0) {
            other.plan.x += delta;
            other.changed = true;
        }
    }
    // Set even when the new values equal the old, so asking for the current mode again still sends
    // a configuration.
    target.changed = true;
}

// The comparisons are strict, so displays that only touch do not overlap: one 1920 wide at 0 and
// another at 1920 are apart.
bool overlaps(const HeadPlan& a, const HeadPlan& b) {
    return a.x < b.x + widthOf(b) && b.x < a.x + widthOf(a) && a.y < b.y + heightOf(b) &&
           b.y < a.y + heightOf(a);
}

// Ending mirroring: a display that shares its place with another moves right of all others; one
// that is already apart stays where it is.
void extend(std::vector<Planned>& planned, Planned& target) {
    const bool shared = std::any_of(planned.begin(), planned.end(), [&target](const Planned& p) {
        return &p != &target && overlaps(p.plan, target.plan);
    });
    if (!shared) {
        return;
    }
    // Starts at 0, so the target never lands at a negative x. Beside one display at 0 that is 2560
    // wide, it goes to 2560, 0.
    double right = 0;
    for (const Planned& other : planned) {
        if (&other != &target) {
            right = std::max(right, other.plan.x + widthOf(other.plan));
        }
    }
    target.plan.x = static_cast<std::int32_t>(right);
    target.plan.y = 0;
    target.changed = true;
}

// Applies one change to the plans; false for a change that names no shown display or asks for
// what the display cannot do.
bool plan(std::vector<Planned>& planned, const LayoutChange& change) {
    const auto found = std::find_if(planned.begin(), planned.end(), [&change](const Planned& p) {
        return p.view.id == change.display;
    });
    if (found == planned.end()) {
        return false;
    }
    Planned& target = *found;
    switch (change.kind) {
        case LayoutChange::Kind::Mode:
            // Only a mode that the display lists is taken, compared by value, so a mode handle
            // copied from another display is refused unless this one lists the same mode.
            if (std::find(target.view.modes.begin(), target.view.modes.end(), change.mode) ==
                target.view.modes.end()) {
                return false;
            }
            resize(planned, target, [&change](HeadPlan& p) {
                p.width = change.mode.width;
                p.height = change.mode.height;
                p.refreshMilliHertz = change.mode.refreshMilliHertz;
            });
            return true;
        case LayoutChange::Kind::Rotation: {
            // Starts from the planned transform, so a flip is kept through several rotations in
            // one list.
            const std::optional<std::int32_t> transform =
                transformOfDegrees(change.degrees, target.plan.transform);
            if (!transform) {
                return false;
            }
            resize(planned, target, [&transform](HeadPlan& p) { p.transform = *transform; });
            return true;
        }
        case LayoutChange::Kind::Mirror:
            if (change.master != 0) {
                return false;  // output management has no request for mirroring
            }
            extend(planned, target);
            return true;
    }
    return false;
}

// Whether the outputs now show what was planned for them.
bool shown(const std::vector<Planned>& planned, const std::vector<DisplayView>& views) {
    return std::all_of(planned.begin(), planned.end(), [&views](const Planned& p) {
        const auto now = std::find_if(views.begin(), views.end(),
                                      [&p](const DisplayView& v) { return v.id == p.view.id; });
        if (now == views.end() || !now->online || !now->current) {
            return false;
        }
        // Only size and transform count; a refresh rate or position that differs from the plan
        // does not fail the check.
        return now->current->width == p.plan.width && now->current->height == p.plan.height &&
               now->transform == p.plan.transform;
    });
}

}  // namespace

// The low two bits are quarter turns, and the flip bit, 4, is kept from the current transform: 180
// degrees on transform 5 gives 2 | 4 = 6. Values such as 45, -90 and 360 are refused.
std::optional<std::int32_t> transformOfDegrees(int degrees, std::int32_t current) {
    if (degrees % 90 != 0 || degrees < 0 || degrees > 270) {
        return std::nullopt;
    }
    return (degrees / 90) | (current & WL_OUTPUT_TRANSFORM_FLIPPED);
}

// Drops the flip bit, so transforms 2 and 6 both give 180.
double degreesOfTransform(std::int32_t transform) {
    return (transform & 3) * 90.0;
}

int applyLayout(const std::vector<LayoutChange>& changes) {
    // One use spans planning, applying and checking, because the plans point to heads of the live
    // session.
    Session::Use use(Session::instance());
    if (use.live() == nullptr) {
        return kLayoutFailure;
    }
    std::vector<Planned> planned = currentPlans(use.displays());
    for (const LayoutChange& change : changes) {
        if (!plan(planned, change)) {
            return kLayoutIllegalArgument;
        }
    }
    // For example, ending mirroring on a display that already stands apart succeeds without a
    // modeset.
    if (std::none_of(planned.begin(), planned.end(), [](const Planned& p) { return p.changed; })) {
        return 0;
    }
    // Unchanged displays are sent as well, since Heads::apply disables a head that has no plan.
    std::vector<HeadPlan> plans;
    for (const Planned& p : planned) {
        plans.push_back(p.plan);
    }
    const Outcome outcome =
        use.live()->heads->apply(plans, wayland::Clock::now() + kVerdictDeadline);
    // The refresh runs only after success; without it the check below could compare the plans with
    // views from before the change.
    if (outcome != Outcome::Succeeded || !use.refresh()) {
        return kLayoutFailure;
    }
    // Displays that were not to change are left out, so one that goes away meanwhile does not turn
    // success into failure.
    std::erase_if(planned, [](const Planned& p) { return !p.changed; });
    return shown(planned, use.displays()) ? 0 : kLayoutFailure;
}

}  // namespace tovra::wlroots
