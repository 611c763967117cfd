#pragma once
// What the CLIPBOARD selection carries on X, shared by the library's reader and the owner program
// that serves our copies: the text and file representations, and the messages between the
// library and the owner program.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::x11::clipboard {

inline constexpr char kUtf8String[] = "UTF8_STRING";
inline constexpr char kString[] = "STRING";
inline constexpr char kTextTarget[] = "TEXT";
inline constexpr char kTextPlainUtf8[] = "text/plain;charset=utf-8";
inline constexpr char kTextPlain[] = "text/plain";
inline constexpr char kCompoundText[] = "COMPOUND_TEXT";
inline constexpr char kUriList[] = "text/uri-list";
inline constexpr char kGnomeCopiedFiles[] = "x-special/gnome-copied-files";

// The owner program's file name; it lives in the library's own directory.
inline constexpr char kOwnerProgramName[] = "tovra-clipboard-owner";

// The Latin-1 bytes of well-formed UTF-8 text; none when a character lies beyond U+00FF.
std::optional<std::string> latin1FromUtf8(std::string_view utf8);
std::string utf8FromLatin1(std::string_view latin1);
// Whether every byte is ASCII (text that is its own Latin-1).
bool isAscii(std::string_view text);

// text/uri-list: one URI per line, each line ended by CR LF.
std::string uriList(const std::vector<std::string>& uris);
// The URIs of a text/uri-list, in order; comment lines and empty lines skipped, LF alone accepted.
std::vector<std::string> parseUriList(std::string_view list);
// x-special/gnome-copied-files: "copy", then one URI per line.
std::string gnomeCopiedFiles(const std::vector<std::string>& uris);
// Its URIs; none unless the first line is "copy" or "cut".
std::vector<std::string> parseGnomeCopiedFiles(std::string_view list);
// The paths of the file URLs among the URIs of either list, in order, decoded and joined by
// '\n' in one pass: what the URIs' urlPath gives for each that isFileUrl, without a copy of each.
std::string filePathsOfUriList(std::string_view list);
std::string filePathsOfGnomeCopiedFiles(std::string_view list);

// One conversion the owner answers: the target asked for, the type of the answer and its bytes
// (shared between the targets that answer alike, and with the transfers under way).
struct Representation {
    std::string target;
    std::string type;
    std::shared_ptr<const std::string> data;
};

// Text: UTF8_STRING, text/plain;charset=utf-8, TEXT, and STRING when the text is Latin-1.
std::vector<Representation> textRepresentations(std::string utf8);
// Files: text/uri-list, x-special/gnome-copied-files, and the paths (one per line) as text.
std::vector<Representation> fileRepresentations(const std::vector<std::string>& uris,
                                                const std::vector<std::string>& paths);
// The same from encodeUris's payload in one pass, no string per URI: each URI's text form is its
// decoded path, or the URI itself when it is not a local file's.
std::vector<Representation> fileRepresentationsOfPayload(std::string_view payload);

// Library to owner: a command byte, the payload's length (8 bytes, little-endian), the payload.
enum class Command : char {
    kSetText = 'T',   // payload: UTF-8 text
    kSetFiles = 'F',  // payload: the URIs, each followed by a NUL byte
    kClear = 'C',     // no payload: give the selection up
};
inline constexpr std::size_t kCommandHeaderSize = 9;
// Set in the length of a command whose payload comes on the owner program's pipe (fd 3), spliced
// from the host's own pages, instead of after the header.
inline constexpr std::uint64_t kPayloadOnPipe = std::uint64_t{1} << 63;
std::string encodeCommand(Command command, std::string_view payload);
// The header alone, for a payload sent from where it lies.
std::string encodeCommandHeader(Command command, std::size_t payloadSize);
std::string encodeUris(const std::vector<std::string>& uris);
std::vector<std::string> decodeUris(std::string_view payload);

// Owner to library, one per command: whether it was done, the selection's new owner (our window,
// or none after a clear) and the server time of the change, or the reason it failed.
struct Acknowledgement {
    bool done = false;
    std::uint32_t owner = 0;
    std::uint32_t timestamp = 0;
    std::string reason;
};
// The reason of a text command refused because its bytes are not UTF-8 (nothing changed).
inline constexpr char kNotUtf8Reason[] = "the text is not UTF-8";
// A status byte, owner and timestamp (4 bytes each, little-endian), a length byte, the reason.
inline constexpr std::size_t kAcknowledgementHeaderSize = 10;
std::string encodeAcknowledgement(const Acknowledgement& acknowledgement);
// The acknowledgement at the start of bytes and its length; none while it is incomplete.
std::optional<std::pair<Acknowledgement, std::size_t>> decodeAcknowledgement(
    std::string_view bytes);

// Little-endian fields of the messages.
void appendLittleEndian(std::string& out, std::uint64_t value, int bytes);
std::uint64_t readLittleEndian(std::string_view in, int bytes);

}  // namespace tovra::x11::clipboard
