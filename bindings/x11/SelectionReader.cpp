#include "SelectionReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ClipboardFormats.h"
#include "Utf8.h"

namespace tovra::x11::clipboard {

namespace {

constexpr char kBroken[] = "the connection to the X server broke";

// One conversion's answer: its type and format, and its bytes, kept in the server's reply when
// they came in one property (no copy) or gathered from the chunks of an INCR transfer.
struct Answer {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    Owned<xcb_get_property_reply_t> reply;
    std::string gathered;

    std::string_view bytes() const {
        if (!reply) {
            return gathered;
        }
        const int length = xcb_get_property_value_length(reply.get());
        return {static_cast<const char*>(xcb_get_property_value(reply.get())),
                static_cast<std::size_t>(std::max(length, 0))};
    }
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
    std::optional<Answer> takeProperty(xcb_atom_t property, Clock::time_point deadline);
    std::optional<Answer> receiveIncrementally(xcb_atom_t property, std::size_t announced);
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
        fail(connection_.broken() ? kBroken : "the owner of the clipboard did not answer in time");
        return std::nullopt;
    }
    if (reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property == XCB_NONE) {
        return std::nullopt;
    }
    std::optional<Answer> answer = takeProperty(property, deadline_);
    if (answer && answer->type == connection_.atom("INCR")) {
        // The size is a lower bound, and some owners (xclip) leave it out.
        const std::string_view size = answer->bytes();
        std::uint32_t announced = 0;
        if (answer->format == 32 && size.size() >= sizeof announced) {
            std::memcpy(&announced, size.data(), sizeof announced);
        }
        return receiveIncrementally(property, announced);
    }
    return answer;
}

// Reads and deletes the property; the deletion is what asks an INCR owner for the next chunk.
std::optional<Answer> Conversion::takeProperty(xcb_atom_t property, Clock::time_point deadline) {
    xcb_connection_t* c = connection_.get();
    Owned<xcb_get_property_reply_t> reply = replyBefore<xcb_get_property_reply_t>(
        c,
        xcb_get_property(c, 1, connection_.window(), property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         UINT32_MAX / 4),
        deadline);
    if (!reply) {
        fail(connection_.broken() ? kBroken : "the X server did not give the answer in time");
        return std::nullopt;
    }
    Answer answer;
    answer.type = reply->type;
    answer.format = reply->format;
    answer.reply = std::move(reply);
    return answer;
}

std::optional<Answer> Conversion::receiveIncrementally(xcb_atom_t property, std::size_t announced) {
    if (announced > kReadCap) {
        fail("the owner of the clipboard offered more than the 512 MiB that one read takes");
        return std::nullopt;
    }
    Answer whole;
    // The announced size is a lower bound; what comes beyond it grows the buffer as it comes.
    whole.gathered.reserve(announced);
    const Clock::time_point start = Clock::now();
    for (bool first = true;; first = false) {
        // A transfer that keeps coming is not cut by the read's deadline, a trickle is.
        const auto earned =
            std::chrono::milliseconds(whole.gathered.size() * 1000 / kSlowestIncrRate);
        const Clock::time_point deadline =
            std::min(Clock::now() + kIncrStallLimit, std::max(deadline_, start + earned));
        const Event event = connection_.waitFor(
            [&](const xcb_generic_event_t& e) {
                if (eventType(e) != XCB_PROPERTY_NOTIFY) {
                    return false;
                }
                const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(e);
                return notify.window == connection_.window() && notify.atom == property &&
                       notify.state == XCB_PROPERTY_NEW_VALUE;
            },
            deadline);
        if (!event) {
            fail(connection_.broken() ? kBroken
                                      : "the owner of the clipboard stopped sending its answer");
            return std::nullopt;
        }
        const std::optional<Answer> chunk = takeProperty(property, deadline);
        if (!chunk) {
            return std::nullopt;
        }
        const std::string_view bytes = chunk->bytes();
        if (bytes.empty()) {
            return whole;
        }
        if (bytes.size() > kReadCap - whole.gathered.size()) {
            fail("the owner of the clipboard sent more than the 512 MiB that one read takes");
            return std::nullopt;
        }
        if (first) {
            whole.type = chunk->type;
            whole.format = chunk->format;
        }
        whole.gathered.append(bytes);
    }
}

std::vector<xcb_atom_t> targetsOf(const Answer& answer, SelectionConnection& connection) {
    const bool atoms = answer.type == XCB_ATOM_ATOM || answer.type == connection.atom("TARGETS");
    if (!atoms || answer.format != 32) {
        return {};
    }
    const std::string_view bytes = answer.bytes();
    std::vector<xcb_atom_t> targets(bytes.size() / sizeof(xcb_atom_t));
    std::memcpy(targets.data(), bytes.data(), targets.size() * sizeof(xcb_atom_t));
    return targets;
}

// What the owner's answer holds as UTF-8 text, read by its type: a target's own name stands for
// the encoding the target names. None for an answer that is not text.
std::optional<std::string> textOf(const std::string& target, Answer& answer,
                                  SelectionConnection& connection) {
    if (answer.format != 8) {
        return std::nullopt;
    }
    const std::string_view bytes = answer.bytes();
    const bool latin1 = answer.type == connection.atom(kString) ||
                        (answer.type == connection.atom(target) && target == kString);
    // Compound text without escape sequences is Latin-1; with them, it is none of ours.
    const bool plainCompound = answer.type == connection.atom(kCompoundText) &&
                               bytes.find('\x1b') == std::string_view::npos;
    if (latin1 || plainCompound) {
        return utf8FromLatin1(bytes);
    }
    const bool utf8 =
        answer.type == connection.atom(kUtf8String) || answer.type == connection.atom(target);
    if (!utf8) {
        return std::nullopt;
    }
    if (platform::isValidUtf8(bytes)) {
        // Gathered from chunks, the text is handed on as it is; from one property, copied once.
        return answer.reply ? std::string(bytes) : std::move(answer.gathered);
    }
    // TEXT that names no encoding is in the owner's: Latin-1 when it is not UTF-8.
    if (target == kTextTarget && answer.type == connection.atom(kTextTarget)) {
        return utf8FromLatin1(bytes);
    }
    return std::nullopt;
}

// The first answer that turns into a value, trying the preferred target alone first and the
// others only among those the owner offers. A failure ends the read.
template <class T, class Decode>
ReadResult<T> readFirst(SelectionConnection& connection, std::initializer_list<const char*> order,
                        Decode decode) {
    Conversion conversion(connection);
    const auto attempt = [&](const char* target) -> std::optional<T> {
        std::optional<Answer> answer = conversion.convert(connection.atom(target));
        return answer ? decode(target, *answer) : std::nullopt;
    };
    if (std::optional<T> value = attempt(*order.begin())) {
        return {std::move(value), {}};
    }
    if (!conversion.failure().empty()) {
        return {std::nullopt, conversion.failure()};
    }
    const std::optional<Answer> targets = conversion.convert(connection.atom("TARGETS"));
    const std::vector<xcb_atom_t> offered =
        targets ? targetsOf(*targets, connection) : std::vector<xcb_atom_t>{};
    for (auto name = order.begin() + 1; name != order.end(); ++name) {
        if (std::find(offered.begin(), offered.end(), connection.atom(*name)) == offered.end()) {
            continue;
        }
        if (std::optional<T> value = attempt(*name)) {
            return {std::move(value), {}};
        }
        if (!conversion.failure().empty()) {
            break;
        }
    }
    return {std::nullopt, conversion.failure()};
}

// A file list's answer is text of the target's type, or of a text type, in format 8.
bool isFileList(const char* target, const Answer& answer, SelectionConnection& connection) {
    const bool text = answer.type == connection.atom(target) ||
                      answer.type == connection.atom(kUtf8String) ||
                      answer.type == connection.atom(kString);
    return text && answer.format == 8;
}

}  // namespace

