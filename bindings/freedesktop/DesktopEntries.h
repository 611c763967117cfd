#pragma once
// Desktop entries (the .desktop files of installed applications) as desktop environments find
// them: under applications/ in $XDG_DATA_HOME, then each of $XDG_DATA_DIRS, the first file of an
// id winning. The index is rebuilt when those directories or the user's language change.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ForkSafeMutex.h"

namespace tovra::freedesktop {

struct DesktopEntry {
    std::string id;    // the desktop-file id without ".desktop", e.g. "org.gnome.Nautilus"
    std::string name;  // Name in the user's language when the entry has it, else Name
    std::string icon;  // Icon: a theme icon's name or an absolute path; may be empty
};

class DesktopEntries {
    struct Index;

  public:
    // One call's look at the entries: the folders are checked for changes once, and the index
    // is held (under the lock) while the look lives, however many applications it names.
    class Look {
      public:
        // By id, with or without ".desktop".
        std::optional<DesktopEntry> byId(std::string_view id) const;
        // By the file a window names: a path, or an id.
        std::optional<DesktopEntry> byFile(std::string_view file) const;
        // The entry whose StartupWMClass is the class (then the instance), else whose id is
        // either, ignoring letter case.
        std::optional<DesktopEntry> byWmClass(std::string_view instance,
                                              std::string_view className) const;

      private:
        friend class DesktopEntries;
        explicit Look(DesktopEntries& entries);
        std::unique_lock<common::ForkSafeMutex> lock_;
        const Index& index_;
        std::string locale_;
    };
    Look look();

    // Each a look of its own.
    std::optional<DesktopEntry> byId(std::string_view id) { return look().byId(id); }
    std::optional<DesktopEntry> byFile(std::string_view file) { return look().byFile(file); }
    std::optional<DesktopEntry> byWmClass(std::string_view instance, std::string_view className) {
        return look().byWmClass(instance, className);
    }

  private:
    struct Index {
        std::vector<DesktopEntry> entries;
        std::unordered_map<std::string, std::size_t> byId;  // hidden entries map to npos
        std::unordered_map<std::string, std::size_t> byLowerId;
        std::unordered_map<std::string, std::size_t> byStartupWmClass;
    };
    struct Stamp {
        std::vector<std::string> directories;
        std::vector<std::int64_t> modified;
        std::string locale;
        bool operator==(const Stamp&) const = default;
    };

    const Index& current();  // the caller holds mutex_

    // Held while a look lives (and the folders are read): fork must never catch it held.
    common::ForkSafeMutex mutex_;
    std::optional<Stamp> stamp_;
    Index index_;
};

// The process-wide index.
DesktopEntries& desktopEntries();

// Where applications and icons are installed: $XDG_DATA_HOME, then $XDG_DATA_DIRS, with the
// defaults of the base-directory rules.
std::vector<std::filesystem::path> dataDirectories();

// The variable's value; empty when it is not set.
std::string environment(const char* name);

// A line of a desktop entry or an ini file without the blanks around it (and a CR at its end).
std::string_view trimmed(std::string_view text);

// The whole of a file when it is a regular file of at most maxBytes; nothing for anything else
// (a FIFO, a device, a folder, a link to one, a larger file). Checked on the opened file, which
// is opened without blocking, so that nothing swapped in after a look can hold the caller.
std::optional<std::string> readRegularFile(const std::filesystem::path& file, std::size_t maxBytes);
std::optional<std::vector<std::uint8_t>> readRegularFileBytes(const std::filesystem::path& file,
                                                              std::size_t maxBytes);

// No desktop entry, index.theme or settings.ini is larger than this.
inline constexpr std::size_t kLargestTextFile = 1 << 20;

// Text with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string repairedUtf8(std::string_view bytes);

}  // namespace tovra::freedesktop
