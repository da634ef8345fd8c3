/*
 * Fills the three lookup tables by asking the format for each channel alone, the other two at
 * zero.
 */
#include "rfb/PixelValues.h"

namespace quenmire::rfb {

PixelValues::PixelValues(const PixelFormat& format) {
    for (unsigned v = 0; v < 256; ++v) {
        const auto c = static_cast<std::uint8_t>(v);
        red[v] = format.value(c, 0, 0);
        green[v] = format.value(0, c, 0);
        blue[v] = format.value(0, 0, c);
    }
}

} // namespace quenmire::rfb
