/*
 * Settles a format's byte count and shift once, at construction, for `write` to apply to each
 * value.
 */
#include "rfb/CPixel.h"

namespace quenmire::rfb {

CPixel::CPixel(const PixelFormat& format) : bigEndian(format.bigEndian) {
    if (format.bitsPerPixel == 32 && format.trueColor && format.depth <= 24) {
        const std::uint32_t used = format.usedBits();
        if (used < (1u << 24)) {
            byteCount = 3;
            return;
        }
        // The top byte is in use here; a mask of 0xFFFFFF00 still fits three bytes once shifted by
        // 8.
        if ((used & 0xFF) == 0) {
            byteCount = 3;
            shift = 8;
            return;
        }
    }
    byteCount = format.bitsPerPixel / 8;
}

} // namespace quenmire::rfb
