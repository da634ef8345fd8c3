#include "rfb/CPixel.h"

namespace RemoteFramebufferServer {

CPixel::CPixel(const PixelFormat& format) : bigEndian(format.bigEndian) {
    if (format.bitsPerPixel == 32 && format.trueColor && format.depth <= 24) {
        const std::uint32_t used = format.usedBits();
        if (used < (1u << 24)) {
            byteCount = 3;
            return;
        }
        if ((used & 0xFF) == 0) {
            byteCount = 3;
            shift = 8;
            return;
        }
    }
    byteCount = format.bitsPerPixel / 8;
}

std::uint8_t* CPixel::writeOther(std::uint32_t v, std::uint8_t* at) const {
    const auto count = static_cast<unsigned>(byteCount);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned significance = bigEndian ? count - 1 - i : i;
        at[i] = significance >= 4 ? 0 : static_cast<std::uint8_t>(v >> (8 * significance));
    }
    return at + count;
}

} // namespace RemoteFramebufferServer
