#pragma once
// What the clipboard carries on Wayland, shared by the library's reader and the owner program
// that serves our copies: the MIME types of text and file lists, and the contents as the library
// hands them to the owner program.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::wayland::clipboard {

inline constexpr char kTextPlainUtf8[] = "text/plain;charset=utf-8";
inline constexpr char kTextPlain[] = "text/plain";
inline constexpr char kUtf8String[] = "UTF8_STRING";  // what X clients offer through XWayland
inline constexpr char kString[] = "STRING";
inline constexpr char kTextTarget[] = "TEXT";
inline constexpr char kUriList[] = "text/uri-list";
inline constexpr char kGnomeCopiedFiles[] = "x-special/gnome-copied-files";

// The owner program's file name; it lives in the library's private folder.
inline constexpr char kOwnerProgramName[] = "tovra-wayland-clipboard-owner";

// One offered type and its bytes.
using Representation = std::pair<std::string, std::string>;

// Text: the UTF-8 types every toolkit reads (text/plain is UTF-8 on Wayland).
std::vector<Representation> textRepresentations(const std::string& utf8);
// Files: text/uri-list, x-special/gnome-copied-files, and the paths (one per line) as text.
std::vector<Representation> fileRepresentations(const std::vector<std::string>& uris,
                                                const std::vector<std::string>& paths);

// text/uri-list: one URI per line, each line ended by CR LF.
std::string uriList(const std::vector<std::string>& uris);
// The URIs of a text/uri-list, in order; comment and empty lines skipped, LF alone accepted.
std::vector<std::string> parseUriList(std::string_view list);
// Its URIs; none unless the first line is "copy" or "cut".
std::vector<std::string> parseGnomeCopiedFiles(std::string_view list);

// Library to owner program: a command byte, the payload's length (8 bytes, little-endian), the
// payload. The owner answers each command with one line: "R" when done, else "F" and why.
enum class Command : char {
    kSet = 'S',    // payload: the contents (encodeRepresentations); take the selection with them
    kClear = 'C',  // no payload: give the selection up, leaving it empty
};
inline constexpr std::size_t kCommandHeaderSize = 9;
std::string encodeCommand(Command command, std::string_view payload);

// The contents as the library hands them over: per representation the type's length (4 bytes,
// little-endian), the type, the data's length (8 bytes), the data.
std::string encodeRepresentations(const std::vector<Representation>& representations);
// None when the bytes are not such a sequence.
std::optional<std::vector<Representation>> decodeRepresentations(std::string_view bytes);

}  // namespace tovra::wayland::clipboard
