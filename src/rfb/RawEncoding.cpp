#include "rfb/RawEncoding.h"

#include "rfb/PixelWriter.h"
#include "rfb/RFBError.h"
#include "rfb/RectBounds.h"

namespace quenmire::rfb {

void appendRawRect(std::span<const std::uint8_t> rgba, int frameWidth, const Rect& rect,
                   const PixelFormat& format, std::vector<std::uint8_t>& out) {
    if (!rectInsideFrame(rect, frameWidth, rgba.size())) {
        throw RFBError::malformed("a Raw rectangle outside its frame's pixels");
    }
    const PixelWriter writer(format);
    const auto width = static_cast<std::size_t>(rect.width);
    const auto stride = static_cast<std::size_t>(frameWidth) * 4;
    const std::size_t start = out.size();
    out.resize(start + width * static_cast<std::size_t>(rect.height) * writer.pixelSize());
    std::uint8_t* at = out.data() + start;
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        const std::uint8_t* pixel =
            rgba.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(rect.x) * 4;
        for (std::size_t i = 0; i < width; ++i, pixel += 4)
            at = writer.write(writer.value(pixel), at);
    }
}

} // namespace quenmire::rfb
