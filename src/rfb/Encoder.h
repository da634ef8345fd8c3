#pragma once

#include "rfb/PixelFormat.h"
#include "rfb/Rect.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quenmire::rfb {

// One encoding of pixel rectangles, as the update composer sends them: the
// number each rectangle's header carries, the rectangle's data, the most
// bytes that data may take, and how rectangles are cut before they go. The
// composer chooses one per viewer from the encodings the viewer names, and
// asks the rest of it here.
//
// Threads: one session uses an encoder, one call at a time; an encoder
// whose data is shared (sharesData()) keeps nothing from call to call.
class Encoder {
  public:
    virtual ~Encoder() = default;

    // The encoding number of the rectangles' headers.
    virtual std::int32_t number() const = 0;

    // Whether a rectangle's data depends on its pixels and format alone, so
    // that what one viewer's encoder appends serves every viewer of the same
    // encoding; false where a viewer's rectangles continue a compression
    // stream of its own.
    virtual bool sharesData() const = 0;

    // Appends the data of `rect` of a frame in `format`; the rectangle's
    // header is the caller's. `pixels` is the frame's bytes (see
    // FramePixel), `frameWidth` pixels per row. Throws RFBError (malformed)
    // before appending anything when the rectangle reaches outside the
    // frame's pixels, and as the encoding's own type says.
    virtual void appendRect(std::span<const std::uint8_t> pixels, int frameWidth, const Rect& rect,
                            const PixelFormat& format, std::vector<std::uint8_t>& out) = 0;

    // The most bytes that appendRect appends for `rect` in `format`, which
    // the composer reserves before it encodes shared data; 0 where no bound
    // is kept (an encoder whose data is not shared needs none).
    virtual std::size_t rectBound(const Rect& /*rect*/, const PixelFormat& /*format*/) const { return 0; }

    // Replaces `rects` by the pieces they are sent as, in order, each a
    // rectangle of its own; by default each goes whole.
    virtual void cutIntoBands(std::vector<Rect>& /*rects*/) const {}
};

} // namespace quenmire::rfb
