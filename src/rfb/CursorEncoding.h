#pragma once

#include "rfb/CursorShape.h"
#include "rfb/PixelFormat.h"
#include "rfb/PointerPlace.h"

#include <cstdint>
#include <vector>

namespace quenmire::rfb {

// Appends a whole cursor rectangle (pseudo-encoding -239): the header with
// the hot spot as x and y and the shape's size, the encoding, the shape's
// pixels in `format` and the transparency mask, one bit per pixel (set for
// alpha 128 or more), each row padded to whole bytes. The exact size is
// reserved first. A pure function; any thread.
void appendCursorRect(const CursorShape& shape, const PixelFormat& format, std::vector<std::uint8_t>& out);

// Appends a pointer position rectangle (pseudo-encoding -232): `place` as x
// and y, held to 0 to 65,535, a size of 0 × 0, the encoding, and no data.
void appendPointerPositionRect(PointerPlace place, std::vector<std::uint8_t>& out);

} // namespace quenmire::rfb
