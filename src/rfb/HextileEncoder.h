#pragma once

#include "rfb/Encoder.h"
#include "rfb/PixelFormat.h"
#include "rfb/Rect.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quenmire::rfb {

// One subrectangle of a Hextile tile: its place and size within the tile and
// its colour as 0x00RRGGBB.
struct HextileSub {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    std::uint32_t color = 0;

    bool operator==(const HextileSub&) const = default;
};

// The greedy cover of a tile's pixels that are not `background`: pixels are
// visited row by row; each one not yet covered starts a subrectangle that
// grows right over its own colour, then down while whole rows of that width
// match. The list is in the order the subrectangles were started.
// `colours` holds the tile's 0x00RRGGBB colours row by row; `width` and
// `height` are 0 to 16. Throws std::invalid_argument for a larger tile or
// too few colours. A pure function; any thread.
std::vector<HextileSub> hextileSubrectangles(std::span<const std::uint32_t> colours, int width, int height,
                                             std::uint32_t background);

// Appends the Hextile data (encoding 5) of `rect` of a frame, in `format`:
// 16 × 16 tiles from the top-left, each solid, two-coloured, with coloured
// subrectangles or raw, whichever the rules allow and is smaller than the
// raw pixels. The background and foreground last sent are remembered from
// tile to tile within the rectangle, and forgotten at its start. The
// rectangle's header is the caller's. `pixels` is the frame's bytes (see
// FramePixel), `frameWidth` pixels per row; colours are counted from their
// colour bits, so two colours that the format maps to one pixel value still
// count as two.
//
// Throws RFBError (malformed) before appending anything when the rectangle
// reaches outside the frame's pixels. A pure function; any thread.
void appendHextileRect(std::span<const std::uint8_t> pixels, int frameWidth, const Rect& rect,
                       const PixelFormat& format, std::vector<std::uint8_t>& out);

// The most bytes that appendHextileRect appends for `rect` in `format`:
// every tile raw, with its one-byte kind. Raw encoding of the rectangle
// takes less.
std::size_t hextileRectBound(const Rect& rect, const PixelFormat& format);

// Hextile as an Encoder: each rectangle whole, by appendHextileRect, with
// hextileRectBound as its bound. Keeps no state; its data is the same for
// every viewer.
class HextileEncoder final : public Encoder {
  public:
    std::int32_t number() const override;
    bool sharesData() const override { return true; }
    void appendRect(std::span<const std::uint8_t> pixels, int frameWidth, const Rect& rect,
                    const PixelFormat& format, std::vector<std::uint8_t>& out) override;
    std::size_t rectBound(const Rect& rect, const PixelFormat& format) const override;
};

} // namespace quenmire::rfb