ReadResult<std::string> readText(SelectionConnection& connection) {
    return readFirst<std::string>(
        connection, {kUtf8String, kTextPlainUtf8, kTextTarget, kString, kTextPlain},
        [&](const char* target, Answer& answer) { return textOf(target, answer, connection); });
}

ReadResult<std::vector<std::string>> readUris(SelectionConnection& connection) {
    return readFirst<std::vector<std::string>>(
        connection, {kUriList, kGnomeCopiedFiles},
        [&](const char* target, Answer& answer) -> std::optional<std::vector<std::string>> {
            if (!isFileList(target, answer, connection)) {
                return std::nullopt;
            }
            const std::string_view bytes = answer.bytes();
            return std::string_view(target) == kUriList ? parseUriList(bytes)
                                                        : parseGnomeCopiedFiles(bytes);
        });
}

ReadResult<std::string> readFilePaths(SelectionConnection& connection) {
    return readFirst<std::string>(
        connection, {kUriList, kGnomeCopiedFiles},
        [&](const char* target, Answer& answer) -> std::optional<std::string> {
            if (!isFileList(target, answer, connection)) {
                return std::nullopt;
            }
            return std::string_view(target) == kUriList
                       ? filePathsOfUriList(answer.bytes())
                       : filePathsOfGnomeCopiedFiles(answer.bytes());
        });
}

}  // namespace tovra::x11::clipboard
