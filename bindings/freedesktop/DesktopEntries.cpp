/*
 * Indexes the .desktop files below each data directory's applications/ folder and answers lookups
 * by id, by file and by window class. A Look locks the mutex and calls current(), which compares a
 * stamp of folder times and message language with the stored one and rescans when they differ. The
 * lookups then go through hash maps whose values are positions in one entries vector, and hand out
 * copies that outlive the look. The same parser serves the scan and a file named by path. The
 * file, environment and trimming helpers near the end also serve the icon theme code.
 */
#include "DesktopEntries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include "Utf8.h"

namespace tovra::freedesktop {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".desktop";
// Stands in byId for an id whose file was found but is not usable. That differs from an absent id:
// it still blocks files of the same id in later directories.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Empty parts are dropped, so "/a::/b:" gives "/a" and "/b". The last part ends at list.size(),
// which moves start past the end and stops the loop.
std::vector<std::string> splitColons(const std::string& list) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t colon = std::min(list.find(':', start), list.size());
        if (colon > start) {
            parts.push_back(list.substr(start, colon - start));
        }
        start = colon + 1;
    }
    return parts;
}

std::string lowered(std::string_view text) {
    std::string lower(text);
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string withoutSuffix(std::string_view id) {
    // The comparison is strict, so a text that is just ".desktop" is kept rather than becoming an
    // empty id.
    if (id.size() > kSuffix.size() && id.substr(id.size() - kSuffix.size()) == kSuffix) {
        id.remove_suffix(kSuffix.size());
    }
    return std::string(id);
}

// The language of messages as the C library chooses it.
std::string messagesLocale() {
    // The first variable with a non-empty value decides; one set to an empty string counts as
    // unset.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = environment(name);
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}

// The Name[...] keys to try, most specific first: lang_COUNTRY@MODIFIER, lang_COUNTRY,
// lang@MODIFIER, lang.
std::vector<std::string> localeKeys(const std::string& locale) {
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return {};
    }
    std::string rest = locale;
    std::string modifier;
    // The modifier is cut before the charset, because erasing from the dot would take it along.
    // For "de_AT.UTF-8@euro" the pieces are "de", "_AT" and "@euro", and the keys become
    // de_AT@euro, de_AT, de@euro, de.
    if (const std::size_t at = rest.find('@'); at != std::string::npos) {
        modifier = rest.substr(at);
        rest.erase(at);
    }
    if (const std::size_t dot = rest.find('.'); dot != std::string::npos) {
        rest.erase(dot);
    }
    std::string country;
    if (const std::size_t underscore = rest.find('_'); underscore != std::string::npos) {
        country = rest.substr(underscore);
        rest.erase(underscore);
    }
    std::vector<std::string> keys;
    if (!country.empty() && !modifier.empty()) {
        keys.push_back(rest + country + modifier);
    }
    if (!country.empty()) {
        keys.push_back(rest + country);
    }
    if (!modifier.empty()) {
        keys.push_back(rest + modifier);
    }
    keys.push_back(rest);
    return keys;
}

// The escapes of string values: \s \n \t \r \\.
std::string unescaped(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's':
                text += ' ';
                break;
            case 'n':
                text += '\n';
                break;
            case 't':
                text += '\t';
                break;
            case 'r':
                text += '\r';
                break;
            // Covers the doubled backslash, and any other escaped character: the backslash goes
            // and the character stays, so "\;" gives ";".
            default:
                text += value[i];
                break;
        }
    }
    return text;
}

struct ParsedEntry {
    DesktopEntry entry;
    std::string startupWmClass;
    bool usable = false;  // an application that is not hidden
};

