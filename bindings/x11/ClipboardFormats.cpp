/*
 * Converts clipboard contents between the forms that X readers ask for and the byte messages
 * exchanged by the library and the owner program. Text or URIs become Representations, which share
 * their bytes where targets answer alike; both file builders make the two URI lists and then pass
 * the paths to textRepresentations. In the other direction, the list parsers walk the text through
 * forEachLine. Commands and acknowledgements carry explicit lengths in little-endian fields, so
 * writer and reader must change together.
 */
#include "ClipboardFormats.h"

#include <algorithm>
#include <cstring>

#include "Url.h"

namespace tovra::x11::clipboard {

namespace {

// Each line without its LF or CR LF, as a view of the text.
template <class Line>
void forEachLine(std::string_view text, Line line) {
    std::size_t start = 0;
    // The <= also passes on what follows the last LF, even when it is empty: "a\n" gives "a" and
    // "", and an empty text gives one empty line. Callers therefore skip empty lines themselves.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view one = text.substr(start, end - start);
        if (!one.empty() && one.back() == '\r') {
            one.remove_suffix(1);
        }
        line(one);
        start = end + 1;
    }
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    forEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            joined += '\n';
        }
        joined += lines[i];
    }
    return joined;
}

}  // namespace

std::optional<std::string> latin1FromUtf8(std::string_view utf8) {
    std::string latin1;
    latin1.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            latin1 += static_cast<char>(byte);
        } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[++i]);
            // Lead bytes C2 and C3 cover exactly U+0080 to U+00FF. For C3 A9, (3 << 6) | 0x29
            // gives E9. The second byte is masked, not checked, so the input must be well-formed.
            latin1 += static_cast<char>(((byte & 0x03) << 6) | (next & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return latin1;
}

std::string utf8FromLatin1(std::string_view latin1) {
    std::string utf8;
    utf8.reserve(latin1.size());
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // The top two bits go into the lead byte and the low six into the next: E9 becomes C3
            // A9.
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::string uriList(const std::vector<std::string>& uris) {
    std::string list;
    for (const std::string& uri : uris) {
        list += uri;
        list += "\r\n";
    }
    return list;
}

std::vector<std::string> parseUriList(std::string_view list) {
    std::vector<std::string> uris;
    forEachLine(list, [&](std::string_view line) {
        // A NUL names no file: passed on as C text, the entry would name another.
        if (!line.empty() && line.front() != '#' && line.find('\0') == std::string_view::npos) {
            uris.emplace_back(line);
        }
    });
    return uris;
}

std::string gnomeCopiedFiles(const std::vector<std::string>& uris) {
    std::string list = "copy";
    for (const std::string& uri : uris) {
        // The LF goes before each URI, so the list does not end with one, and no URIs at all give
        // just "copy".
        list += '\n';
        list += uri;
    }
    return list;
}

std::vector<std::string> parseGnomeCopiedFiles(std::string_view list) {
    std::vector<std::string> lines = splitLines(list);
    // A cut is read like a copy, and the result does not tell the caller which it was.
    if (lines.empty() || (lines.front() != "copy" && lines.front() != "cut")) {
        return {};
    }
    std::vector<std::string> uris;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i].find('\0') == std::string::npos) {
            uris.push_back(std::move(lines[i]));
        }
    }
    return uris;
}

namespace {

// Appends the URI's path to paths, after a '\n' when paths holds one already.
void appendFilePath(std::string_view uri, std::string& paths) {
    // The length on entry lets a refused URI be undone whole, its separator included, so that no
    // empty line is left among the paths.
    const std::size_t mark = paths.size();
    if (mark != 0) {
        paths += '\n';
    }
    // A NUL names no file: passed on as C text, the entry would name another.
    if (uri.find('\0') != std::string_view::npos || !common::appendFileUrlPath(uri, paths)) {
        paths.resize(mark);
    }
}

}  // namespace

std::string filePathsOfUriList(std::string_view list) {
    std::string paths;
    paths.reserve(list.size());  // decoding only shortens
    forEachLine(list, [&](std::string_view line) {
        if (!line.empty() && line.front() != '#') {
            appendFilePath(line, paths);
        }
    });
    return paths;
}

