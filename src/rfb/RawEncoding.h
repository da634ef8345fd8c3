#pragma once

#include "rfb/PixelFormat.h"
#include "rfb/Rect.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quenmire::rfb {

// Appends the Raw data (encoding 0) of `rect` of a frame: its pixels in
// `format`, rows from the top, pixels from the left, nothing else; the
// rectangle's header is the caller's. `pixels` is the frame's bytes (see
// FramePixel), `frameWidth` pixels per row. Room for the whole rectangle is
// reserved before the first pixel; in a format whose bytes are the frame's
// own, rows are copied.
//
// Throws RFBError (malformed) before appending anything when the rectangle
// reaches outside the frame's pixels. A pure function; any thread.
void appendRawRect(std::span<const std::uint8_t> pixels, int frameWidth, const Rect& rect,
                   const PixelFormat& format, std::vector<std::uint8_t>& out);

} // namespace quenmire::rfb
