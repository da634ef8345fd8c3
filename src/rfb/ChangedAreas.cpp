#include "rfb/ChangedAreas.h"
#include "rfb/Uses.h"

#include "rfb/RectBounds.h"

#include <cstring>

namespace quenmire::rfb {

std::int64_t area(const std::vector<Rect>& rects) {
    std::int64_t sum = 0;
    for (const Rect& rect : rects)
        sum += std::int64_t{rect.width} * rect.height;
    return sum;
}

namespace {

// Builds the picture after the scroll in `scratch`, which is replaced when
// a frame still holds it.
FrameBuffer scrolledInto(std::shared_ptr<FrameBuffer::Bytes>& scratch, const FrameBuffer& held,
                         ColumnRange columns, const VerticalScroll& scroll) {
    if (!scratch || scratch.use_count() != 1) scratch = std::make_shared<FrameBuffer::Bytes>();
    scratch->assign(held.rgba().begin(), held.rgba().end());
    const std::size_t stride = static_cast<std::size_t>(held.width()) * 4;
    const std::size_t offset = static_cast<std::size_t>(columns.lowerBound) * 4;
    const std::size_t length = static_cast<std::size_t>(columns.width()) * 4;
    for (int y = scroll.top; y < scroll.top + scroll.height; ++y) {
        const auto to = static_cast<std::size_t>(y) * stride + offset;
        const auto from = static_cast<std::size_t>(y - scroll.dy) * stride + offset;
        // From the old picture, never from rows already moved.
        std::memcpy(scratch->data() + to, held.rgba().data() + from, length);
    }
    return FrameBuffer(held.width(), held.height(), FrameBuffer::Storage(scratch));
}

} // namespace

FrameBuffer afterScroll(const FrameBuffer& held, ColumnRange columns, const VerticalScroll& scroll) {
    std::shared_ptr<FrameBuffer::Bytes> fresh;
    return scrolledInto(fresh, held, columns, scroll);
}

ChangedAreas changedAreas(const FrameBuffer& held, const FrameBuffer& next, int tile, bool copyRect,
                          const std::optional<std::vector<Rect>>& damage) {
    return ChangeFinder().find(held, next, tile, copyRect, damage);
}

ChangedAreas ChangeFinder::find(const FrameBuffer& held, const FrameBuffer& next, int tile, bool copyRect,
                                const std::optional<std::vector<Rect>>& damage) {
    ChangedAreas changes{std::nullopt, damage ? dirtyRectangles(held, next, tile, *damage)
                                              : dirtyRectangles(held, next, tile)};
    if (!copyRect || changes.rectangles.empty()) return changes;
    // No byte differs outside the dirty tiles, nor outside the damage.
    std::optional<Rect> search = boundsWithin(changes.rectangles, next.width(), next.height());
    if (damage && search) {
        const std::optional<Rect> damaged = boundsWithin(*damage, next.width(), next.height());
        const Rect shared = damaged ? overlap(*search, *damaged) : Rect{};
        search = shared.width > 0 ? std::optional<Rect>(shared) : std::nullopt;
    }
    if (!search) return changes;
    const std::optional<ColumnRange> columns = changedColumnRange(held, next, *search);
    if (!columns) return changes;
    // The scroll is looked for over the frame's whole height: rows that did
    // not change still tell where the moved ones came from.
    const std::optional<VerticalScroll> scroll = detectVerticalScroll(held, next, *columns);
    if (!scroll) return changes;

    const Rect moved{columns->lowerBound, scroll->top, columns->width(), scroll->height};
    const FrameBuffer scrolled = scrolledInto(scratch_, held, *columns, *scroll);
    // Within the moved rows the scrolled picture equals `next` by the
    // scroll's definition, and elsewhere it is `held`: so it differs from
    // `next` only inside the damage too.
    std::vector<Rect> remaining =
        damage ? dirtyRectangles(scrolled, next, tile, *damage) : dirtyRectangles(scrolled, next, tile);
    if (area(remaining) + 8 * std::int64_t{columns->width()} < area(changes.rectangles)) {
        changes.copy = CopyMove{moved, columns->lowerBound, scroll->top - scroll->dy};
        changes.rectangles = std::move(remaining);
    }
    return changes;
}

} // namespace quenmire::rfb
