#include "rfb/ChangedAreas.h"

#include "rfb/RectBounds.h"

#include <cstring>
#include <span>

namespace quenmire::rfb {

std::int64_t area(const std::vector<Rect>& rects) {
    std::int64_t sum = 0;
    for (const Rect& rect : rects)
        sum += std::int64_t{rect.width} * rect.height;
    return sum;
}

FrameBuffer afterScroll(const FrameBuffer& held, ColumnRange columns, const VerticalScroll& scroll) {
    FrameBuffer::Bytes bytes = held.bytes();
    const std::size_t stride = static_cast<std::size_t>(held.width()) * 4;
    const std::size_t offset = static_cast<std::size_t>(columns.lowerBound) * 4;
    const std::size_t length = static_cast<std::size_t>(columns.width()) * 4;
    for (int y = scroll.top; y < scroll.top + scroll.height; ++y) {
        // From the old picture, never from rows already moved.
        std::memcpy(bytes.data() + static_cast<std::size_t>(y) * stride + offset,
                    held.bytes().data() + static_cast<std::size_t>(y - scroll.dy) * stride + offset, length);
    }
    return FrameBuffer(held.width(), held.height(), std::move(bytes));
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
    // Within the moved rows the picture after the scroll equals `next` by
    // the scroll's definition, and elsewhere it is `held`: so it differs
    // from `next` only inside the damage too.
    const RowMove move{*columns, scroll->top, scroll->height, scroll->dy};
    const Rect whole{0, 0, next.width(), next.height()};
    std::vector<Rect> remaining = dirtyRectanglesAfterMove(
        held, next, tile, damage ? std::span<const Rect>(*damage) : std::span<const Rect>(&whole, 1), move);
    if (area(remaining) + 8 * std::int64_t{columns->width()} < area(changes.rectangles)) {
        changes.copy = CopyMove{moved, columns->lowerBound, scroll->top - scroll->dy};
        changes.rectangles = std::move(remaining);
    }
    return changes;
}

} // namespace quenmire::rfb
