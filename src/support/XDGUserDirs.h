#pragma once

#include "support/Environment.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenmire::support {

// Which folder the Linux edition saves dropped files into, following the
// XDG user-directories convention: "QUENMIRE_FT_DIR" first, then the
// XDG_DESKTOP_DIR entry of the user's user-dirs.dirs, then the home folder's
// Desktop. It never fails: every oddity becomes a note, a sentence for the
// server's log (without a final full stop), and the choice falls back to a
// sound folder.
//
// The decision is pure: the file reading and the directory test come in as
// operations, whose production forms are `read` and `isDirectory`. Any
// thread may call these functions.
namespace XDGUserDirs {

// The chosen folder (a path without a trailing "/") and the notes, in
// order; no notes when nothing was odd.
struct DropFolder {
    std::string folder;
    std::vector<std::string> notes;
    bool operator==(const DropFolder&) const = default;
};

// The outcome of reading a text file.
struct FileRead {
    // The whole file, valid UTF-8.
    struct Contents {
        std::string text;
        bool operator==(const Contents&) const = default;
    };
    // A short lower-case reason, written into a note.
    struct Unreadable {
        std::string reason;
        bool operator==(const Unreadable&) const = default;
    };
    // No file at the path.
    struct Missing {
        bool operator==(const Missing&) const = default;
    };
    std::variant<Contents, Unreadable, Missing> value;
    bool operator==(const FileRead&) const = default;
};

// A line of user-dirs.dirs that names the desktop folder unacceptably.
struct IgnoredLine {
    // 1-based.
    std::ptrdiff_t number = 0;
    // As `shown` prints it.
    std::string text;
    bool operator==(const IgnoredLine&) const = default;
};

// The desktop folder a user-dirs.dirs names, and the lines passed over.
struct DesktopDirectory {
    std::optional<std::string> path;
    std::vector<IgnoredLine> ignored;
    bool operator==(const DesktopDirectory&) const = default;
};

using Read = std::function<FileRead(const std::string& path)>;
using IsDirectory = std::function<bool(const std::string& path)>;

// The largest user-dirs.dirs that is read.
inline constexpr std::size_t maximumFileBytes = 65536;

// Reads a file of at most 64 KiB as UTF-8 (symbolic links followed).
FileRead read(const std::string& path);
// True only when a directory is at `path` (symbolic links followed).
bool isDirectory(const std::string& path);

// The drop folder for `environment` and the home folder `home`.
DropFolder dropFolder(const Environment& environment, const std::string& home,
                      const Read& read = XDGUserDirs::read,
                      const IsDirectory& isDirectory = XDGUserDirs::isDirectory);

// The parse of a user-dirs.dirs text; the last acceptable line wins.
DesktopDirectory desktopDirectory(const std::string& text, const std::string& home);

// The folder that one line assigns to XDG_DESKTOP_DIR, or none when the line
// is not acceptable.
std::optional<std::string> value(const std::string& line, const std::string& home);

// A line's printable form for a note: at most 200 characters, control
// characters as "\u{9}", and "..." when cut.
std::string shown(const std::string& line);

} // namespace XDGUserDirs

} // namespace quenmire::support