// Reads one file into an entry. A file that cannot be read, or lacks what an application needs,
// comes back with usable false and not as an error, so callers must test that flag first.
ParsedEntry parseFile(const fs::path& file, std::string id,
                      const std::vector<std::string>& localeKeys) {
    ParsedEntry parsed;
    parsed.entry.id = std::move(id);
    const std::optional<std::string> contents = readRegularFile(file, kLargestTextFile);
    if (!contents) {
        return parsed;
    }
    std::istringstream in(*contents);
    std::string type, name, hidden;
    // Lower is better, and localeKeys.size() means no localized name has been taken yet.
    std::size_t bestLocale = localeKeys.size();  // index of the Name[...] key taken
    bool inMainGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        if (text.front() == '[') {
            // Groups ahead of [Desktop Entry] are skipped; the next group header after it ends the
            // reading.
            if (inMainGroup) {
                break;  // only the first group describes the application
            }
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = text.find('=');
        if (!inMainGroup || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trimmed(text.substr(0, equals));
        // Trimming comes before unescaping, so a blank written as \s at either end of the value
        // survives.
        const std::string value = unescaped(trimmed(text.substr(equals + 1)));
        if (key == "Type") {
            type = value;
        } else if (key == "Name") {
            name = value;
        } else if (key == "Icon") {
            parsed.entry.icon = value;
        } else if (key == "StartupWMClass") {
            parsed.startupWmClass = value;
        } else if (key == "Hidden") {
            hidden = value;
        } else if (key.starts_with("Name[") && key.ends_with("]")) {
            // Both tests passing means at least the six characters of "Name[]", so the subtraction
            // cannot wrap. "Name[de]" has 8 characters, and substr(5, 2) gives "de".
            const std::string_view language = key.substr(5, key.size() - 6);
            // Tries just the keys better than the one already taken, which makes the order of
            // lines irrelevant. With keys de_AT, de: Name[de] sets 1 and a later Name[de_AT] sets
            // 0; in reverse order, Name[de] is no longer compared.
            for (std::size_t k = 0; k < bestLocale; ++k) {
                if (language == localeKeys[k]) {
                    bestLocale = k;
                    parsed.entry.name = value;
                    break;
                }
            }
        }
    }
    if (bestLocale == localeKeys.size()) {
        parsed.entry.name = name;
    }
    // The plain Name is required even when a localized one was taken. Hidden counts only when
    // spelled exactly "true".
    parsed.usable = type == "Application" && hidden != "true" && !name.empty();
    return parsed;
}

std::int64_t modifiedTime(const std::string& directory) {
    struct stat status {};
    // A missing folder gives -1, so its later creation changes the stamp and leads to a rescan.
    if (stat(directory.c_str(), &status) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// A file's id: its path below applications/ with '/' turned into '-'.
std::string idOf(const fs::path& relative) {
    std::string id = relative.generic_string();
    std::replace(id.begin(), id.end(), '/', '-');
    return withoutSuffix(id);
}

}  // namespace

namespace {

// Closes the descriptor on every way out of the reading function; a failed open leaves a negative
// fd, which is not closed.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

template <class Container>
std::optional<Container> readRegular(const fs::path& file, std::size_t maxBytes) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The fstat below looks at this same descriptor,
    // so the type and size belong to what is read.
    const Descriptor opened{open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    struct stat status {};
    if (opened.fd < 0 || fstat(opened.fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
        return std::nullopt;
    }
    // Allocated after the size test, so maxBytes bounds the memory too. A file that grows
    // meanwhile is read up to the size seen by fstat.
    Container bytes(static_cast<std::size_t>(status.st_size), 0);
    std::size_t got = 0;
    // One read may deliver less than asked, so it is repeated from the offset reached; a call
    // interrupted by a signal is retried.
    while (got < bytes.size()) {
        const ssize_t n = read(opened.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // shrank meanwhile: what is there
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

std::optional<std::string> readRegularFile(const fs::path& file, std::size_t maxBytes) {
    return readRegular<std::string>(file, maxBytes);
}

std::optional<std::vector<std::uint8_t>> readRegularFileBytes(const fs::path& file,
                                                              std::size_t maxBytes) {
    return readRegular<std::vector<std::uint8_t>>(file, maxBytes);
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The result is a view into the caller's text, which must outlive it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<fs::path> dataDirectories() {
    std::vector<fs::path> directories;
    std::string home = environment("XDG_DATA_HOME");
    // With neither XDG_DATA_HOME nor HOME set there is no per-user directory, and the list starts
    // with the system ones. Its order is the order of precedence for callers.
    if (home.empty() && !environment("HOME").empty()) {
        home = environment("HOME") + "/.local/share";
    }
    if (!home.empty()) {
        directories.emplace_back(home);
    }
    std::string system = environment("XDG_DATA_DIRS");
    if (system.empty()) {
        system = "/usr/local/share:/usr/share";
    }
    for (const std::string& directory : splitColons(system)) {
        directories.emplace_back(directory);
    }
    return directories;
}

const DesktopEntries::Index& DesktopEntries::current() {
    // The stamp is taken before the scan: a change made to these folders while they are read gives
    // a different time on the next call, which then rescans.
    Stamp stamp;
    for (const fs::path& data : dataDirectories()) {
        stamp.directories.push_back((data / "applications").string());
        stamp.modified.push_back(modifiedTime(stamp.directories.back()));
    }
    stamp.locale = messagesLocale();
    // An empty stamp_ equals no stamp, so the first call builds the index. The locale is part of
    // the stamp because names are chosen while parsing.
    if (stamp_ == stamp) {
        return index_;
    }
    // Built aside and moved in at the end, so an exception during the scan leaves the previous
    // index and stamp in place.
    Index index;
    const std::vector<std::string> keys = localeKeys(stamp.locale);
    for (const std::string& directory : stamp.directories) {
        std::error_code error;
        fs::recursive_directory_iterator files(directory, error), end;
        // A folder that cannot be opened sets error, and the loop is passed over without throwing.
        for (; !error && files != end; files.increment(error)) {
            if (files->path().extension() != kSuffix || !files->is_regular_file(error)) {
                continue;
            }
            std::string id = idOf(files->path().lexically_relative(directory));
            if (index.byId.contains(id)) {
                continue;  // an earlier directory's file of this id wins, hidden or not
            }
            ParsedEntry parsed = parseFile(files->path(), id, keys);
            if (!parsed.usable) {
                index.byId.emplace(std::move(id), kNone);
                continue;
            }
            // The position the entry will have once pushed below. It is taken before the push, and
            // the maps rely on entries not being reordered or removed afterwards.
            const std::size_t at = index.entries.size();
            index.byId.emplace(id, at);
            // emplace keeps an existing key, so of two ids differing in letter case, or two
            // entries with one StartupWMClass, the first scanned wins.
            index.byLowerId.emplace(lowered(id), at);
            if (!parsed.startupWmClass.empty()) {
                index.byStartupWmClass.emplace(parsed.startupWmClass, at);
            }
            index.entries.push_back(std::move(parsed.entry));
        }
    }
    index_ = std::move(index);
    stamp_ = std::move(stamp);
    return index_;
}

DesktopEntries::Look::Look(DesktopEntries& entries)
    : lock_(entries.mutex_), index_(entries.current()), locale_(entries.stamp_->locale) {}

DesktopEntries::Look DesktopEntries::look() {
    return Look(*this);
}

std::optional<DesktopEntry> DesktopEntries::Look::byId(std::string_view id) const {
    const auto found = index_.byId.find(withoutSuffix(id));
    // A hidden or unusable entry looks the same to the caller as an unknown id.
    if (found == index_.byId.end() || found->second == kNone) {
        return std::nullopt;
    }
    return index_.entries[found->second];
}

std::optional<DesktopEntry> DesktopEntries::Look::byFile(std::string_view file) const {
    if (!file.starts_with("/")) {
        return byId(file);
    }
    // Another client names the file: only a regular desktop file is read (a FIFO would block).
    const fs::path path(file);
    std::error_code error;
    if (path.extension() != kSuffix || !fs::is_regular_file(path, error)) {
        return std::nullopt;
    }
    // Parsed afresh, so a file outside the indexed folders works too. The id comes from the file
    // name alone, without its folders.
    ParsedEntry parsed =
        parseFile(path, withoutSuffix(path.filename().string()), localeKeys(locale_));
    if (!parsed.usable) {
        return std::nullopt;
    }
    return parsed.entry;
}

std::optional<DesktopEntry> DesktopEntries::Look::byWmClass(std::string_view instance,
                                                            std::string_view className) const {
    // Two full passes, so an instance matching a StartupWMClass, compared by exact case, beats a
    // class name that matches an id. Neither map holds kNone, so the positions are used unchecked.
    for (const std::string_view name : {className, instance}) {
        const auto found = index_.byStartupWmClass.find(std::string(name));
        if (!name.empty() && found != index_.byStartupWmClass.end()) {
            return index_.entries[found->second];
        }
    }
    for (const std::string_view name : {className, instance}) {
        const auto found = index_.byLowerId.find(lowered(name));
        if (!name.empty() && found != index_.byLowerId.end()) {
            return index_.entries[found->second];
        }
    }
    return std::nullopt;
}

DesktopEntries& desktopEntries() {
    static DesktopEntries entries;
    return entries;
}

std::string repairedUtf8(std::string_view bytes) {
    if (platform::isValidUtf8(bytes)) {
        return std::string(bytes);
    }
    std::string text;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // The longest well-formed sequence starting here, if any.
        std::size_t length = 0;
        // Four bytes is the longest UTF-8 character, and trying longer pieces first avoids
        // splitting one: in "abcé" (5 bytes) the first 4 end inside é, so "abc" is taken, then é
        // whole.
        for (std::size_t k = std::min<std::size_t>(4, bytes.size() - i); k > 0; --k) {
            if (platform::isValidUtf8(bytes.substr(i, k))) {
                length = k;
                break;
            }
        }
        // Advancing by one byte gives each bad byte its own U+FFFD: "a", 0xFF, "b" becomes "a",
        // U+FFFD, "b".
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            ++i;
        } else {
            text.append(bytes.substr(i, length));
            i += length;
        }
    }
    return text;
}

}  // namespace tovra::freedesktop
