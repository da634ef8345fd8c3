#pragma once

#include "rfb/ChangeDetection.h"
#include "rfb/FrameBuffer.h"
#include "rfb/Rect.h"
#include "rfb/VerticalScroll.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quenmire::rfb {

// Pixels the viewer already holds, moved within its framebuffer: `rect` is
// where they go, (sourceX, sourceY) the top-left corner they come from.
struct CopyMove {
    Rect rect;
    int sourceX = 0;
    int sourceY = 0;

    bool operator==(const CopyMove&) const = default;
};

// What an incremental update must carry to turn the picture a viewer holds
// into the next one: at most one CopyRect, applied first, then the
// rectangles of pixels.
struct ChangedAreas {
    std::optional<CopyMove> copy;
    std::vector<Rect> rectangles;

    bool operator==(const ChangedAreas&) const = default;
};

// Finds what changed between the picture a viewer holds and the next one,
// for one session's updates, one after another. One thread at a time.
class ChangeFinder {
  public:
    // The changed areas between `held`, the picture the viewer holds, and
    // `next`, a picture of the same size: the dirty `tile` × `tile`
    // rectangles, and, when `copyRect` is set and the changed columns hold a
    // vertical scroll, a CopyRect of the moved rows with the rectangles still
    // dirty after it, if that shrinks the area to send by more than 8 pixels
    // per column of the CopyRect's width. So CopyRect is taken only where the
    // rows it saves outweigh the cost of sending it.
    //
    // `damage`, when given, names the areas outside which `held` and `next`
    // are known to hold the same bytes; only they are compared (see
    // dirtyRectangles), and the answer is the one the whole frames give.
    //
    // `tile` must be positive (std::invalid_argument otherwise).
    ChangedAreas find(const FrameBuffer& held, const FrameBuffer& next, int tile, bool copyRect,
                      const std::optional<std::vector<Rect>>& damage = std::nullopt);
};

// `held` as the viewer holds it once it has applied the CopyRect of
// `scroll` within `columns`: rows top ..< top + height of those columns
// replaced by the rows `dy` above them. The frame must be large enough for
// the scroll, as detectVerticalScroll gives it. A pure function; any thread.
FrameBuffer afterScroll(const FrameBuffer& held, ColumnRange columns, const VerticalScroll& scroll);

// The sum of width × height over `rects`.
std::int64_t area(const std::vector<Rect>& rects);

} // namespace quenmire::rfb
