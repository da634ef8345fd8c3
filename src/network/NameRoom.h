#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenmire::network {

// How long a saved name may be in one drop folder: the file system's limit on
// one name, and what the longest path leaves for a name after the folder's
// own path. Every test keeps room for the widest suffix that claiming a free
// name can add (" (10000)"). A value.
struct NameRoom {
    // The unit in which a name's length is counted against a limit.
    enum class Unit { utf8, utf16 };

    // The widest suffix that claiming a free name adds, in UTF-8 bytes.
    static constexpr std::int64_t widestClaimSuffix = 8;
    // No name is longer than 255 UTF-16 units, whatever a folder reports:
    // FAT and exFAT keep no more, yet answer 1530 for their longest name.
    // Elsewhere a name of at most 255 bytes never has more units than that.
    static constexpr std::int64_t longestNameUTF16 = 255;

    Unit nameUnit = Unit::utf8;
    std::int64_t nameMax = 255;
    Unit pathUnit = Unit::utf8;
    // Absent: no path limit.
    std::optional<std::int64_t> pathRoom;

    // Linux counts both limits in bytes: `nameMax` is the folder's
    // pathconf(_PC_NAME_MAX), else 255; `pathRoom` is PATH_MAX less its
    // terminating NUL and less the folder's path with its separator (the
    // longer of the path as given and as resolved).
    static NameRoom of(const std::string& dropFolder);

    // The name's length in `unit`.
    static std::int64_t length(std::string_view name, Unit unit);

    // True when the name and the widest claim suffix fit both limits, and
    // `longestNameUTF16` too.
    bool fits(std::string_view name) const;

    bool operator==(const NameRoom&) const = default;
};

} // namespace quenmire::network
