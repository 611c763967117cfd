/*
 * Builds the type-and-bytes pairs a text or file copy is offered as, reads two file-list formats
 * back into URIs, and packs contents and commands into length-prefixed bytes. The encoders write
 * little-endian lengths through appendLength. decodeRepresentations undoes encodeRepresentations
 * with takeLength and take, which consume the front of one view as they go, so their calls must
 * follow the order in which the fields were written.
 */
#include "ClipboardFormats.h"

#include <cstdint>

namespace tovra::wayland::clipboard {

namespace {

template <std::size_t Bytes>
void appendLength(std::string& out, std::uint64_t value) {
    // Lowest byte first: with Bytes = 4, the value 300 (0x12C) is written as 2C 01 00 00. Bits
    // above the width are dropped, so a 4-byte length needs a value below 2^32.
    for (std::size_t i = 0; i < Bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

template <std::size_t Bytes>
std::optional<std::uint64_t> takeLength(std::string_view& bytes) {
    if (bytes.size() < Bytes) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < Bytes; ++i) {
        // The unsigned char cast keeps a byte of 0x80 or more from sign-extending over the higher
        // bits, and widening first makes shifts up to 56 valid.
        value |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    }
    bytes.remove_prefix(Bytes);
    return value;
}

std::optional<std::string> take(std::string_view& bytes, std::uint64_t length) {
    // Checked before anything is copied, so a length larger than what is left fails here and
    // leaves the view as it was.
    if (bytes.size() < length) {
        return std::nullopt;
    }
    std::string taken(bytes.substr(0, length));
    bytes.remove_prefix(length);
    return taken;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> found;
    while (!text.empty()) {
        // Without a newline, end is npos: substr takes the rest and the loop stops before end + 1
        // could wrap to 0. "a\n\nb\r\n" gives "a", "" and "b"; the final newline adds no empty
        // line. The results point into the caller's text.
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        found.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return found;
}

}  // namespace

std::vector<Representation> textRepresentations(const std::string& utf8) {
    return {{kTextPlainUtf8, utf8}, {kTextPlain, utf8}, {kUtf8String, utf8}, {kTextTarget, utf8}};
}

std::vector<Representation> fileRepresentations(const std::vector<std::string>& uris,
                                                const std::vector<std::string>& paths) {
    std::string copied = "copy";
    for (const std::string& uri : uris) {
        copied += "\n" + uri;
    }
    std::string text;
    for (const std::string& path : paths) {
        text += (text.empty() ? "" : "\n") + path;
    }
    std::vector<Representation> representations = {{kUriList, uriList(uris)},
                                                   {kGnomeCopiedFiles, copied}};
    for (Representation& each : textRepresentations(text)) {
        representations.push_back(std::move(each));
    }
    return representations;
}

std::string uriList(const std::vector<std::string>& uris) {
    std::string list;
    for (const std::string& uri : uris) {
        list += uri + "\r\n";
    }
    return list;
}

std::vector<std::string> parseUriList(std::string_view list) {
    std::vector<std::string> uris;
    for (const std::string_view line : lines(list)) {
        if (!line.empty() && line.front() != '#') {
            uris.emplace_back(line);
        }
    }
    return uris;
}

std::vector<std::string> parseGnomeCopiedFiles(std::string_view list) {
    const std::vector<std::string_view> all = lines(list);
    if (all.empty() || (all.front() != "copy" && all.front() != "cut")) {
        return {};
    }
    std::vector<std::string> uris;
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (!all[i].empty()) {
            uris.emplace_back(all[i]);
        }
    }
    return uris;
}

std::string encodeCommand(Command command, std::string_view payload) {
    // The header is this byte and an 8-byte length, so a 5-byte payload makes 14 bytes. An empty
    // payload still carries its zero length.
    std::string out(1, static_cast<char>(command));
    appendLength<8>(out, payload.size());
    out += payload;
    return out;
}

std::string encodeRepresentations(const std::vector<Representation>& representations) {
    std::string out;
    for (const auto& [type, data] : representations) {
        appendLength<4>(out, type.size());
        out += type;
        appendLength<8>(out, data.size());
        out += data;
    }
    return out;
}

std::optional<std::vector<Representation>> decodeRepresentations(std::string_view bytes) {
    std::vector<Representation> representations;
    while (!bytes.empty()) {
        const auto typeLength = takeLength<4>(bytes);
        auto type = typeLength ? take(bytes, *typeLength) : std::nullopt;
        const auto dataLength = type ? takeLength<8>(bytes) : std::nullopt;
        auto data = dataLength ? take(bytes, *dataLength) : std::nullopt;
        // Each step above runs only if the one before it succeeded, so a cut at any field ends up
        // here. Empty input skips the loop and gives an empty list, not a failure.
        if (!data) {
            return std::nullopt;
        }
        representations.emplace_back(std::move(*type), std::move(*data));
    }
    return representations;
}

}  // namespace tovra::wayland::clipboard
