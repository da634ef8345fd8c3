#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quenmire::rfb {

// Which of the served encodings a SetEncodings list named. The order of the
// list and every other number (Raw included) mean nothing here: the server
// picks encodings by its own fixed preference. A plain value.
struct Encodings {
    bool desktopSize = false;
    bool hextile = false;
    bool copyRect = false;
    bool cursor = false;
    bool zrle = false;
    // Told where the pointer is rather than shown it in the picture; only
    // with `cursor`.
    bool pointerPosition = false;

    static constexpr std::int32_t copyRectNumber = 1;
    static constexpr std::int32_t hextileNumber = 5;
    static constexpr std::int32_t zrleNumber = 16;
    static constexpr std::int32_t cursorNumber = -239;
    static constexpr std::int32_t desktopSizeNumber = -223;
    static constexpr std::int32_t pointerPositionNumber = -232;

    // The flags of a SetEncodings list; an empty list clears them all.
    static Encodings named(std::span<const std::int32_t> numbers);

    bool operator==(const Encodings&) const = default;

    // "encodings(hextile copyRect)", for the log and for test failures.
    std::string description() const;
};

} // namespace quenmire::rfb