std::string filePathsOfGnomeCopiedFiles(std::string_view list) {
    std::string paths;
    bool first = true, listed = false;
    forEachLine(list, [&](std::string_view line) {
        if (first) {
            first = false;
            listed = line == "copy" || line == "cut";
            // A list with the wrong first line yields nothing, so no room is reserved for it.
            paths.reserve(listed ? list.size() : 0);
        } else if (listed && !line.empty()) {
            appendFilePath(line, paths);
        }
    });
    return paths;
}

// Thirty-two bytes at a time, as four words of their own: about 1.4x as fast as eight at a time
// (through an array the compiler stores its vectors and reads them back, slower than either).
bool isAscii(std::string_view text) {
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 32 <= text.size(); i += 32) {
        std::uint64_t a = 0, b = 0, c = 0, d = 0;
        // memcpy reads the word from any address, as the text need not be aligned to 8 bytes.
        std::memcpy(&a, text.data() + i, 8);
        std::memcpy(&b, text.data() + i + 8, 8);
        std::memcpy(&c, text.data() + i + 16, 8);
        std::memcpy(&d, text.data() + i + 24, 8);
        seen |= a | b | c | d;
    }
    for (; i < text.size(); ++i) {
        seen |= static_cast<unsigned char>(text[i]);
    }
    // A byte beyond ASCII has its top bit set, and the OR keeps that bit from whichever word held
    // it. The tail's bytes land in the lowest byte, which the mask covers too. A text of 40 bytes
    // takes one round of 32 and then 8 single bytes.
    return (seen & 0x8080808080808080ULL) == 0;
}

std::vector<Representation> textRepresentations(std::string utf8) {
    // ASCII text is its own Latin-1: one buffer answers every target, and no copy is made.
    const bool ascii = isAscii(utf8);
    std::optional<std::string> latin1 = ascii ? std::nullopt : latin1FromUtf8(utf8);
    // The move empties utf8, so the ASCII test and the Latin-1 conversion must come before it.
    const auto shared = std::make_shared<const std::string>(std::move(utf8));
    std::vector<Representation> answers{{kUtf8String, kUtf8String, shared},
                                        {kTextPlainUtf8, kTextPlainUtf8, shared}};
    // latin1 is empty for ASCII text as well, where no conversion was tried, so both conditions
    // are needed.
    if (ascii || latin1) {
        const auto latin1Shared =
            ascii ? shared : std::make_shared<const std::string>(std::move(*latin1));
        // TEXT lets the owner choose: STRING is what every reader understands.
        answers.push_back({kTextTarget, kString, latin1Shared});
        answers.push_back({kString, kString, latin1Shared});
    } else {
        // With a character beyond Latin-1, STRING is not offered at all and TEXT is answered as
        // UTF8_STRING.
        answers.push_back({kTextTarget, kUtf8String, shared});
    }
    return answers;
}

std::vector<Representation> fileRepresentations(const std::vector<std::string>& uris,
                                                const std::vector<std::string>& paths) {
    std::vector<Representation> answers{
        {kUriList, kUriList, std::make_shared<const std::string>(uriList(uris))},
        {kGnomeCopiedFiles, kGnomeCopiedFiles,
         std::make_shared<const std::string>(gnomeCopiedFiles(uris))}};
    for (Representation& text : textRepresentations(joinLines(paths))) {
        answers.push_back(std::move(text));
    }
    return answers;
}

void appendLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    // The lowest byte goes first: 258 in 4 bytes is written as 2, 1, 0, 0.
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

std::uint64_t readLittleEndian(std::string_view in, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
        // higher bytes. The caller must pass at least the given number of bytes.
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    }
    return value;
}

std::string encodeCommandHeader(Command command, std::size_t payloadSize) {
    std::string header;
    header += static_cast<char>(command);
    // All 8 bytes are written, so kPayloadOnPipe, which a caller may set in the size's top bit,
    // reaches the owner program. With the command byte this makes kCommandHeaderSize.
    appendLittleEndian(header, payloadSize, 8);
    return header;
}

std::string encodeCommand(Command command, std::string_view payload) {
    std::string message = encodeCommandHeader(command, payload.size());
    message += payload;
    return message;
}

