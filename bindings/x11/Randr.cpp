/*
 * Reads the state of the X server's displays through RandR into plain Snapshot values, which then
 * answer lookups without further traffic. Requests are sent in batches and their replies collected
 * afterwards, to save round trips. A first read must wait for the resource list before it can ask
 * about the outputs and CRTCs named there; a read based on an earlier snapshot guesses that the
 * ids are unchanged and sends everything at once. When the guess fails, the guessed replies are
 * discarded and the listed ids are asked for instead. Each cookie has to be waited for or
 * discarded, or its reply would stay queued in the connection.
 */
#include "Randr.h"

#include <algorithm>
#include <mutex>

#include "ForkSafeMutex.h"
#include "Platform.h"
#include "X11Log.h"

namespace tovra::x11 {

// A function-local static is built on the first call; makeProcessWideState makes one early for
// that effect alone.
common::ForkSafeMutex& randrCheckMutex() {
    static common::ForkSafeMutex mutex;
    return mutex;
}

// Remembers the answer for one connection at a time, so the version round trip is made once per
// connection. The lock is held during that round trip: threads that arrive meanwhile wait and then
// find the answer.
bool randrUsable(xcb_connection_t* c) {
    common::ForkSafeMutex& mutex = randrCheckMutex();
    // A freed connection's address may come back for a new one: the generation tells them apart.
    static xcb_connection_t* asked = nullptr;
    static std::uint64_t askedGeneration = 0;
    static bool usable = false;
    // Read before locking, so that this mutex is not held during the call into connection().
    const std::uint64_t generation = connection().lastGeneration();
    std::lock_guard lock(mutex);
    if (c == asked && generation == askedGeneration) {
        return usable;
    }
    // The returned data belongs to xcb's own cache and must not be freed.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    usable = false;
    if (extension != nullptr && extension->present) {
        const auto version =
            waitReply(c, xcb_randr_query_version_reply, xcb_randr_query_version(c, 1, 3));
        // 1.3 is the version that brought the "current" resources request and the primary output,
        // both used below. So 1.2 fails, while 1.3, 1.6 and 2.0 pass.
        usable = version && (version->major_version > 1 ||
                             (version->major_version == 1 && version->minor_version >= 3));
    }
    if (xcb_connection_has_error(c) != 0) {
        return false;  // ask again on the next connection
    }
    asked = c;
    askedGeneration = generation;
    if (!usable) {
        x11Log("X11: the server offers no RandR 1.3, so it shows no displays");
    }
    return usable;
}

// Pixels per second divided by pixels per frame, blanking included: 148500000 / (2200 * 1125)
// gives 60. A mode with a zero in its timings yields 0 instead of a division by zero. The totals
// are widened to double first, since the product of two 16-bit values can overflow an int.
double refreshOf(const xcb_randr_mode_info_t& mode) {
    if (mode.dot_clock == 0 || mode.htotal == 0 || mode.vtotal == 0) {
        return 0;
    }
    double refresh = static_cast<double>(mode.dot_clock) /
                     (static_cast<double>(mode.htotal) * static_cast<double>(mode.vtotal));
    // An interlaced mode sends half the lines per pass, so 74250000 / (2200 * 1125) = 30 frames
    // become 60 fields.
    if ((mode.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) != 0) {
        refresh *= 2;
    }
    // Double scan sends each line twice, so a frame takes twice as long.
    if ((mode.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) != 0) {
        refresh /= 2;
    }
    return refresh;
}

namespace {

// The xcb accessors return pointers into the reply, so the items are copied to outlive it. A
// negative count is taken as empty.
template <class T>
std::vector<T> copied(const T* items, int count) {
    return std::vector<T>(items, items + std::max(count, 0));
}

}  // namespace

// Both replies can be held at once, and the full one then wins, here and in the accessors below.
// With neither, the time is 0 and the lists are empty.
xcb_timestamp_t Resources::timestamp() const {
    return full ? full->timestamp : current ? current->timestamp : 0;
}

xcb_timestamp_t Resources::configTimestamp() const {
    return full ? full->config_timestamp : current ? current->config_timestamp : 0;
}

std::vector<xcb_randr_output_t> Resources::outputs() const {
    if (full) {
        return copied(xcb_randr_get_screen_resources_outputs(full.get()), full->num_outputs);
    }
    if (current) {
        return copied(xcb_randr_get_screen_resources_current_outputs(current.get()),
                      current->num_outputs);
    }
    return {};
}

std::vector<xcb_randr_crtc_t> Resources::crtcs() const {
    if (full) {
        return copied(xcb_randr_get_screen_resources_crtcs(full.get()), full->num_crtcs);
    }
    if (current) {
        return copied(xcb_randr_get_screen_resources_current_crtcs(current.get()),
                      current->num_crtcs);
    }
    return {};
}

std::vector<RandrMode> Resources::modes() const {
    const xcb_randr_mode_info_t* infos = nullptr;
    int count = 0;
    if (full) {
        infos = xcb_randr_get_screen_resources_modes(full.get());
        count = full->num_modes;
    } else if (current) {
        infos = xcb_randr_get_screen_resources_current_modes(current.get());
        count = current->num_modes;
    }
    std::vector<RandrMode> modes;
    for (int i = 0; i < count; ++i) {
        modes.push_back(
            RandrMode{infos[i].id, infos[i].width, infos[i].height, refreshOf(infos[i])});
    }
    // Snapshot::mode does a binary search by id and depends on this order.
    std::sort(modes.begin(), modes.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return modes;
}

// The "current" request returns what the server already knows, without probing the hardware for
// changes.
xcb_randr_get_screen_resources_current_cookie_t requestResources(xcb_connection_t* c,
                                                                 xcb_window_t root) {
    return xcb_randr_get_screen_resources_current(c, root);
}

Resources receiveResources(xcb_connection_t* c, xcb_window_t root,
                           xcb_randr_get_screen_resources_current_cookie_t cookie) {
    Resources resources;
    resources.current = waitReply(c, xcb_randr_get_screen_resources_current_reply, cookie);
    // An empty list can mean that the server has not probed its outputs yet. The full request
    // makes it probe, which is slower and costs another round trip, so it is kept for this case.
    // If it fails, the empty current reply remains in use.
    if (resources.current && resources.current->num_outputs == 0) {
        resources.full = waitReply(c, xcb_randr_get_screen_resources_reply,
                                   xcb_randr_get_screen_resources(c, root));
    }
    return resources;
}

xcb_randr_get_output_info_cookie_t requestOutput(xcb_connection_t* c, xcb_randr_output_t output) {
    return xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME);
}

std::optional<RandrOutput> receiveOutput(xcb_connection_t* c, xcb_randr_output_t output,
                                         xcb_randr_get_output_info_cookie_t cookie) {
    const auto info = waitReply(c, xcb_randr_get_output_info_reply, cookie);
    if (!info) {
        return std::nullopt;
    }
    RandrOutput result;
    result.id = output;
    result.connected = info->connection == XCB_RANDR_CONNECTION_CONNECTED;
    result.crtc = info->crtc;
    result.modes = copied(xcb_randr_get_output_info_modes(info.get()), info->num_modes);
    result.crtcs = copied(xcb_randr_get_output_info_crtcs(info.get()), info->num_crtcs);
    const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
    // The name in the reply has no terminating zero, so its length must be passed along.
    result.name.assign(name,
                       static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
    return result;
}

xcb_randr_get_crtc_info_cookie_t requestCrtc(xcb_connection_t* c, xcb_randr_crtc_t crtc) {
    return xcb_randr_get_crtc_info(c, crtc, XCB_CURRENT_TIME);
}

std::optional<RandrCrtc> receiveCrtc(xcb_connection_t* c, xcb_randr_crtc_t crtc,
                                     xcb_randr_get_crtc_info_cookie_t cookie) {
    const auto info = waitReply(c, xcb_randr_get_crtc_info_reply, cookie);
    if (!info) {
        return std::nullopt;
    }
    RandrCrtc result;
    result.id = crtc;
    result.x = info->x;
    result.y = info->y;
    result.width = info->width;
    result.height = info->height;
    result.mode = info->mode;
    result.rotation = info->rotation;
    result.rotations = info->rotations;
    result.outputs = copied(xcb_randr_get_crtc_info_outputs(info.get()), info->num_outputs);
    return result;
}

// A linear search, since outputs are kept in the order the server listed them. The pointer leads
// into this snapshot and ends with it or with a change of its list.
const RandrOutput* Snapshot::output(xcb_randr_output_t id) const {
    const auto found =
        std::find_if(outputs.begin(), outputs.end(), [id](const auto& o) { return o.id == id; });
    return found != outputs.end() ? &*found : nullptr;
}

const RandrCrtc* Snapshot::crtc(xcb_randr_crtc_t id) const {
    const auto found =
        std::find_if(crtcs.begin(), crtcs.end(), [id](const auto& c) { return c.id == id; });
    return found != crtcs.end() ? &*found : nullptr;
}

// lower_bound finds the first id that is not smaller, which may be a larger one: looking for 70
// among 68 and 72 stops at 72. Hence the second check for equality.
const RandrMode* Snapshot::mode(xcb_randr_mode_t id) const {
    const auto found =
        std::lower_bound(modes.begin(), modes.end(), id,
                         [](const RandrMode& m, xcb_randr_mode_t i) { return m.id < i; });
    return found != modes.end() && found->id == id ? &*found : nullptr;
}

// Gives a CRTC only for an output that really shows a picture: null when the id is unknown, the
// output is disconnected or has no CRTC, or the CRTC is switched off, which mode 0 means.
const RandrCrtc* Snapshot::crtcOf(xcb_randr_output_t id) const {
    const RandrOutput* found = output(id);
    if (found == nullptr || !found->connected || found->crtc == 0) {
        return nullptr;
    }
    const RandrCrtc* shown = crtc(found->crtc);
    return shown != nullptr && shown->mode != 0 ? shown : nullptr;
}

// Falls back in steps: the primary output if it shows a picture, else the first one at the origin,
// else the first that shows anything, else 0. With the primary unplugged, A at 1920,0 and B at
// 0,0, the answer is B even if A is listed first.
xcb_randr_output_t Snapshot::mainOutput() const {
    if (crtcOf(primary) != nullptr) {
        return primary;
    }
    for (const RandrOutput& candidate : outputs) {
        const RandrCrtc* shown = crtcOf(candidate.id);
        if (shown != nullptr && shown->x == 0 && shown->y == 0) {
            return candidate.id;
        }
    }
    for (const RandrOutput& candidate : outputs) {
        if (crtcOf(candidate.id) != nullptr) {
            return candidate.id;
        }
    }
    return 0;
}

namespace {

// Output and CRTC requests sent, their replies not read yet.
struct InfoRequests {
    // Ids and cookies run in parallel: outputCookies[i] belongs to outputIds[i], and likewise for
    // the CRTCs.
    std::vector<xcb_randr_output_t> outputIds;
    std::vector<xcb_randr_crtc_t> crtcIds;
    std::vector<xcb_randr_get_output_info_cookie_t> outputCookies;
    std::vector<xcb_randr_get_crtc_info_cookie_t> crtcCookies;
};

// Sends everything before any reply is awaited, so the whole batch shares one round trip.
InfoRequests requestInfos(xcb_connection_t* c, std::vector<xcb_randr_output_t> outputIds,
                          std::vector<xcb_randr_crtc_t> crtcIds) {
    InfoRequests requests{std::move(outputIds), std::move(crtcIds), {}, {}};
    for (const xcb_randr_output_t id : requests.outputIds) {
        requests.outputCookies.push_back(requestOutput(c, id));
    }
    for (const xcb_randr_crtc_t id : requests.crtcIds) {
        requests.crtcCookies.push_back(requestCrtc(c, id));
    }
    return requests;
}

void discardInfos(xcb_connection_t* c, const InfoRequests& requests) {
    for (const auto cookie : requests.outputCookies) {
        xcb_discard_reply(c, cookie.sequence);
    }
    for (const auto cookie : requests.crtcCookies) {
        xcb_discard_reply(c, cookie.sequence);
    }
}

// The screen's own requests, sent with the first of a read's. The size range stays while the
// server runs, so it is asked once: asking makes the server query its driver, which on Xephyr,
// right after a change of a turned screen, ends in a crash.
struct ScreenCookies {
    xcb_randr_get_output_primary_cookie_t primary;
    xcb_get_geometry_cookie_t geometry;
    std::optional<xcb_randr_get_screen_size_range_cookie_t> range;
    ScreenSize minimum;  // when known before
    ScreenSize maximum;
};

// With an earlier snapshot the size range is carried over from it and the optional cookie stays
// empty, which tells the collecting and discarding code that no such reply is due.
ScreenCookies requestScreen(xcb_connection_t* c, xcb_window_t root, const Snapshot* before) {
    ScreenCookies cookies{
        xcb_randr_get_output_primary(c, root), xcb_get_geometry(c, root), {}, {}, {}};
    if (before != nullptr) {
        cookies.minimum = before->minimumScreen;
        cookies.maximum = before->maximumScreen;
    } else {
        cookies.range = xcb_randr_get_screen_size_range(c, root);
    }
    return cookies;
}

void discardScreen(xcb_connection_t* c, const ScreenCookies& cookies) {
    xcb_discard_reply(c, cookies.primary.sequence);
    xcb_discard_reply(c, cookies.geometry.sequence);
    if (cookies.range) {
        xcb_discard_reply(c, cookies.range->sequence);
    }
}

// Waits for each reply before judging the result, so a failed read leaves none behind. A missing
// output or CRTC reply merely drops that entry, and a missing primary reply counts as no primary;
// missing resources, geometry or a requested size range void the snapshot.
std::optional<Snapshot> collectSnapshot(xcb_connection_t* c, const Resources& resources,
                                        const ScreenCookies& screen, const InfoRequests& requests) {
    const auto primary = waitReply(c, xcb_randr_get_output_primary_reply, screen.primary);
    const auto geometry = waitReply(c, xcb_get_geometry_reply, screen.geometry);
    Snapshot snapshot;
    snapshot.timestamp = resources.timestamp();
    snapshot.configTimestamp = resources.configTimestamp();
    snapshot.primary = primary ? primary->output : 0;
    snapshot.minimumScreen = screen.minimum;
    snapshot.maximumScreen = screen.maximum;
    // Starts as true because a range that was not requested cannot be missing.
    bool range = true;
    if (screen.range) {
        const auto reply = waitReply(c, xcb_randr_get_screen_size_range_reply, *screen.range);
        range = reply != nullptr;
        if (reply) {
            snapshot.minimumScreen = {reply->min_width, reply->min_height};
            snapshot.maximumScreen = {reply->max_width, reply->max_height};
        }
    }
    if (geometry) {
        snapshot.screen = {geometry->width, geometry->height};
    }
    snapshot.modes = resources.modes();
    for (std::size_t i = 0; i < requests.outputIds.size(); ++i) {
        if (auto output = receiveOutput(c, requests.outputIds[i], requests.outputCookies[i])) {
            snapshot.outputs.push_back(std::move(*output));
        }
    }
    for (std::size_t i = 0; i < requests.crtcIds.size(); ++i) {
        if (auto crtc = receiveCrtc(c, requests.crtcIds[i], requests.crtcCookies[i])) {
            snapshot.crtcs.push_back(std::move(*crtc));
        }
    }
    if (xcb_connection_has_error(c) != 0 || !resources.valid() || !geometry || !range) {
        return std::nullopt;
    }
    return snapshot;
}

std::optional<Snapshot> readNamed(xcb_connection_t* c, const Resources& resources,
                                  const ScreenCookies& screen) {
    const InfoRequests requests = requestInfos(c, resources.outputs(), resources.crtcs());
    return collectSnapshot(c, resources, screen, requests);
}

}  // namespace

std::optional<Snapshot> readSnapshot(xcb_connection_t* c, xcb_window_t root) {
    if (!randrUsable(c)) {
        return std::nullopt;
    }
    // Sent ahead of the resource request and not awaited, so its replies travel in the same round
    // trip.
    const ScreenCookies screen = requestScreen(c, root, nullptr);
    const Resources resources = receiveResources(c, root, requestResources(c, root));
    return readNamed(c, resources, screen);
}

struct SnapshotRequests::Pending {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    ScreenCookies screen{};
    xcb_randr_get_screen_resources_current_cookie_t resources{};
    InfoRequests guessed;
    // The complete id lists are kept even when only some ids are asked again, because receive()
    // compares them with the server's full lists.
    std::vector<xcb_randr_output_t> allOutputs;  // of before
    std::vector<xcb_randr_crtc_t> allCrtcs;
    std::optional<Snapshot> before;  // for a read of what changed only
    // Set once receive() has taken charge of the cookies; the destructor then leaves them alone.
    bool received = false;
};

namespace {

template <class Items>
auto idsOf(const Items& items) {
    std::vector<decltype(items.front().id)> ids;
    for (const auto& item : items) {
        ids.push_back(item.id);
    }
    return ids;
}

// The earlier state with what was read again put in.
Snapshot merged(Snapshot before, Snapshot read) {
    // Entries are replaced in place, so the order of the earlier list survives: with 65, 66, 67
    // before and 66 read again, only the middle one changes. An entry whose reply did not come
    // keeps its earlier state.
    for (RandrOutput& output : read.outputs) {
        std::replace_if(
            before.outputs.begin(), before.outputs.end(),
            [&output](const RandrOutput& o) { return o.id == output.id; }, output);
    }
    for (RandrCrtc& crtc : read.crtcs) {
        std::replace_if(
            before.crtcs.begin(), before.crtcs.end(),
            [&crtc](const RandrCrtc& c) { return c.id == crtc.id; }, crtc);
    }
    // The partial lists give way to the completed ones; timestamps, modes, primary and screen size
    // stay as just read.
    read.outputs = std::move(before.outputs);
    read.crtcs = std::move(before.crtcs);
    return read;
}

}  // namespace

// Only sends; receive() does the waiting, so the caller can do other work in between. A null
// changed asks for all outputs and CRTCs again. What is needed of before is copied, so it need not
// outlive the call.
SnapshotRequests::SnapshotRequests(xcb_connection_t* c, xcb_window_t root, const Snapshot& before,
                                   const Changed* changed)
    : pending_(std::make_unique<Pending>()) {
    pending_->c = c;
    pending_->root = root;
    pending_->screen = requestScreen(c, root, &before);
    pending_->resources = requestResources(c, root);
    pending_->allOutputs = idsOf(before.outputs);
    pending_->allCrtcs = idsOf(before.crtcs);
    if (changed != nullptr) {
        pending_->before = before;
        pending_->guessed = requestInfos(c, changed->outputs, changed->crtcs);
    } else {
        pending_->guessed = requestInfos(c, pending_->allOutputs, pending_->allCrtcs);
    }
}

// Requests that were never received are discarded here, so the connection must still be open at
// this point.
SnapshotRequests::~SnapshotRequests() {
    if (!pending_->received) {
        discardScreen(pending_->c, pending_->screen);
        xcb_discard_reply(pending_->c, pending_->resources.sequence);
        discardInfos(pending_->c, pending_->guessed);
    }
}

std::optional<Snapshot> SnapshotRequests::receive() {
    Pending& p = *pending_;
    // Set before the first wait, since from here on both branches use up the cookies. For the same
    // reason receive() may be called only once per object.
    p.received = true;
    const Resources resources = receiveResources(p.c, p.root, p.resources);
    // The comparison includes the order, so the same ids in another order also count as a failed
    // guess.
    if (resources.outputs() == p.allOutputs && resources.crtcs() == p.allCrtcs) {
        std::optional<Snapshot> read = collectSnapshot(p.c, resources, p.screen, p.guessed);
        if (read && p.before) {
            return merged(*p.before, std::move(*read));
        }
        return read;
    }
    // Only the guessed requests are dropped. The screen's replies do not depend on the ids and are
    // still unread, so readNamed collects them.
    discardInfos(p.c, p.guessed);
    return readNamed(p.c, resources, p.screen);
}

std::optional<Snapshot> readSnapshotLike(xcb_connection_t* c, xcb_window_t root,
                                         const Snapshot& before) {
    SnapshotRequests requests(c, root, before);
    return requests.receive();
}

// Takes exactly these four values without normalising: -90 and 360 give nullopt.
std::optional<std::uint16_t> rotationOfDegrees(int degrees) {
    switch (degrees) {
        case 0:
            return XCB_RANDR_ROTATION_ROTATE_0;
        case 90:
            return XCB_RANDR_ROTATION_ROTATE_90;
        case 180:
            return XCB_RANDR_ROTATION_ROTATE_180;
        case 270:
            return XCB_RANDR_ROTATION_ROTATE_270;
        default:
            return std::nullopt;
    }
}

// Tests single bits instead of comparing the whole value, because a RandR rotation can also carry
// reflection bits: ROTATE_90 with REFLECT_X still gives 90. No rotation bit at all counts as 0.
double degreesOfRotation(std::uint16_t rotation) {
    if ((rotation & XCB_RANDR_ROTATION_ROTATE_90) != 0) {
        return 90;
    }
    if ((rotation & XCB_RANDR_ROTATION_ROTATE_180) != 0) {
        return 180;
    }
    if ((rotation & XCB_RANDR_ROTATION_ROTATE_270) != 0) {
        return 270;
    }
    return 0;
}

}  // namespace tovra::x11
