/*
 * Measures what a drop folder leaves for a file name and tests names against it; `of` gathers the
 * limits once and `fits` applies them without touching the file system.
 */
#include "network/NameRoom.h"

#include "support/Unicode.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace quenmire::network {

NameRoom NameRoom::of(const std::string& dropFolder) {
    // The folder with its separator: "/srv" gives 5.
    auto prefix = static_cast<std::int64_t>((dropFolder + "/x").size()) - 1;
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(dropFolder.c_str(), nullptr), &std::free);
    // When realpath fails, the path as given stands alone.
    if (resolved)
        prefix = std::max(prefix, static_cast<std::int64_t>(std::string_view(resolved.get()).size()) + 1);

    long nameMax = pathconf(dropFolder.c_str(), _PC_NAME_MAX);
    return NameRoom{.nameUnit = Unit::utf8,
                    .nameMax = nameMax > 0 ? nameMax : 255,
                    .pathUnit = Unit::utf8,
                    .pathRoom = static_cast<std::int64_t>(PATH_MAX - 1) - prefix};
}

std::int64_t NameRoom::length(std::string_view name, Unit unit) {
    if (unit == Unit::utf8) return static_cast<std::int64_t>(name.size());
    std::int64_t units = 0;
    // A code point above 0xFFFF takes a surrogate pair.
    for (char32_t c : support::codePoints(name))
        units += c > 0xFFFF ? 2 : 1;
    return units;
}

bool NameRoom::fits(std::string_view name) const {
    // With a UTF-8 limit of 255, names of up to 247 bytes pass.
    if (length(name, nameUnit) + widestClaimSuffix > nameMax) return false;
    if (length(name, Unit::utf16) + widestClaimSuffix > longestNameUTF16) return false;
    return !pathRoom || length(name, pathUnit) + widestClaimSuffix <= *pathRoom;
}

} // namespace quenmire::network
