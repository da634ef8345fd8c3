#pragma once

#include "rfb/PixelBytes.h"
#include "rfb/PixelFormat.h"

#include <cstddef>
#include <cstdint>

namespace quenmire::rfb {

// How ZRLE writes a pixel value (a "compressed pixel"): a 32-bit true-colour
// format of depth 24 or less whose colours fit in three bytes sends only
// those three, the value shifted right by `shift` first; every other format
// sends its bitsPerPixel / 8 bytes.
//
// A plain value; any thread may use its own.
struct CPixel {
    explicit CPixel(const PixelFormat& format);

    int byteCount = 4;
    // 0 or 8: how far the value moves right before it is written.
    int shift = 0;
    bool bigEndian = false;

    // Writes byteCount bytes of the value at `at` in the format's byte
    // order; returns the end.
    std::uint8_t* write(std::uint32_t value, std::uint8_t* at) const {
        return PixelBytes::write(shift >= 32 ? 0 : value >> shift, static_cast<std::size_t>(byteCount),
                                 bigEndian, at);
    }

    bool operator==(const CPixel&) const = default;
};

} // namespace quenmire::rfb