std::vector<Representation> fileRepresentationsOfPayload(std::string_view payload) {
    const std::size_t count =
        static_cast<std::size_t>(std::count(payload.begin(), payload.end(), '\0')) + 1;
    std::string list, copied = "copy", paths;
    // Each URI's NUL becomes CR LF, one byte more. For "a" and "b", each with its NUL, the payload
    // is 4 bytes and count is 3: 7 bytes are reserved and 6 used.
    list.reserve(payload.size() + count);
    copied.reserve(copied.size() + payload.size() + 1);
    paths.reserve(payload.size());
    for (std::size_t start = 0; start < payload.size();) {
        // Without a final NUL, find returns npos, the largest value, and min turns it into the
        // payload's end.
        const std::size_t end = std::min(payload.find('\0', start), payload.size());
        const std::string_view uri = payload.substr(start, end - start);
        list.append(uri).append("\r\n");
        copied.append(1, '\n').append(uri);
        // The position tells the first URI from the others; paths could still be empty after an
        // empty first URI.
        if (start > 0) {
            paths += '\n';
        }
        if (!common::appendFileUrlPath(uri, paths)) {
            paths.append(uri);
        }
        start = end + 1;
    }
    std::vector<Representation> answers{
        {kUriList, kUriList, std::make_shared<const std::string>(std::move(list))},
        {kGnomeCopiedFiles, kGnomeCopiedFiles,
         std::make_shared<const std::string>(std::move(copied))}};
    for (Representation& text : textRepresentations(std::move(paths))) {
        answers.push_back(std::move(text));
    }
    return answers;
}

std::string encodeUris(const std::vector<std::string>& uris) {
    std::string payload;
    for (const std::string& uri : uris) {
        payload += uri;
        payload += '\0';
    }
    return payload;
}

std::vector<std::string> decodeUris(std::string_view payload) {
    std::vector<std::string> uris;
    std::size_t start = 0;
    // Here < is right, unlike in forEachLine: the NUL ends a URI, so the one after the last URI
    // must not start another, empty one. An empty payload gives no URIs.
    while (start < payload.size()) {
        std::size_t end = payload.find('\0', start);
        if (end == std::string_view::npos) {
            end = payload.size();
        }
        uris.emplace_back(payload.substr(start, end - start));
        start = end + 1;
    }
    return uris;
}

std::string encodeAcknowledgement(const Acknowledgement& acknowledgement) {
    std::string message;
    message += acknowledgement.done ? '\1' : '\0';
    appendLittleEndian(message, acknowledgement.owner, 4);
    appendLittleEndian(message, acknowledgement.timestamp, 4);
    // The length has a single byte, so a longer reason is cut to 255 bytes.
    const std::size_t length = std::min<std::size_t>(acknowledgement.reason.size(), 255);
    message += static_cast<char>(length);
    message.append(acknowledgement.reason, 0, length);
    return message;
}

std::optional<std::pair<Acknowledgement, std::size_t>> decodeAcknowledgement(
    std::string_view bytes) {
    // The bytes may come in pieces, so too few are no error: the caller keeps them and tries again
    // when more have arrived.
    if (bytes.size() < kAcknowledgementHeaderSize) {
        return std::nullopt;
    }
    // Byte 9 follows the status (0), the owner (1 to 4) and the timestamp (5 to 8). Read as
    // unsigned, a length above 127 does not turn negative. A reason of 21 bytes makes a message of
    // 31.
    const std::size_t length = static_cast<unsigned char>(bytes[9]);
    if (bytes.size() < kAcknowledgementHeaderSize + length) {
        return std::nullopt;
    }
    Acknowledgement acknowledgement;
    acknowledgement.done = bytes[0] == '\1';
    acknowledgement.owner = static_cast<std::uint32_t>(readLittleEndian(bytes.substr(1), 4));
    acknowledgement.timestamp = static_cast<std::uint32_t>(readLittleEndian(bytes.substr(5), 4));
    acknowledgement.reason = std::string(bytes.substr(kAcknowledgementHeaderSize, length));
    // The length returned tells the caller how much to remove, since the next acknowledgement may
    // follow directly.
    return std::pair{std::move(acknowledgement), kAcknowledgementHeaderSize + length};
}

}  // namespace tovra::x11::clipboard
