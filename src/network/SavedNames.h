#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quenmire::network {

// The road from the name a viewer sent to the name a received file is kept
// under: only the last path piece, never a control or bidirectional
// formatting character, fitted to the folder's limits, and unhidden in the
// home folder. A name that a peer sends never becomes a path of its own.
//
// Paths are absolute, "/"-separated, with no trailing "/". Pure functions of
// their inputs and of the file-system reads they name; any thread may call them.
namespace SavedNames {

// Whether a name, as it would be saved, fits where it goes.
using FitTest = std::function<bool(const std::string& name)>;
// The form a name is saved in.
using SaveForm = std::function<std::string(const std::string& name)>;

// The rules of another file system that names are saved for, on top of the
// folder's own limits (the Windows edition's): whether a name is taken as
// it is, and the form it is saved in, the name unchanged when empty.
// `endTrimmed` when that form trims trailing dots and spaces.
struct NameRules {
    std::function<bool(const std::string& name)> allowed;
    SaveForm savedAs;
    bool endTrimmed = false;
};

// Used wherever no usable name is left.
inline constexpr const char* fallbackName = "dropped-file";

// The last piece of `path` split on "/" and on "\", empty pieces dropped;
// empty when there is none.
std::string lastPiece(std::string_view path);

// A safe file name for `sent` (UTF-8), never empty: its last piece, or
// "dropped-file" for ".", "..", nothing at all, or a piece holding a control
// or bidirectional formatting character; fitted by `fits`; saved in the
// form of `rules` and refused by them when given; never in the part-file form.
std::string safeName(std::string_view sent, const FitTest& fits,
                     const std::optional<NameRules>& rules = std::nullopt);

// `savedAs(name)`, shortened a character at a time from the end of its stem
// (keeping an extension of up to 16 characters) until `fits` accepts it.
// `endTrimmed`: the mapping trims trailing dots and spaces, so dots and
// spaces inside a name without extension are kept untested.
std::string fitted(const std::string& name, const FitTest& fits, const SaveForm& savedAs, bool endTrimmed);

// The stem and the extension (from its "."); the extension is the text after
// the last "." when that dot is not the first character and 1 to `longest`
// characters without a space follow it. Otherwise the whole name and "".
std::pair<std::string, std::string> stemAndExtension(std::string_view name, std::size_t longest);

// The fit test of a drop folder: its NameRoom, read once.
FitTest nameFits(const std::string& dropFolder);

// `name` without its leading dots when the drop folder is the home folder
// (after resolving symbolic links in both), "dropped-file" when nothing is
// left; otherwise the name unchanged.
std::string unhidden(const std::string& name, const std::string& dropFolder, const std::string& home);

// True when `path` names an entry directly inside `folder`: its last piece is
// a real name, and its parent is the folder once symbolic links are resolved.
bool isDirectChild(const std::string& path, const std::string& folder);

} // namespace SavedNames

} // namespace quenmire::network
