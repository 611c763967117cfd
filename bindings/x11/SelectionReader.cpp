#include "SelectionReader.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "ClipboardFormats.h"
#include "Utf8.h"

namespace tovra::x11::clipboard {

namespace {

// One conversion's answer: its type and bytes.
struct Answer {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::string bytes;
};

class Conversion {
  public:
    explicit Conversion(SelectionConnection& connection)
        : connection_(connection), deadline_(Clock::now() + kReadDeadline) {}

    // The owner's answer for target; none when it refused or there is no owner, and when the read
    // failed (failure() then says why).
    std::optional<Answer> convert(xcb_atom_t target);
    const std::string& failure() const { return failure_; }

  private:
    std::optional<Answer> takeProperty(xcb_atom_t property);
    std::optional<Answer> receiveIncrementally(xcb_atom_t property);
    void fail(std::string reason) { failure_ = std::move(reason); }

    SelectionConnection& connection_;
    Clock::time_point deadline_;
    std::string failure_;
};

std::optional<Answer> Conversion::convert(xcb_atom_t target) {
    const xcb_atom_t selection = connection_.atom("CLIPBOARD");
    const xcb_atom_t property = connection_.nextAnswerProperty();
    if (selection == XCB_ATOM_NONE || property == XCB_ATOM_NONE || target == XCB_ATOM_NONE) {
        fail("the X server did not name the selection's atoms");
        return std::nullopt;
    }
    connection_.dropPendingEvents();
    xcb_convert_selection(connection_.get(), connection_.window(), selection, target, property,
                          XCB_CURRENT_TIME);
    const Event event = connection_.waitFor(
        [&](const xcb_generic_event_t& e) {
            if (eventType(e) != XCB_SELECTION_NOTIFY) {
                return false;
            }
            const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
            return notify.requestor == connection_.window() && notify.selection == selection &&
                   notify.target == target &&
                   (notify.property == property || notify.property == XCB_NONE);
        },
        deadline_);
    if (!event) {
        fail(connection_.broken() ? "the connection to the X server broke"
                                  : "the owner of the clipboard did not answer in time");
        return std::nullopt;
    }
    if (reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property == XCB_NONE) {
        return std::nullopt;
    }
    std::optional<Answer> answer = takeProperty(property);
    if (answer && answer->type == connection_.atom("INCR")) {
        return receiveIncrementally(property);
    }
    return answer;
}

// Reads and deletes the property; the deletion is what asks an INCR owner for the next chunk.
std::optional<Answer> Conversion::takeProperty(xcb_atom_t property) {
    xcb_connection_t* c = connection_.get();
    const Owned<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c,
                               xcb_get_property(c, 1, connection_.window(), property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                               nullptr));
    if (!reply) {
        fail(connection_.broken() ? "the connection to the X server broke"
                                  : "the X server did not give the answer's property");
        return std::nullopt;
    }
    const auto* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    return Answer{reply->type, reply->format,
                  std::string(value, static_cast<std::size_t>(std::max(length, 0)))};
}

std::optional<Answer> Conversion::receiveIncrementally(xcb_atom_t property) {
    Answer whole;
    for (;;) {
        const Clock::time_point stall = Clock::now() + kIncrStallLimit;
        const Event event = connection_.waitFor(
            [&](const xcb_generic_event_t& e) {
                if (eventType(e) != XCB_PROPERTY_NOTIFY) {
                    return false;
                }
                const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(e);
                return notify.window == connection_.window() && notify.atom == property &&
                       notify.state == XCB_PROPERTY_NEW_VALUE;
            },
            std::min(deadline_, stall));
        if (!event) {
            fail(connection_.broken() ? "the connection to the X server broke"
                                      : "the owner of the clipboard stopped sending its answer");
            return std::nullopt;
        }
        std::optional<Answer> chunk = takeProperty(property);
        if (!chunk) {
            return std::nullopt;
        }
        if (chunk->bytes.empty()) {
            return whole;
        }
        whole.type = chunk->type;
        whole.format = chunk->format;
        whole.bytes += chunk->bytes;
    }
}

std::vector<xcb_atom_t> targetsOf(const Answer& answer, SelectionConnection& connection) {
    const bool atoms = answer.type == XCB_ATOM_ATOM || answer.type == connection.atom("TARGETS");
    if (!atoms || answer.format != 32) {
        return {};
    }
    std::vector<xcb_atom_t> targets(answer.bytes.size() / sizeof(xcb_atom_t));
    std::copy_n(answer.bytes.data(), targets.size() * sizeof(xcb_atom_t),
                reinterpret_cast<char*>(targets.data()));
    return targets;
}

// The first target of ours, in order of preference, that the owner offers; the targets query
// failed when it returns none with a failure on the conversion.
template <std::size_t N>
std::optional<std::string> preferredTarget(Conversion& conversion, SelectionConnection& connection,
                                           const std::array<const char*, N>& preference) {
    const std::optional<Answer> answer = conversion.convert(connection.atom("TARGETS"));
    if (!answer) {
        return std::nullopt;
    }
    const std::vector<xcb_atom_t> offered = targetsOf(*answer, connection);
    for (const char* name : preference) {
        if (std::find(offered.begin(), offered.end(), connection.atom(name)) != offered.end()) {
            return name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> textFrom(const std::string& target, std::string bytes) {
    if (target == kString) {
        return utf8FromLatin1(bytes);
    }
    if (!platform::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

ReadResult<std::string> readText(SelectionConnection& connection) {
    Conversion conversion(connection);
    constexpr std::array preference{kUtf8String, kTextPlainUtf8, kString};
    const std::optional<std::string> target = preferredTarget(conversion, connection, preference);
    if (!target) {
        return {std::nullopt, conversion.failure()};
    }
    std::optional<Answer> answer = conversion.convert(connection.atom(*target));
    if (!answer) {
        return {std::nullopt, conversion.failure()};
    }
    return {textFrom(*target, std::move(answer->bytes)), {}};
}

ReadResult<std::vector<std::string>> readUris(SelectionConnection& connection) {
    Conversion conversion(connection);
    constexpr std::array preference{kUriList, kGnomeCopiedFiles};
    const std::optional<std::string> target = preferredTarget(conversion, connection, preference);
    if (!target) {
        return {std::nullopt, conversion.failure()};
    }
    const std::optional<Answer> answer = conversion.convert(connection.atom(*target));
    if (!answer) {
        return {std::nullopt, conversion.failure()};
    }
    return {
        *target == kUriList ? parseUriList(answer->bytes) : parseGnomeCopiedFiles(answer->bytes),
        {}};
}

}  // namespace tovra::x11::clipboard
