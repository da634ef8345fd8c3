#pragma once

#include "rfb/PixelFormat.h"

#include <cstdint>

namespace RemoteFramebufferServer {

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
        const std::uint32_t v = shift >= 32 ? 0 : value >> shift;
        switch (byteCount) {
        case 1:
            at[0] = static_cast<std::uint8_t>(v);
            return at + 1;
        case 2:
            at[bigEndian ? 1 : 0] = static_cast<std::uint8_t>(v);
            at[bigEndian ? 0 : 1] = static_cast<std::uint8_t>(v >> 8);
            return at + 2;
        case 3:
            at[bigEndian ? 2 : 0] = static_cast<std::uint8_t>(v);
            at[1] = static_cast<std::uint8_t>(v >> 8);
            at[bigEndian ? 0 : 2] = static_cast<std::uint8_t>(v >> 16);
            return at + 3;
        case 4:
            at[bigEndian ? 3 : 0] = static_cast<std::uint8_t>(v);
            at[bigEndian ? 2 : 1] = static_cast<std::uint8_t>(v >> 8);
            at[bigEndian ? 1 : 2] = static_cast<std::uint8_t>(v >> 16);
            at[bigEndian ? 0 : 3] = static_cast<std::uint8_t>(v >> 24);
            return at + 4;
        default:
            return writeOther(v, at);
        }
    }

    bool operator==(const CPixel&) const = default;

  private:
    // The sizes no viewer may ask for; bytes past the value's four are zero.
    std::uint8_t* writeOther(std::uint32_t v, std::uint8_t* at) const;
};

} // namespace RemoteFramebufferServer
