/*
 * Decides where dropped files are saved and collects notes on the settings it passes over.
 * dropFolder tries the folder variable, then the desktop line of user-dirs.dirs in the
 * configuration folder, and falls back to Desktop under the home, or to the home itself when the
 * named desktop is not there. It looks at the disk only through the two functions it is given;
 * read and isDirectory at the end do that work on the real file system. desktopDirectory goes
 * through the lines, value parses one, and shown makes text fit for a note.
 */
#include "support/XDGUserDirs.h"

#include "support/BoundedRead.h"
#include "support/FileDescriptor.h"
#include "support/Unicode.h"
#include "support/XDGConfigHome.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

namespace quenmire::support::XDGUserDirs {

namespace {

constexpr const char* folderVariable = "QUENMIRE_FT_DIR";
constexpr std::string_view assignment = "XDG_DESKTOP_DIR=\"";
// Lines longer than this are cut in notes.
constexpr std::size_t shownScalars = 200;

// `path` without trailing slashes ("/" stays).
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string joined(const std::string& folder, const std::string& name) {
    const auto base = withoutTrailingSlash(folder);
    // Only the root still ends in a slash here; dropping it gives "/Desktop" rather than
    // "//Desktop".
    return (base == "/" ? "" : base) + "/" + name;
}

// The number of bytes of the UTF-8 sequence that begins with `lead`.
std::size_t sequenceLength(unsigned char lead) {
    // Holds only for the lead byte of well-formed UTF-8, which is why shown repairs its text
    // before it calls this.
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 4;
}

} // namespace

DropFolder dropFolder(const Environment& environment, const std::string& home, const Read& read,
                      const IsDirectory& isDirectory) {
    std::vector<std::string> notes;
    if (const auto named = environment.find(folderVariable); named != environment.end()) {
        // A relative or empty value would put files in whatever the working
        // directory happens to be, so it is passed over like a relative
        // XDG_CONFIG_HOME.
        if (named->second.starts_with("/")) return {withoutTrailingSlash(named->second), {}};
        notes.push_back(std::string(folderVariable) + " is not an absolute path (" + shown(named->second) +
                        "), so it is not used: dropped files are never saved in the working directory");
    }
    // The answer whenever the file gives no usable path; unlike a folder the file names, it is
    // returned without a look at whether it exists.
    const auto fallback = joined(home, "Desktop");
    const auto config = configHome(environment, home);
    if (config.ignored)
        notes.push_back(
            "XDG_CONFIG_HOME is not an absolute path (" + *config.ignored +
            "), so it is not used, as the XDG Base Directory Specification says: user-dirs.dirs is "
            "read from " +
            config.path);
    const auto file = config.path + "/user-dirs.dirs";
    const auto contents = read(file);
    if (const auto* unreadable = std::get_if<FileRead::Unreadable>(&contents.value)) {
        notes.push_back("could not read " + file + " (" + unreadable->reason +
                        "), so dropped files are saved in " + fallback);
        return {fallback, notes};
    }
    const auto* text = std::get_if<FileRead::Contents>(&contents.value);
    // A missing file ends here: that is an ordinary state, so it adds no note, unlike an
    // unreadable one.
    if (!text) return {fallback, notes};

    const auto parsed = desktopDirectory(text->text, home);
    for (const auto& line : parsed.ignored)
        notes.push_back(
            "passed over line " + std::to_string(line.number) + " of " + file +
            ", which is not of the form XDG_DESKTOP_DIR=\"$HOME/...\" or XDG_DESKTOP_DIR=\"/...\" "
            "(user-dirs.dirs(5)): " +
            line.text);
    // Ignored lines alone do not decide this: a valid line anywhere in the file still gives a
    // path.
    if (!parsed.path) return {fallback, notes};
    if (isDirectory(*parsed.path)) return {withoutTrailingSlash(*parsed.path), notes};
    notes.push_back(file + " names " + *parsed.path +
                    " as the desktop folder, and it is not there, so dropped files "
                    "are saved in " +
                    home +
                    " -- where xdg-user-dirs-update points a desktop folder that is not "
                    "there at the next login");
    return {withoutTrailingSlash(home), notes};
}

DesktopDirectory desktopDirectory(const std::string& text, const std::string& home) {
    DesktopDirectory found;
    std::size_t start = 0;
    for (std::ptrdiff_t number = 1;; ++number) {
        const auto end = text.find('\n', start);
        const auto line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The name is looked for anywhere in the line, so an indented or exported assignment also
        // reaches value, is refused there and ends up in the notes instead of vanishing.
        if (!line.starts_with("#") && line.find("XDG_DESKTOP_DIR") != std::string::npos) {
            // A later valid line replaces the path found so far; an invalid one leaves it alone.
            if (auto folder = value(line, home))
                found.path = std::move(folder);
            else
                found.ignored.push_back({number, shown(line)});
        }
        // Tested after the line is handled, so a last line without a newline counts too.
        if (end == std::string::npos) return found;
        start = end + 1;
    }
}

// Works on bytes: every character that matters here is ASCII, and the bytes
// of a longer UTF-8 sequence are never ASCII, so this reads as it would scalar
// by scalar.
std::optional<std::string> value(const std::string& line, const std::string& home) {
    // `assignment` includes the opening quote, so what follows starts inside the quotes. A null
    // byte is refused because the path would end there once it is passed on as a C string.
    if (!line.starts_with(assignment) || line.find('\0') != std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(line).substr(assignment.size());
    const bool relative = rest.starts_with("$HOME");
    if (relative) {
        rest.remove_prefix(5);
        // Only a slash or the closing quote may follow, or $HOMEWORK would be read as the home
        // with "WORK" added.
        if (!rest.starts_with("/") && !rest.starts_with("\"")) return std::nullopt;
    } else if (!rest.starts_with("/")) {
        return std::nullopt;
    }
    std::string collected;
    for (std::size_t at = 0;; ++at) {
        // The line ended before its closing quote.
        if (at == rest.size()) return std::nullopt;
        const char c = rest[at];
        if (c == '"') {
            // Nothing may follow the closing quote, not even a space or a carriage return.
            if (at + 1 != rest.size()) return std::nullopt;
            break;
        }
        // A shell would expand these, so unescaped they refuse the line rather than stand for
        // themselves.
        if (c == '$' || c == '`') return std::nullopt;
        if (c == '\\') {
            if (at + 1 == rest.size()) return std::nullopt;
            const char next = rest[++at];
            // As in a shell's double quotes, the backslash disappears only before these four
            // characters: \$ gives $, while \a keeps both.
            if (next != '$' && next != '`' && next != '"' && next != '\\') collected += '\\';
            collected += next;
            continue;
        }
        collected += c;
    }
    // A bare "$HOME" leaves `collected` empty and gives the home itself.
    if (relative) return home + collected;
    // An absolute value holds at least its slash, so this refuses the root written as "/".
    if (collected.size() < 2) return std::nullopt;
    return collected;
}

std::string shown(const std::string& line) {
    // After the repair each sequence is complete, so reading text[at + 1] and stepping by `length`
    // stay inside the text.
    const auto text = support::repairedUTF8(line);
    std::string out;
    std::size_t at = 0;
    for (std::size_t scalars = 0; at < text.size(); ++scalars) {
        // Reached only when a 201st scalar follows, so a line of exactly 200 is shown without the
        // dots.
        if (scalars == shownScalars) return out + "...";
        const auto lead = static_cast<unsigned char>(text[at]);
        const auto length = sequenceLength(lead);
        // The control characters are U+0000 to U+001F and U+007F to U+009F.
        unsigned code = lead;
        // Two-byte sequences are decoded because the controls from U+0080 on take that form: C2 85
        // gives 2 << 6 | 5, which is 0x85. For longer ones `code` stays the lead byte, 0xE0 or
        // more, and matches no control.
        if (length == 2) code = (lead & 0x1FU) << 6 | (static_cast<unsigned char>(text[at + 1]) & 0x3FU);
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F && length <= 2)) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u{%x}", code);
            out += escaped;
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

FileRead read(const std::string& path) {
    struct stat status {};
    // These two errors mean that there is no such file; after any other, such as a refused
    // permission, it may well exist, so it counts as unreadable.
    if (::stat(path.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR
                   ? FileRead{FileRead::Missing{}}
                   : FileRead{FileRead::Unreadable{"its attributes could not be read"}};
    // realpath allocates its result with malloc, so free releases it. The steps below then use the
    // path with its symbolic links resolved.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved || ::stat(resolved.get(), &status) != 0)
        return {FileRead::Unreadable{"its attributes could not be read"}};
    if (!S_ISREG(status.st_mode)) return {FileRead::Unreadable{"it is not a regular file"}};
    const auto tooLarge = FileRead{
        FileRead::Unreadable{"it is larger than " + std::to_string(maximumFileBytes / 1024) + " KiB"}};
    if (static_cast<std::uintmax_t>(status.st_size) > maximumFileBytes) return tooLarge;

    // Should a FIFO have taken the file's place, O_NONBLOCK keeps the open from waiting for a
    // writer; O_NOCTTY keeps a terminal from becoming the controlling one. The fstat below then
    // turns both away.
    const support::FileDescriptor file(::open(resolved.get(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen()) return {FileRead::Unreadable{"it could not be read"}};
    // The file may have been swapped or grown since its size was read.
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return {FileRead::Unreadable{"it is not a regular file"}};
    const auto bytes = readBounded(file.get(), maximumFileBytes);
    if (const auto* failure = std::get_if<BoundedReadFailure>(&bytes))
        return *failure == BoundedReadFailure::tooLarge
                   ? tooLarge
                   : FileRead{FileRead::Unreadable{"it could not be read"}};
    const auto& read = std::get<std::vector<std::uint8_t>>(bytes);
    std::string text(read.begin(), read.end());
    // value compares single bytes and relies on well-formed text, in which no byte of a longer
    // sequence looks like ASCII.
    if (!support::isValidUTF8(text)) return {FileRead::Unreadable{"it is not UTF-8"}};
    return {FileRead::Contents{std::move(text)}};
}

bool isDirectory(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a link to a folder counts as one; a failed call counts as no
    // folder.
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace quenmire::support::XDGUserDirs
