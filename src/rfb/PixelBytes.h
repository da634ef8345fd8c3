#pragma once

#include <cstddef>
#include <cstdint>

namespace quenmire::rfb {

// The one byte-order writer behind every pixel that goes on the wire
// (PixelFormat::append, PixelWriter, ZRLE's CPixel). Pure functions; any
// thread.
namespace PixelBytes {

// The sizes no viewer may ask for but the arithmetic still defines (3 bytes,
// and past 4, where zero bytes follow the value's four).
inline std::uint8_t* writeOther(std::uint32_t value, std::size_t size, bool bigEndian, std::uint8_t* at) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t significance = bigEndian ? size - 1 - i : i;
        at[i] = significance >= 4 ? std::uint8_t{0} : static_cast<std::uint8_t>(value >> (8 * significance));
    }
    return at + size;
}

// Writes `size` bytes of `value` at `at`, most significant first when
// `bigEndian`, and returns the end. Inline, with the common sizes spelled
// out: encoders call it for every pixel of every rectangle.
inline std::uint8_t* write(std::uint32_t value, std::size_t size, bool bigEndian, std::uint8_t* at) {
    switch (size) {
    case 1:
        at[0] = static_cast<std::uint8_t>(value);
        return at + 1;
    case 2:
        at[bigEndian ? 1 : 0] = static_cast<std::uint8_t>(value);
        at[bigEndian ? 0 : 1] = static_cast<std::uint8_t>(value >> 8);
        return at + 2;
    case 4:
        at[bigEndian ? 3 : 0] = static_cast<std::uint8_t>(value);
        at[bigEndian ? 2 : 1] = static_cast<std::uint8_t>(value >> 8);
        at[bigEndian ? 1 : 2] = static_cast<std::uint8_t>(value >> 16);
        at[bigEndian ? 0 : 3] = static_cast<std::uint8_t>(value >> 24);
        return at + 4;
    default:
        return writeOther(value, size, bigEndian, at);
    }
}

} // namespace PixelBytes

} // namespace quenmire::rfb
