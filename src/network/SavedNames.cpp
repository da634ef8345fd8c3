/*
 * Turns the name sent with a dropped file into one that can be stored, and tells whether a path
 * lies directly in a folder. A sent name is cut to its last path piece, refused if it holds
 * forbidden characters, shortened until a fit test accepts its saved form, then checked again,
 * because the mapping to that form may have changed it. Names that cannot be used become
 * `fallbackName`. No state is shared between calls.
 */
#include "network/SavedNames.h"

#include "network/DropFolder.h"
#include "network/NameRoom.h"
#include "support/Unicode.h"

#include <algorithm>
#include <filesystem>

namespace quenmire::network::SavedNames {

namespace {

// Bidirectional controls can make a name display in another order than it is stored.
bool isForbidden(char32_t c) {
    bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    bool bidirectional = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    return control || bidirectional;
}

bool isDotOrSpaceOnly(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || c == ' '; });
}

void trimTrailingDotsAndSpaces(std::string& text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' '))
        text.pop_back();
}

// The path with symbolic links resolved as far as it exists, and "." and
// ".." folded away.
std::filesystem::path resolved(const std::string& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    // On failure the path is only folded as text, so its symbolic links stay unresolved.
    if (error) return std::filesystem::path(path).lexically_normal();
    return canonical;
}

} // namespace

// Both slashes separate, and trailing ones are skipped: "a/b\c.txt/" gives "c.txt", "///" gives
// "".
std::string lastPiece(std::string_view path) {
    std::size_t end = path.find_last_not_of("/\\");
    if (end == std::string_view::npos) return "";
    std::size_t start = path.find_last_of("/\\", end);
    start = start == std::string_view::npos ? 0 : start + 1;
    return std::string(path.substr(start, end + 1 - start));
}

std::string safeName(std::string_view sent, const FitTest& fits, const std::optional<NameRules>& rules) {
    std::string piece = lastPiece(sent);
    if (piece.empty() || piece == "." || piece == "..") return fallbackName;
    std::u32string scalars = support::codePoints(piece);
    if (std::any_of(scalars.begin(), scalars.end(), isForbidden)) return fallbackName;

    const SaveForm unchanged = [](const std::string& name) { return name; };
    const bool mapped = rules && rules->savedAs;
    std::string result =
        fitted(piece, fits, mapped ? rules->savedAs : unchanged, mapped && rules->endTrimmed);
    if (rules && rules->allowed && !rules->allowed(result)) return fallbackName;
    if (result.empty() || result == "." || result == "..") return fallbackName;
    // A saved file must never look like a part file, or a later start would
    // take it for an orphan and remove it.
    if (DropFolder::isPartName(result)) return result.substr(1);
    return result;
}

// Shortens the stem by whole grapheme clusters and keeps the extension. With room for 8 bytes and
// an unchanged saved form, "holiday.txt" becomes "holi.txt", since "holid.txt" needs 9.
std::string fitted(const std::string& name, const FitTest& fits, const SaveForm& savedAs, bool endTrimmed) {
    std::string whole = savedAs(name);
    if (fits(whole)) return whole;

    auto [stem, ext] = stemAndExtension(name, 16);
    std::string kept;
    bool lenient = ext.empty() && endTrimmed;
    for (const std::string& character : support::graphemeClusters(stem)) {
        // A run of dots or spaces is kept untested; the next other character is tested with the
        // run before it, and a run left at the end is trimmed below.
        bool tested = !(lenient && !kept.empty() && isDotOrSpaceOnly(character));
        if (tested && !fits(savedAs(kept + character + ext))) break;
        kept += character;
    }
    if (ext.empty()) trimTrailingDotsAndSpaces(kept);
    if (!kept.empty()) return savedAs(kept + ext);

    std::string fallback = savedAs(fallbackName + ext);
    // The bare fallback is the last resort and is returned untested.
    return fits(fallback) ? fallback : fallbackName;
}

// `longest` counts code points after the last dot. "a.tar.gz" splits into "a.tar" and ".gz";
// ".profile" and "notes." stay whole.
std::pair<std::string, std::string> stemAndExtension(std::string_view name, std::size_t longest) {
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        std::string_view after = name.substr(dot + 1);
        std::size_t count = support::codePoints(after).size();
        if (count >= 1 && count <= longest && after.find(' ') == std::string_view::npos)
            return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
    }
    return {std::string(name), ""};
}

FitTest nameFits(const std::string& dropFolder) {
    // The room is determined once and copied into the test, along with the folder.
    NameRoom room = NameRoom::of(dropFolder);
    return [room, dropFolder](const std::string& name) {
        std::string stored = lastPiece(dropFolder + "/" + name);
        return room.fits(stored.empty() ? name : stored);
    };
}

// Leading dots go only when the drop folder is the home folder: "..profile" becomes "profile",
// "..." the fallback.
std::string unhidden(const std::string& name, const std::string& dropFolder, const std::string& home) {
    if (resolved(dropFolder) != resolved(home)) return name;
    std::size_t firstKept = name.find_first_not_of('.');
    if (firstKept == std::string::npos) return fallbackName;
    return name.substr(firstKept);
}

bool isDirectChild(const std::string& path, const std::string& folder) {
    std::string piece = lastPiece(path);
    if (piece.empty() || piece == "." || piece == "..") return false;
    // Trailing slashes must go first: the parent of "/drop/a/" would be "/drop/a", not "/drop".
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    std::filesystem::path parent = std::filesystem::path(trimmed).parent_path();
    return resolved(parent.string()) == resolved(folder);
}

} // namespace quenmire::network::SavedNames
