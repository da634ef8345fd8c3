// Hextile rectangles, as RFB defines them, into the model.
#include "ModelFramebuffer.h"

#include <algorithm>

namespace TestSupport {

void ModelFramebuffer::decodeHextile(const RectHeader& header, ByteReader& reader) {
    checkInside(header);
    // Both colours last for one rectangle only, so its first tile that is not raw must bring its
    // own background.
    std::optional<std::uint32_t> background;
    std::optional<std::uint32_t> foreground;
    for (int ty = header.y; ty < header.y + header.height; ty += 16) {
        const int th = std::min(16, header.y + header.height - ty);
        for (int tx = header.x; tx < header.x + header.width; tx += 16) {
            const int tw = std::min(16, header.x + header.width - tx);
            const std::uint8_t mask = reader.u8();
            ++hextileMasks_[mask];
            const std::string where =
                "the Hextile tile at (" + std::to_string(tx) + ", " + std::to_string(ty) + ")";
            if (mask > 31) throw DecodeError(where + " has the unknown mask " + std::to_string(mask));
            // The raw bit overrides the rest: with mask 3, no background is read.
            if (mask & 1) {
                for (int y = ty; y < ty + th; ++y) {
                    for (int x = tx; x < tx + tw; ++x)
                        at(x, y) = reader.pixel(format_);
                }
                background.reset();
                foreground.reset();
                continue;
            }
            if (mask & 2) background = reader.pixel(format_);
            if (mask & 4) foreground = reader.pixel(format_);
            if (!background) throw DecodeError(where + " has no background");
            // The whole tile gets the background first, even a remembered one, and subrectangles
            // are painted over it in stream order.
            fill(tx, ty, tw, th, *background);
            if (!(mask & 8)) continue;
            const int count = reader.u8();
            const bool coloured = mask & 16;
            // Checked before the loop, so a tile with a count of zero is refused too.
            if (!coloured && !foreground) throw DecodeError(where + " has no foreground");
            for (int i = 0; i < count; ++i) {
                const std::uint32_t colour = coloured ? reader.pixel(format_) : *foreground;
                const std::uint8_t place = reader.u8();
                const std::uint8_t size = reader.u8();
                // Sizes travel less one, so four bits reach 16: place 45 and size 12 give x = 4, y
                // = 5, w = 2, h = 3.
                const int x = place >> 4, y = place & 15, w = (size >> 4) + 1, h = (size & 15) + 1;
                // Compared with the clipped tile size, so in a tile 4 wide, x = 4 is refused even
                // with w = 1.
                if (x + w > tw || y + h > th) throw DecodeError(where + " has a subrectangle outside it");
                fill(tx + x, ty + y, w, h, colour);
            }
            // Forgotten even if this tile also set a foreground through mask 4.
            if (coloured) foreground.reset();
        }
    }
}

} // namespace TestSupport
