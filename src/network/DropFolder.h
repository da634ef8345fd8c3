#pragma once

#include "support/RandomBytes.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quenmire::network {

// Where dropped files go, and the hidden part files that a transfer writes
// into before its data has all arrived.
//
// Paths are absolute, "/"-separated, with no trailing "/". Everything here is
// a pure function of its inputs and of the file-system calls it names; any
// thread may call it.
namespace DropFolder {

// The variable that names the drop folder.
inline constexpr const char* folderVariable = "QUENMIRE_FT_DIR";

inline constexpr std::string_view partPrefix = ".quenmire-transfer-";
inline constexpr std::string_view partSuffix = ".part";

// A fresh part-file name: the prefix, a random (version 4) UUID in upper-case
// standard form, and the suffix. Throws support::RandomBytesError when the
// random source fails.
std::string freshPartName(const support::RandomSource& random = support::systemRandomBytes);

// True for the standard 36-character UUID text form, in either case.
bool isUUIDText(std::string_view text);

// True when `name` is the prefix, a UUID and the suffix.
bool isPartName(std::string_view name);

// Removes the part files in `folder` (one level) last modified more than
// 3600 seconds before `now` (wall-clock seconds). An entry is judged and
// removed as itself: a symbolic link is never followed, and a folder of that
// name goes with its contents. Every failure is ignored; nothing is reported.
void removeOrphanedParts(const std::string& folder, double now);

} // namespace DropFolder

} // namespace quenmire::network
